// The program's end: once the main window has closed, commands still queued
// behind "exit" start nothing, the event loop ends even when the device is
// asleep, and the termination signals arrive as a Qt signal. Each case runs
// the real event loop, as the program does.

#include <climits>
#include <csignal>

#include "FrontLight.h"
#include "FrontlightDlg.h"
#include "LauncherTestMain.h"
#include "ScreenSaverWidget.h"
#include "SleepFixture.h"
#include "SuspendCallback.h"
#include "TerminationSignals.h"
#include "WidgetFixture.h"

namespace {

// Runs the event loop as main() does; 2 when it had to be stopped.
int runEventLoop()
{
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, qApp, [] { QCoreApplication::exit(2); });
    safety.start(10000);
    return QCoreApplication::exec();
}

// Counts the windows that are shown while it watches.
class ShowCounter : public QObject
{
public:
    QStringList shown;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show && o->isWidgetType() && static_cast<QWidget*>(o)->isWindow())
            shown << o->metaObject()->className();
        return false;
    }
};

} // namespace

class LifecycleTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<SuspendCallback> callback;
    std::unique_ptr<Widget> w;

    // The program's parts as main() puts them together.
    void bringUp()
    {
        callback.reset(new SuspendCallback);
        SuspendManager::instanse()->setCallBack(callback.get());
        w = fixture::makeWidget();
        g_pMainWindow = w.get();
        fixture::settle();
    }

    void queue(const char* command)
    {
        QMetaObject::invokeMethod(w.get(), "pipeMsg", Qt::QueuedConnection, Q_ARG(QString, QString(command)));
    }

private slots:
    void init()
    {
        sleepfx::resetAll();
        QVERIFY(sleepfx::writeSuspendScript("sleep 0.2\n"));
        QVERIFY(sleepfx::writeImage(testsupport::rootDir() + "/sleep/red.png", Qt::red));
    }

    void cleanup()
    {
        g_pMainWindow = nullptr;
        w.reset();
        SuspendManager::cleanup();
        callback.reset();
    }

    void exitThenCommand_data()
    {
        QTest::addColumn<QString>("second");
        QTest::newRow("suspend") << "suspend";
        QTest::newRow("fld") << "fld";
        QTest::newRow("power button") << "";
    }

    // "exit" and right behind it a command (or the power button) in the
    // same turn of the event loop: the loop ends with 0, and nothing is
    // shown, slept or started on the way out.
    void exitThenCommand()
    {
        QFETCH(QString, second);
        bringUp();
        testsupport::LogMark tail;
        ShowCounter shows;
        qApp->installEventFilter(&shows);
        queue("exit");
        if (second.isEmpty())
            QMetaObject::invokeMethod(
                qApp, [] { SuspendManager::instanse()->event(SuspendManager::evPowerBtn); }, Qt::QueuedConnection);
        else
            queue(second.toLatin1().constData());
        const int result = runEventLoop();
        qApp->removeEventFilter(&shows);

        QCOMPARE(result, 0);
        QVERIFY2(shows.shown.isEmpty(), qPrintable(shows.shown.join(' ')));
        QVERIFY(!callback->screenSaverWidget()->isVisible());
        QVERIFY(sleepfx::records().isEmpty());
        QVERIFY(tail.lines("Suspending...").isEmpty());
        QVERIFY(w->findChildren<FrontlightDlg*>().isEmpty());
        if (second.isEmpty())
            QCOMPARE(tail.lines("Change state ignored, the launcher is ending:").size(), 1);
        else
            QCOMPARE(tail.lines("Pipe command ignored, the launcher is ending: ").value(0),
                     "Pipe command ignored, the launcher is ending: " + second.toLatin1());
    }

    void exitWhileAsleep_data()
    {
        QTest::addColumn<bool>("lightOn");
        QTest::newRow("light on") << true;
        QTest::newRow("light off") << false;
    }

    // "exit" while the device sleeps: the loop ends, the sleep screen goes,
    // and the script is killed with what it started, not left behind. The
    // light is stored as the user had it, not as the sleep left it.
    void exitWhileAsleep()
    {
        QFETCH(bool, lightOn);
        QVERIFY(sleepfx::writeSuspendScript("sleep 600 &\necho \"child $!\" >> \"$REC\"\nwait\n"));
        bringUp();
        front_light_set_on(lightOn);
        SuspendManager::instanse()->event(SuspendManager::evFifo);
        QVERIFY(!Platform::get()->isFrontlightOn());
        QVERIFY(callback->screenSaverWidget()->isVisible());
        QTRY_VERIFY(testsupport::readFile(sleepfx::recordPath()).contains("child "));
        const qint64 script = sleepfx::recordedPids().value(0);
        const QByteArray record = testsupport::readFile(sleepfx::recordPath());
        const qint64 child = record.mid(record.indexOf("child ") + 6).trimmed().toLongLong();
        QVERIFY(script > 0 && child > 0);

        queue("exit");
        QCOMPARE(runEventLoop(), 0);
        QVERIFY(!callback->screenSaverWidget()->isVisible());
        QVERIFY(sleepfx::processGone(script));
        QTRY_VERIFY(sleepfx::processGone(child));

        g_pMainWindow = nullptr;
        w.reset();
        QCOMPARE(g_pConfig->readInt("frontlight_on", -1, INT_MIN, INT_MAX), lightOn ? 1 : 0);
        QVERIFY(!Platform::get()->isFrontlightOn());
    }

    void terminationSignals_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    // Delivered in the event loop, not in the handler; the default action
    // comes back when the object goes.
    void terminationSignals()
    {
        QFETCH(int, signalNumber);
        TerminationSignals watcher;
        QVERIFY(watcher.isActive());
        QSignalSpy spy(&watcher, &TerminationSignals::received);
        QCOMPARE(::raise(signalNumber), 0);
        QVERIFY(spy.isEmpty());
        // QTRY, not spy.wait(): after the loop has been quit, Qt lets no
        // nested event loop run until the next exec().
        QTRY_COMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), signalNumber);
    }
};

LAUNCHER_TEST_MAIN(LifecycleTest)
#include "tst_lifecycle.moc"
