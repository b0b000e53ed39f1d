#pragma once

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

// The list page's status line: the battery level with a mark while
// charging (lblBattery, in the free space left of the first tool button)
// and the time as the locale writes it (lblClock, right of the last one).
// Both lie outside every layout and take no touch: nothing else moves when
// they appear or change. Their texts change at most once a minute, at the
// turn of the minute, and only when the time or the battery differ; on
// e-ink each change is one small refresh of that row.
class StatusLine : public QObject
{
    Q_OBJECT
public:
    // first, last: the row's first and last tool buttons, children of
    // page, which the labels join.
    StatusLine(QToolButton* first, QToolButton* last, QWidget* page);

    // The battery's text for these values.
    static QString batteryText(int level, bool charging);

    // Shows the current values now (before the page is first drawn).
    void showNow();

    QLabel* batteryLabel() const { return battery; }
    QLabel* clockLabel() const { return clock; }

public slots:
    // The battery's new values; shown at the next turn of the minute.
    void setBattery(int level, bool charging);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void tick();

private:
    void place();
    void scheduleTick();

    // QWidget, not QToolButton: they are compared while being destroyed.
    QPointer<QWidget> first;
    QPointer<QWidget> last;
    QLabel* battery;
    QLabel* clock;
    QTimer minuteTimer;
    int level;
    bool charging;
    int minuteMs;
};
