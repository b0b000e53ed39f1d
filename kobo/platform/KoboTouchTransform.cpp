#include "KoboTouchTransform.h"

#include "KoboModel.h"

#include <QStringList>

namespace {

// What the handler does with rotate=<degrees> and invertx on a point of the
// unit square: the turn about the centre first, then the mirror.
QPointF handlerMap(const QPointF& p, int degrees, bool invertX)
{
    QPointF r;
    switch (degrees) {
    case 90: r = QPointF(1 - p.y(), p.x()); break;
    case 180: r = QPointF(1 - p.x(), 1 - p.y()); break;
    case 270: r = QPointF(p.y(), 1 - p.x()); break;
    default: r = p; break;
    }
    if (invertX)
        r.setX(1 - r.x());
    return r;
}

// Two corners tell a transform of the square apart from the other seven.
const QPointF kProbe[] = {QPointF(0, 0), QPointF(1, 0), QPointF(0, 1)};

} // namespace

KoboTouchTransform KoboTouchTransform::forModel(const KoboModel& model)
{
    return {model.touchSwapXY, model.touchMirrorX, model.touchMirrorY};
}

KoboTouchTransform KoboTouchTransform::forRotation(int rotationQuarterTurns)
{
    switch (((rotationQuarterTurns % 4) + 4) % 4) {
    // Turned clockwise, the screen's x runs down the glass and its y from
    // right to left: (u, v) -> (v, 1 - u).
    case 1: return {true, false, true};
    case 2: return {false, true, true};
    case 3: return {true, true, false};
    default: return {};
    }
}

KoboTouchTransform KoboTouchTransform::then(const KoboTouchTransform& next) const
{
    const QPointF origin = next.map(map(QPointF(0, 0)));
    const QPointF alongX = next.map(map(QPointF(1, 0)));
    KoboTouchTransform t;
    // Swapped when a step along x moves the result vertically.
    t.swapXY = !qFuzzyCompare(alongX.y(), origin.y());
    t.mirrorX = qFuzzyCompare(origin.x(), 1.0);
    t.mirrorY = qFuzzyCompare(origin.y(), 1.0);
    return t;
}

QPointF KoboTouchTransform::map(const QPointF& unitPoint) const
{
    QPointF p = swapXY ? QPointF(unitPoint.y(), unitPoint.x()) : unitPoint;
    if (mirrorX)
        p.setX(1 - p.x());
    if (mirrorY)
        p.setY(1 - p.y());
    return p;
}

QString KoboTouchTransform::handlerOptions() const
{
    // Every transform of the square is one of the four turns, mirrored or
    // not: find the one that moves the probe corners the same way.
    for (int degrees : {0, 90, 180, 270}) {
        for (bool invertX : {false, true}) {
            bool same = true;
            for (const QPointF& p : kProbe)
                same = same && handlerMap(p, degrees, invertX) == map(p);
            if (!same)
                continue;
            QStringList parts;
            if (degrees)
                parts << QStringLiteral("rotate=%1").arg(degrees);
            if (invertX)
                parts << QStringLiteral("invertx");
            return parts.join(QLatin1Char(':'));
        }
    }
    Q_UNREACHABLE();
    return QString();
}
