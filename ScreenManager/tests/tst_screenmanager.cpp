// The full-update switch is one per process: what the launcher sets is what
// a reader elsewhere in the process sees.

#include <QLibrary>
#include <QtTest>

#include "ScreenManager.h"

class TestScreenManager : public QObject
{
    Q_OBJECT

    QLibrary reader{QStringLiteral(READER_MODULE)};
    ScreenManager* (*readerInstance)() = nullptr;
    bool (*readerSees)() = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY2(reader.load(), qPrintable(reader.errorString()));
        readerInstance = reinterpret_cast<ScreenManager* (*)()>(reader.resolve("reader_instance"));
        readerSees = reinterpret_cast<bool (*)()>(reader.resolve("reader_disable_full_update"));
        QVERIFY(readerInstance && readerSees);
    }

    // The launcher's "dfu" (set once, then again) reaches a module loaded
    // on its own, whichever side made the instance first.
    void oneSwitchPerProcess()
    {
        ScreenManager::cleanup();
        ScreenManager* fromReader = readerInstance();
        QCOMPARE(ScreenManager::instanse(), fromReader);
        QVERIFY(!readerSees());
        ScreenManager::instanse()->setDisableFullUpdate(true);
        QVERIFY(readerSees());
        ScreenManager::instanse()->setDisableFullUpdate(true);
        QVERIFY(readerSees());
        QCOMPARE(readerInstance(), fromReader);
    }

    // cleanup() leaves no dangling instance behind, however often it runs:
    // the next use gets a fresh switch, off.
    void cleanupGivesAFreshSwitch()
    {
        ScreenManager::instanse()->setDisableFullUpdate(true);
        ScreenManager::cleanup();
        ScreenManager::cleanup();
        QVERIFY(!readerSees());
        QVERIFY(!ScreenManager::instanse()->getDisableFullUpdate());
        ScreenManager::cleanup();
    }
};

QTEST_APPLESS_MAIN(TestScreenManager)
#include "tst_screenmanager.moc"
