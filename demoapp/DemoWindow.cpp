/*
 * Shows one window that sends command words to the launcher through a LauncherLink and lists the
 * notices that come back. Every command, whether from a button, at start-up or from the timer,
 * goes through send(), which reports failure in the status label and logs either outcome through
 * say(). Incoming words travel the other way, from the link's notice signal to onNotice().
 * Releasing input is the one exchange with state: releaseInput() sends "c-" and starts a
 * countdown, and releaseTick() ends it with "c+".
 */
#include "DemoWindow.h"

#include <QApplication>
#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

namespace {
// How long "c-" lasts before we send "c+" ourselves.
const int kReleaseSeconds = 5;
} // namespace

DemoWindow::DemoWindow(bool askForNotices, int logLevel_, const QString& language) : logLevel(logLevel_)
{
    setWindowTitle(tr("Quillworks demo"));

    auto* title = new QLabel(tr("Quillworks demo application"));
    QFont big = title->font();
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    title->setFont(big);

    auto* facts = new QLabel(tr("Language: %1   Log level: %2\nCommands to: %3\nNotices from: %4")
                                 .arg(language.isEmpty() ? tr("(not set)") : language)
                                 .arg(logLevel)
                                 .arg(link.commandPipe().isEmpty() ? tr("(not set)") : link.commandPipe())
                                 .arg(link.noticePipe().isEmpty() ? tr("(not set)") : link.noticePipe()));
    QFont small = facts->font();
    // Four points smaller than the default but not below 8: a 14-point font gives 10, a 10-point
    // font gives 8 rather than 6.
    small.setPointSize(qMax(8, small.pointSize() - 4));
    facts->setFont(small);
    facts->setWordWrap(true);

    notices = new QListWidget();
    notices->setFocusPolicy(Qt::NoFocus);

    status = new QLabel();
    status->setWordWrap(true);
    // Room for three lines is reserved, so the buttons below do not shift when a short message
    // gives way to a wrapped one.
    status->setMinimumHeight(status->fontMetrics().lineSpacing() * 3);
    status->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Big buttons: this runs on a touch screen.
    auto* grid = new QGridLayout();
    grid->addWidget(addCommandButton(tr("Sleep now"), "suspend"), 0, 0, 1, 2);
    grid->addWidget(addCommandButton(tr("Light +"), "fl+"), 1, 0);
    grid->addWidget(addCommandButton(tr("Light -"), "fl-"), 1, 1);
    grid->addWidget(addCommandButton(tr("Light on/off"), "flt"), 2, 0);
    grid->addWidget(addCommandButton(tr("Light dialog"), "fld"), 2, 1);
    grid->addWidget(addCommandButton(tr("No full updates"), "dfu"), 3, 0);
    btnRelease = new QPushButton(tr("Release input %1 s\n(c-, then c+)").arg(kReleaseSeconds), this);
    connect(btnRelease, &QPushButton::clicked, this, &DemoWindow::releaseInput);
    grid->addWidget(btnRelease, 3, 1);
    grid->addWidget(addCommandButton(tr("Close the launcher"), "exit"), 4, 0);
    auto* btnQuit = new QPushButton(tr("Quit this app\n(back to the list)"), this);
    connect(btnQuit, &QPushButton::clicked, qApp, &QApplication::quit);
    grid->addWidget(btnQuit, 4, 1);
    // Runs after the last button is made: findChildren() sees only buttons that already have this
    // window as parent, which is why each one is given it on creation.
    for (QPushButton* b : findChildren<QPushButton*>()) {
        b->setMinimumHeight(b->fontMetrics().lineSpacing() * 2 + 24);
        b->setFocusPolicy(Qt::NoFocus);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(facts);
    layout->addWidget(new QLabel(tr("Notices from the launcher:")));
    layout->addWidget(notices, 1);
    layout->addWidget(status);
    layout->addLayout(grid);

    releaseTimer.setInterval(1000);
    connect(&releaseTimer, &QTimer::timeout, this, &DemoWindow::releaseTick);

    // Listen first, then ask: a notice sent to a pipe nobody reads is lost.
    connect(&link, &LauncherLink::notice, this, &DemoWindow::onNotice);
    QString error;
    // The status label must exist by now, since both this branch and send() write to it. If
    // listening fails, "n+" is not sent, as no answer could be received.
    if (!link.listen(&error)) {
        status->setText(tr("Cannot listen for notices: %1").arg(error));
        say(QString("cannot listen for notices: %1").arg(error));
    } else if (askForNotices) {
        if (send("n+"))
            status->setText(tr("Asked the launcher for notices (n+). Press the power button (F1) or "
                               "\"Sleep now\" and wake up again."));
    } else {
        status->setText(tr("Started with --no-notices: without \"n+\" the launcher tells us nothing."));
    }
}

QPushButton* DemoWindow::addCommandButton(const QString& label, const QByteArray& word)
{
    auto* b = new QPushButton(QString("%1\n(%2)").arg(label, QString::fromLatin1(word)), this);
    // The word is captured by value because the click comes long after the reference parameter has
    // gone.
    connect(b, &QPushButton::clicked, this, [this, word] {
        if (send(word))
            status->setText(tr("Sent \"%1\".").arg(QString::fromLatin1(word)));
    });
    return b;
}

bool DemoWindow::send(const QByteArray& word)
{
    QString error;
    // On failure the reason is left in the status label, so callers set their own text only when
    // this returns true.
    if (!link.send(word, &error)) {
        status->setText(tr("Could not send \"%1\": %2").arg(QString::fromLatin1(word), error));
        say(QString("could not send %1: %2").arg(QString::fromLatin1(word), error));
        return false;
    }
    say(QString("sent %1").arg(QString::fromLatin1(word)));
    return true;
}

void DemoWindow::onNotice(const QString& word)
{
    // "suspend": the device goes to sleep now; save what must not be lost.
    // "resume": it is awake again; refresh what may have changed meanwhile.
    const QString time = QDateTime::currentDateTime().toString("HH:mm:ss");
    // Each word is handled alike, known or not: it is listed with its arrival time and logged.
    notices->addItem(QString("%1   %2").arg(time, word));
    notices->scrollToBottom();
    say(QString("received %1").arg(word));
}

void DemoWindow::releaseInput()
{
    if (!send("c-"))
        return;
    // From now on the launcher reads neither touch nor keys, the power
    // button included, until "c+". We give them back ourselves.
    btnRelease->setEnabled(false);
    releaseLeft = kReleaseSeconds;
    // Called once directly so the countdown shows at once. With 5 seconds, this call shows 5, the
    // timer shows 4 to 1 over the next four ticks, and the fifth tick finds 0 and sends "c+".
    releaseTick();
    releaseTimer.start();
}

void DemoWindow::releaseTick()
{
    if (releaseLeft <= 0) {
        // Stopped before sending, so "c+" goes out once per countdown.
        releaseTimer.stop();
        btnRelease->setEnabled(true);
        if (send("c+"))
            status->setText(tr("Sent \"c+\": the launcher reads touch and keys again."));
        return;
    }
    status->setText(tr("Sent \"c-\": the launcher ignores touch and keys (the power button too). "
                       "An application that owns the input does this. \"c+\" follows in %1 s.")
                        .arg(releaseLeft));
    --releaseLeft;
}

void DemoWindow::say(const QString& text)
{
    // Standard output ends up in the launcher's log (at its Debug level);
    // QUILLWORKS_LOG tells how chatty the user wants us to be: 0 is Off.
    if (logLevel < 1)
        return;
    std::printf("quillworks-demo: %s\n", text.toLocal8Bit().constData());
    // Stdout is usually block-buffered when it is not a terminal; without the flush, lines would
    // reach the log late.
    std::fflush(stdout);
}
