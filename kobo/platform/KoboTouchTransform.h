#pragma once

#include <QPointF>
#include <QString>

struct KoboModel;

// A turn or mirror of the unit square, as touch coordinates need it: x and
// y swapped first, then mirrored. Raw panel coordinates (each axis scaled
// to 0..1) -> upright portrait is the model's transform; portrait -> screen
// is the screen's rotation; together they take a touch to the screen
// (KoboTouchReader).
struct KoboTouchTransform
{
    bool swapXY = false;
    bool mirrorX = false;
    bool mirrorY = false;

    // The model's raw -> portrait transform.
    static KoboTouchTransform forModel(const KoboModel& model);
    // Portrait -> screen for a picture turned rotationQuarterTurns clockwise
    // on the glass (as fbdev counts its rotate value: 1 = FB_ROTATE_CW).
    // Taken modulo 4, so -1 is 3.
    static KoboTouchTransform forRotation(int rotationQuarterTurns);

    // This transform, then next.
    KoboTouchTransform then(const KoboTouchTransform& next) const;
    QPointF map(const QPointF& unitPoint) const;

    // The same transform in the terms of QEvdevTouchScreenHandler's
    // option string ("rotate=90:invertx"), the peers' and the log's way to
    // name it; empty for the identity.
    QString handlerOptions() const;

    bool operator==(const KoboTouchTransform& o) const
    {
        return swapXY == o.swapXY && mirrorX == o.mirrorX && mirrorY == o.mirrorY;
    }
};
