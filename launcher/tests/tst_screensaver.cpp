// The screensaver window: the suspend script started, restarted, stopped and
// logged (real scripts in the root folder), and the sleep picture loaded,
// rotated, scaled and painted.

#include <QGuiApplication>
#include <QScreen>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "LauncherTestMain.h"
#include "ScreenSaverWidget.h"
#include "SleepFixture.h"

using namespace sleepfx;

class ScreenSaverTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir files;

    QString file(const QString& name) const { return files.filePath(name); }

    static QSize screenSize() { return QGuiApplication::primaryScreen()->size(); }

private slots:
    void init()
    {
        resetAll();
        Platform::get()->setOrientation(0);
    }

    // ---- the suspend script ----

    // Started at the suspend, asked to terminate at the resume when it has
    // not ended within the grace time; the window covers the screen between.
    void startAndStop()
    {
        QVERIFY(writeTerminableScript("echo hello\n"));
        ScreenSaverWidget w;
        QVERIFY(!w.isVisible());
        LogMark tail;

        w.onSuspend();
        QVERIFY(w.isVisible());
        QVERIFY(w.isFullScreen());
        QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
        QTRY_VERIFY(tail.contains("suspend.sh >> hello "));

        w.onResume();
        QCOMPARE(records(), QStringList({"start", "TERM"}));
        QCOMPARE(sleepLines(tail), QStringList({"suspend.sh: started", "suspend.sh >> hello ",
                                                "suspend.sh: terminating...", "suspend.sh: finished"}));
        QVERIFY(!w.restartPending());
        // ss_hide absent: hidden as soon as the event loop runs.
        QTRY_VERIFY(!w.isVisible());
    }

    // A script that ends within the grace time is not asked to terminate.
    void endsWithinGrace()
    {
        QVERIFY(writeSuspendScript("trap 'echo TERM >> \"$REC\"' TERM\n"
                                   "while [ ! -e \"$(dirname \"$0\")/stop\" ]; do sleep 0.01; done\n"));
        ScreenSaverWidget w;
        w.setStopWaits(5000, 30000);
        LogMark tail;
        w.onSuspend();
        QVERIFY(writeFile(rootDir() + "/stop", ""));
        w.onResume();
        QCOMPARE(records(), QStringList{"start"});
        QCOMPARE(sleepLines(tail), QStringList({"suspend.sh: started", "suspend.sh: finished"}));
    }

    // A script that ends at once is started again a second after each end
    // while asleep; the resume ends the cycle.
    void restartCycle()
    {
        QVERIFY(writeSuspendScript("exit 3\n"));
        ScreenSaverWidget w;
        LogMark tail;
        w.onSuspend();
        QTRY_COMPARE_WITH_TIMEOUT(records().size(), 2, 5000);
        QTRY_VERIFY(w.restartPending());
        QVERIFY(w.isVisible());
        w.onResume();
        QVERIFY(!w.restartPending());
        QCOMPARE(sleepLines(tail).mid(0, 4), QStringList({"suspend.sh: started", "suspend.sh: finished",
                                                          "suspend.sh: started", "suspend.sh: finished"}));
    }

    // An end after the resume is only logged.
    void endAfterResumeOnlyLogged()
    {
        QVERIFY(writeSuspendScript("sleep 0.3\n"));
        ScreenSaverWidget w;
        w.setStopWaits(0, 0);
        LogMark tail;
        w.onSuspend();
        QTRY_COMPARE(records(), QStringList{"start"});
        w.onResume(); // no waits: the script ends after the resume
        QTRY_VERIFY(tail.contains("suspend.sh: finished"));
        QVERIFY(!w.restartPending());
        QCOMPARE(records(), QStringList{"start"});
    }

    void notStarted_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing") << false;
        QTest::newRow("not executable") << true;
    }

    // Logged, the window shown all the same, and never started again.
    void notStarted()
    {
        QFETCH(bool, exists);
        if (exists)
            QVERIFY(writeSuspendScript("exit 0\n", false));
        ScreenSaverWidget w;
        LogMark tail;
        w.onSuspend();
        QVERIFY(w.isVisible());
        QVERIFY(!w.restartPending());
        QCOMPARE(sleepLines(tail).value(0), QString("suspend.sh: is not started"));
        w.onResume();
        QTRY_VERIFY(!w.isVisible());
        QVERIFY(records().isEmpty());
    }

    // One chunk, one log line; every line feed becomes a space. Both channels.
    void outputLogged()
    {
        QVERIFY(writeSuspendScript("printf 'one\\ntwo\\n'\nprintf 'err\\n' >&2\nexit 0\n"));
        ScreenSaverWidget w;
        LogMark tail;
        w.onSuspend();
        QTRY_VERIFY(tail.contains("suspend.sh: finished"));
        w.onResume();
        const QStringList lines = sleepLines(tail);
        QVERIFY2(lines.contains("suspend.sh >> one two "), qPrintable(lines.join('|')));
        QVERIFY2(lines.contains("suspend.sh >> err "), qPrintable(lines.join('|')));
    }

    // A script that ignores SIGTERM, with a child that ignores it too.
    static QByteArray stubbornScript()
    {
        return "export REC\n"
               "trap 'echo TERM >> \"$REC\"' TERM\n"
               "sh -c 'trap \"\" TERM; echo \"child $$\" >> \"$REC\"; while :; do sleep 0.02; done' &\n"
               "while :; do sleep 0.02; done\n";
    }

    static qint64 recordedChild()
    {
        for (const QByteArray& line : readFile(recordPath()).split('\n'))
            if (line.startsWith("child "))
                return line.mid(6).toLongLong();
        return 0;
    }

    // A script that ignores SIGTERM is killed once the stop's waits are
    // over, with everything it started (its process group): nothing of it
    // outlives the wake-up, and the next sleep starts it afresh.
    void ignoresTerm()
    {
        QVERIFY(writeSuspendScript(stubbornScript()));
        ScreenSaverWidget w;
        w.setStopWaits(50, 300);
        LogMark tail;

        w.onSuspend();
        QTRY_VERIFY(recordedChild() > 0);
        const qint64 script = recordedPids().value(0), child = recordedChild();
        w.onResume();
        QVERIFY(records().contains("TERM"));
        QTRY_VERIFY(processGone(script));
        QTRY_VERIFY(processGone(child));
        QCOMPARE(sleepLines(tail), QStringList({"suspend.sh: started", "suspend.sh: terminating...",
                                                "suspend.sh: killing...", "suspend.sh: finished"}));

        w.onSuspend();
        QTRY_COMPARE(recordedPids().size(), 2);
        QVERIFY(!tail.contains("suspend.sh: still running, not started again"));
        w.onResume();
        QTRY_VERIFY(processGone(recordedPids().at(1)));
    }

    // The same when the program ends while asleep (shutDown), and when the
    // window goes away: no script or child of it is left, and after
    // shutDown nothing starts or shows again.
    void endWhileAsleep_data()
    {
        QTest::addColumn<bool>("destroyOnly");
        QTest::newRow("shut down") << false;
        QTest::newRow("destroyed") << true;
    }

    void endWhileAsleep()
    {
        QFETCH(bool, destroyOnly);
        QVERIFY(writeSuspendScript(stubbornScript()));
        qint64 script = 0, child = 0;
        {
            ScreenSaverWidget w;
            w.onSuspend();
            QTRY_VERIFY(recordedChild() > 0);
            script = recordedPids().value(0);
            child = recordedChild();
            if (!destroyOnly) {
                w.shutDown();
                QVERIFY(!w.isVisible());
                QVERIFY(processGone(script));
                w.onSuspend();
                QVERIFY(!w.isVisible());
                QCOMPARE(recordedPids().size(), 1);
            }
        }
        QTRY_VERIFY(processGone(script));
        QTRY_VERIFY(processGone(child));
    }

    void hideDelay_data()
    {
        QTest::addColumn<QString>("stored"); // empty for absent
        QTest::addColumn<int>("delay");
        QTest::newRow("absent") << "" << 0;
        QTest::newRow("300") << "300" << 300;
        QTest::newRow("2000") << "2000" << 2000;
        QTest::newRow("4000 is past the bound") << "4000" << 2000;
        QTest::newRow("negative") << "-5" << 0;
        QTest::newRow("not a number") << "soon" << 0;
    }

    // "ss_hide" held to 0..2000 ms; the window stays up that long after the
    // resume and then hides.
    void hideDelay()
    {
        QFETCH(QString, stored);
        QFETCH(int, delay);
        if (!stored.isEmpty())
            g_pConfig->writeQString("ss_hide", stored);
        ScreenSaverWidget w;
        QCOMPARE(w.hideDelay(), delay);
        w.onSuspend();
        w.onResume();
        if (delay > 0) {
            QCoreApplication::processEvents();
            QVERIFY(w.isVisible());
        }
        QTRY_VERIFY(!w.isVisible());
    }

    // ---- the picture ----

    void rotation_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("size");
        // Corners of the result, clockwise from the top left.
        QTest::addColumn<QList<QRgb>>("corners");
        const QRgb r = qRgb(255, 0, 0), g = qRgb(0, 255, 0), b = qRgb(0, 0, 255), y = qRgb(255, 255, 0);
        QTest::newRow("0") << 0 << QSize(3, 2) << QList<QRgb>{r, g, b, y};
        QTest::newRow("90") << 1 << QSize(2, 3) << QList<QRgb>{y, r, g, b};
        QTest::newRow("180") << 2 << QSize(3, 2) << QList<QRgb>{b, y, r, g};
        QTest::newRow("270") << 3 << QSize(2, 3) << QList<QRgb>{g, b, y, r};
    }

    // A 3x2 picture with red, green, blue and yellow corners (clockwise from
    // the top left), turned clockwise by the orientation's quarter turns.
    void rotation()
    {
        QFETCH(int, orientation);
        QFETCH(QSize, size);
        QFETCH(QList<QRgb>, corners);

        QImage source(3, 2, QImage::Format_RGB32);
        source.fill(Qt::white);
        source.setPixel(0, 0, qRgb(255, 0, 0));
        source.setPixel(2, 0, qRgb(0, 255, 0));
        source.setPixel(2, 1, qRgb(0, 0, 255));
        source.setPixel(0, 1, qRgb(255, 255, 0));
        QVERIFY(source.save(file("corners.png")));

        Platform::get()->setOrientation(orientation);
        ScreenSaverWidget w;
        LogMark tail;
        w.setImage(file("corners.png"));
        QCOMPARE(sleepLines(tail), QStringList{"Screensaver image: " + file("corners.png")});

        const QImage& image = w.currentImage();
        QCOMPARE(image.size(), size);
        const int right = size.width() - 1, bottom = size.height() - 1;
        QCOMPARE(
            QList<QRgb>({image.pixel(0, 0), image.pixel(right, 0), image.pixel(right, bottom), image.pixel(0, bottom)}),
            corners);
    }

    void largeImageScaled_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::newRow("upright") << 0;
        QTest::newRow("quarter turn") << 1;
    }

    // A picture larger than the screen is decoded at the screen size (turned
    // with the orientation), the size at which it is painted anyway.
    void largeImageScaled()
    {
        QFETCH(int, orientation);
        const QSize big(screenSize().width() * 3, screenSize().height() + 10);
        QVERIFY(writeImage(file("big.png"), Qt::gray, big));
        QVERIFY(writeImage(file("small.png"), Qt::gray, QSize(5, 7)));
        Platform::get()->setOrientation(orientation);
        ScreenSaverWidget w;
        w.setImage(file("big.png"));
        QCOMPARE(w.currentImage().size(), screenSize());
        w.setImage(file("small.png"));
        QCOMPARE(w.currentImage().size(), orientation ? QSize(7, 5) : QSize(5, 7));
    }

    void badImage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // null: nothing written
        QTest::newRow("missing") << "missing.png" << QByteArray();
        QTest::newRow("not a picture") << "text.png" << QByteArray("this is no picture\n");
        QTest::newRow("truncated png") << "cut.png" << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
        QTest::newRow("a directory") << "dir.png" << QByteArray();
    }

    // A file that does not load leaves the previous picture; the name and
    // the failure are logged.
    void badImage()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        if (!content.isNull())
            QVERIFY(writeFile(file(name), content));
        if (name == "dir.png")
            QVERIFY(QDir().mkpath(file(name)));
        QVERIFY(writeImage(file("good.png"), Qt::red));

        ScreenSaverWidget w;
        w.setImage(file("good.png"));
        LogMark tail;
        w.setImage(file(name));
        QCOMPARE(w.currentImage().pixel(0, 0), qRgb(255, 0, 0));
        const QStringList lines = sleepLines(tail);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), "Screensaver image: " + file(name));
        QVERIFY(lines.at(1).startsWith("Screensaver image not loaded: "));
    }

    // A FIFO in the pool (or as the cover) is never opened as a file: a
    // blocking open would wait for a writer for ever. (A writer comes after
    // a while here, so that a blocking open shows as the wrong log line
    // rather than a hang.)
    void fifoPicture()
    {
        QVERIFY(writeImage(file("good.png"), Qt::red));
        const QString fifo = file("fifo.png");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        std::thread writer([fifo] {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        });
        ScreenSaverWidget w;
        w.setImage(file("good.png"));
        LogMark tail;
        w.setImage(fifo);
        writer.join();
        QCOMPARE(w.currentImage().pixel(0, 0), qRgb(255, 0, 0));
        QCOMPARE(sleepLines(tail),
                 QStringList({"Screensaver image: " + fifo, "Screensaver image not loaded: not a regular file"}));
    }

    void pictureBudget_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("accepted");
        // The budget is 32 MiB at 4 bytes a pixel: 8,388,608 pixels.
        QTest::newRow("at the budget") << QSize(4096, 2048) << true;
        QTest::newRow("one row more") << QSize(4096, 2049) << false;
        QTest::newRow("square") << QSize(2897, 2897) << false;
    }

    // The size is read from the file before anything is decoded; a picture
    // whose full decode would exceed the budget is refused with a log line
    // naming it and its size, and the previous picture stays.
    void pictureBudget()
    {
        QFETCH(QSize, size);
        QFETCH(bool, accepted);
        QImage grey(size, QImage::Format_Grayscale8);
        grey.fill(200);
        QVERIFY(grey.save(file("big.png")));
        grey = QImage();
        QVERIFY(writeImage(file("good.png"), Qt::red));

        ScreenSaverWidget w;
        w.setImage(file("good.png"));
        LogMark tail;
        w.setImage(file("big.png"));
        // The picture is decoded when it is first needed.
        const QImage shown = w.currentImage();
        if (accepted) {
            QCOMPARE(sleepLines(tail), QStringList{"Screensaver image: " + file("big.png")});
            QCOMPARE(qGray(shown.pixel(0, 0)), 200);
        } else {
            QCOMPARE(sleepLines(tail),
                     QStringList({"Screensaver image: " + file("big.png"),
                                  QString("Screensaver image not loaded: %1 x %2 pixels is too large (%3)")
                                      .arg(size.width())
                                      .arg(size.height())
                                      .arg(file("big.png"))}));
            QCOMPARE(shown.pixel(0, 0), qRgb(255, 0, 0));
        }
    }

    void pictureAtSuspend_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("loads");
        QTest::newRow("picture") << "blue.png" << true;
        QTest::newRow("not a picture") << "text.png" << false;
    }

    // The picture is decoded while the script starts: the window still
    // shows it from its first paint, and the log keeps its order (picture,
    // its failure, then the script).
    void pictureAtSuspend()
    {
        QFETCH(QString, name);
        QFETCH(bool, loads);
        QVERIFY(writeImage(file("red.png"), Qt::red));
        QVERIFY(loads ? writeImage(file(name), Qt::blue) : writeFile(file(name), "this is no picture\n"));
        QVERIFY(writeSuspendScript(""));

        ScreenSaverWidget w;
        w.setImage(file("red.png"));
        w.onSuspend();
        w.onResume();
        LogMark tail;
        w.setImage(file(name));
        w.onSuspend();

        QStringList lines = sleepLines(tail).mid(0, loads ? 2 : 3);
        QCOMPARE(lines.takeFirst(), "Screensaver image: " + file(name));
        if (!loads)
            QVERIFY(lines.takeFirst().startsWith("Screensaver image not loaded: "));
        QCOMPARE(lines, QStringList{"suspend.sh: started"});
        const QImage shot = w.grab().toImage();
        QCOMPARE(shot.pixel(shot.width() / 2, shot.height() / 2), loads ? qRgb(0, 0, 255) : qRgb(255, 0, 0));
        w.onResume();
    }

    // Blank mode: an empty path clears the picture, without a log line.
    void emptyPathClears()
    {
        QVERIFY(writeImage(file("good.png"), Qt::red));
        ScreenSaverWidget w;
        w.setImage(file("good.png"));
        QVERIFY(!w.currentImage().isNull());
        LogMark tail;
        w.setImage(QString());
        QVERIFY(w.currentImage().isNull());
        QVERIFY(sleepLines(tail).isEmpty());
    }

    // The picture is stretched over the whole window; without one only the
    // background shows.
    void paint()
    {
        QImage twoColours(2, 1, QImage::Format_RGB32);
        twoColours.setPixel(0, 0, qRgb(255, 0, 0));
        twoColours.setPixel(1, 0, qRgb(0, 0, 255));
        QVERIFY(twoColours.save(file("two.png")));

        ScreenSaverWidget w;
        w.resize(40, 20);
        const QImage blank = w.grab().toImage();
        QCOMPARE(blank.pixel(5, 10), qRgb(255, 255, 255));

        w.setImage(file("two.png"));
        const QImage shot = w.grab().toImage();
        QCOMPARE(shot.size(), QSize(40, 20));
        QCOMPARE(shot.pixel(1, 1), qRgb(255, 0, 0));
        QCOMPARE(shot.pixel(18, 18), qRgb(255, 0, 0));
        QCOMPARE(shot.pixel(21, 1), qRgb(0, 0, 255));
        QCOMPARE(shot.pixel(38, 18), qRgb(0, 0, 255));
    }

    // Closing the main window while asleep ("exit" on the pipe) still ends
    // the event loop: the sleep window does not keep the program alive.
    void mainWindowClosedWhileAsleep()
    {
        QWidget main;
        main.show();
        ScreenSaverWidget w;
        w.onSuspend();
        QVERIFY(w.isVisible());
        QTimer::singleShot(0, &main, &QWidget::close);
        QTimer safety;
        safety.setSingleShot(true);
        connect(&safety, &QTimer::timeout, qApp, [] { QCoreApplication::exit(2); });
        safety.start(5000);
        QCOMPARE(QCoreApplication::exec(), 0);
    }

    // Last: half a megabyte of output without a line feed is logged whole.
    void muchOutput()
    {
        QVERIFY(writeSuspendScript("head -c 500000 /dev/zero | tr '\\000' x\n"));
        ScreenSaverWidget w;
        LogMark tail;
        w.onSuspend();
        QTRY_VERIFY(tail.contains("suspend.sh: finished"));
        w.onResume();
        int xs = 0;
        for (const QString& line : tail.messages())
            if (line.startsWith("suspend.sh >> "))
                xs += line.count('x');
        QCOMPARE(xs, 500000);
    }
};

LAUNCHER_TEST_MAIN(ScreenSaverTest)
#include "tst_screensaver.moc"
