#include <QtTest>

#include "ScreenManager.h"

class TestScreenManager : public QObject
{
    Q_OBJECT
private slots:
    void switchLifecycle()
    {
        ScreenManager::cleanup(); // nothing to delete yet
        ScreenManager* m = ScreenManager::instanse();
        QCOMPARE(ScreenManager::instanse(), m);
        QVERIFY(!m->getDisableFullUpdate());
        m->setDisableFullUpdate(true);
        m->setDisableFullUpdate(true);
        QVERIFY(ScreenManager::instanse()->getDisableFullUpdate());

        ScreenManager::cleanup();
        ScreenManager::cleanup();
        QVERIFY(!ScreenManager::instanse()->getDisableFullUpdate());
        ScreenManager::cleanup();
    }
};

QTEST_APPLESS_MAIN(TestScreenManager)
#include "tst_screenmanager.moc"
