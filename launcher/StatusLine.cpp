#include "StatusLine.h"

#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QLocale>
#include <QRegularExpression>

namespace {

// Between a label and its tool button.
const int kGap = 8;

QLabel* makeLabel(const char* name, Qt::Alignment alignment, QWidget* page)
{
    QLabel* label = new QLabel(page);
    label->setObjectName(QLatin1String(name));
    // Touches go to what lies below; there is nothing to press here.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setFocusPolicy(Qt::NoFocus);
    label->setAlignment(alignment | Qt::AlignVCenter);
    label->setFont(page->font());
    label->show();
    return label;
}

// The time as the locale writes it, without seconds: the line changes once
// a minute.
QString clockText()
{
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    format.remove(QRegularExpression(QStringLiteral("[.:]?s+")));
    return QLocale().toString(QTime::currentTime(), format.trimmed());
}

// The page's font, or a smaller one when the text would not fit the label
// (a long time format on a narrow screen).
void fit(QLabel* label)
{
    QFont f = label->parentWidget()->font();
    while (f.pointSize() > 6 && QFontMetrics(f).horizontalAdvance(label->text()) > label->width())
        f.setPointSize(f.pointSize() - 1);
    if (f != label->font())
        label->setFont(f);
}

} // namespace

StatusLine::StatusLine(QToolButton* first, QToolButton* last, QWidget* page)
    : QObject(page), first(first), last(last), battery(makeLabel("lblBattery", Qt::AlignLeft, page)),
      clock(makeLabel("lblClock", Qt::AlignRight, page)), level(100), charging(false), minuteMs(60000)
{
    // The same shortened minute as the inactivity timer, for tests.
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("QUILLWORKS_MINUTE_MS", &ok);
    if (ok && ms > 0)
        minuteMs = ms;

    minuteTimer.setSingleShot(true);
    connect(&minuteTimer, SIGNAL(timeout()), this, SLOT(tick()));
    first->installEventFilter(this);
    last->installEventFilter(this);
    showNow();
}

QString StatusLine::batteryText(int level, bool charging)
{
    // A plain "+" for the charger: every font has it.
    return QString::number(level) + (charging ? QStringLiteral(" % +") : QStringLiteral(" %"));
}

void StatusLine::showNow()
{
    battery->setText(batteryText(level, charging));
    clock->setText(clockText());
    place();
    scheduleTick();
}

void StatusLine::setBattery(int newLevel, bool newCharging)
{
    level = newLevel;
    charging = newCharging;
}

void StatusLine::tick()
{
    // An unchanged text repaints nothing: no refresh on the panel.
    const QString batteryNow = batteryText(level, charging);
    if (batteryNow != battery->text()) {
        battery->setText(batteryNow);
        fit(battery);
    }
    const QString clockNow = clockText();
    if (clockNow != clock->text()) {
        clock->setText(clockNow);
        fit(clock);
    }
    scheduleTick();
}

void StatusLine::scheduleTick()
{
    if (minuteMs != 60000) {
        minuteTimer.start(minuteMs);
        return;
    }
    // Just after the turn of the minute, when the clock's text changes.
    const QTime now = QTime::currentTime();
    minuteTimer.start(60000 - (now.second() * 1000 + now.msec()) + 50);
}

bool StatusLine::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == first || watched == last) && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        place();
    return QObject::eventFilter(watched, event);
}

void StatusLine::place()
{
    if (!first || !last)
        return;
    QWidget* page = battery->parentWidget();
    const QRect inner = page->contentsRect();
    // The free ends of the tool buttons' row, as high as the row.
    const QRect a = first->geometry();
    const QRect b = last->geometry();
    const int left = inner.left() + kGap;
    battery->setGeometry(left, a.top(), qMax(0, a.left() - kGap - left), a.height());
    const int right = inner.right() - kGap;
    clock->setGeometry(b.right() + 1 + kGap, b.top(), qMax(0, right - b.right() - kGap), b.height());
    fit(battery);
    fit(clock);
}
