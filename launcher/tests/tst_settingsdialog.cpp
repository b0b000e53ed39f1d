// The settings dialog on the real form, the real configuration file, the
// simulated device and the real state machine: what it shows, what each
// control stores and applies, and that nothing else is ever written.

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <qpa/qwindowsysteminterface.h>

#include <climits>

#include "Config.h"
#include "FrontlightDlg.h"
#include "LanguageDescriptor.h"
#include "LanguageDlg.h"
#include "LauncherTestMain.h"
#include "Log.h"
#include "Platform.h"
#include "SettingsDialog.h"
#include "SimulatedPlatform.h"
#include "SuspendManager.h"
#include "TestSupport.h"

using Apps = QMap<QString, QString>;
using testsupport::LogMark;

namespace {

// Raw bytes rather than parsed values, so a test that compares them before and after notices an
// added key, a changed value or a new order of keys alike.
QByteArray iniBytes()
{
    return testsupport::readFile(g_pConfig->fileName());
}

// Index of a language in the list, -1 when it is not compiled in.
int languageIndex(const QString& code)
{
    // The position in this list is the number apply_language() takes and the number stored under
    // "lang".
    const QVector<LanguageDescriptor>& items = Factory<LanguageDescriptor>::instance()->items;
    for (int i = 0; i < items.size(); ++i)
        if (items.at(i).code == code)
            return i;
    // Callers ask for an index above 0, which rules out both "not found" and entry 0, the English
    // texts the tests go back to.
    return -1;
}

// The settings tests store names against this catalogue: "Notes" is in it, while "Gone" and
// "notes" are not and must be shown as "Off". The dialog lists the keys; the script names play no
// part in the checks.
const Apps kApps{{"Reader", "reader.sh"}, {"Notes", "notes.sh"}, {"Chess", "chess.sh"}};

// Gives the screen another size for as long as it lives, as a device with
// that screen (or turned on its side) has.
class ScreenSize
{
public:
    // The old geometry is read in the initialiser list, before set() replaces it, so the
    // destructor has the true size to put back.
    explicit ScreenSize(const QSize& size) : screen_(QGuiApplication::primaryScreen()), old_(screen_->geometry())
    {
        set(QRect(QPoint(0, 0), size));
    }
    ~ScreenSize() { set(old_); }

private:
    // Changes the geometry of the existing screen object instead of adding a screen, so the code
    // under test goes on using primaryScreen() and simply finds another size there.
    void set(const QRect& r)
    {
        // The same rectangle is passed as full and as available geometry, so no strip of the
        // screen counts as taken by panels.
        QWindowSystemInterface::handleScreenGeometryChange(screen_, r, r);
        // The change above may only be queued as a window system event. Flushing handles it now,
        // so that widgets created right after the constructor already see the new size.
        QWindowSystemInterface::flushWindowSystemEvents();
    }
    // Must stay declared before old_: members are initialised in this order, and old_ is read
    // through screen_.
    QScreen* screen_;
    QRect old_;
};

} // namespace

// Each test stores keys or sets device state first, then builds the dialog, drives its widgets by
// object name, and looks at the places a setting can end up: the configuration file, the log
// levels, the suspend timer and the simulated device. All of these are global and outlive a test,
// so init() gives every data row the same start and cleanup() undoes the language and the timer.
// Expected numbers such as 10 minutes or log level 1 come from init().
class TestSettingsDialog : public QObject
{
    Q_OBJECT

private:
    // Marks a place in the log; init() renews it, so newLog() returns what was logged since the
    // current test or data row began.
    LogMark logMark;

    QString newLog() const { return QString::fromUtf8(logMark.text()); }

    // Finds a widget by the object name it has in the form, so renaming one there means changing
    // the name here too. The type must fit as well: findChild() gives null for a widget of another
    // class, which trips the assert.
    template <class T>
    static T* child(QWidget& dlg, const char* name)
    {
        T* w = dlg.findChild<T*>(QLatin1String(name));
        Q_ASSERT(w);
        return w;
    }

private slots:
    // Qt Test calls this before every test function and again before every data row, so a row does
    // not see the keys or levels a former row left.
    void init()
    {
        QFile::remove(g_pConfig->fileName());
        SimulatedPlatform::reset();
        g_pLog->level = 1;
        g_pLog->auxLevel = 1;
        // Ten minutes, in milliseconds. The tests count on it: the field opens showing 10, and the
        // keypad tests delete from those two digits.
        SuspendManager::instanse()->setSuspendTimeout(10 * 60000);
        // Taken last, so that anything the resets above log is not counted by tests that expect an
        // exact number of lines.
        logMark = LogMark();
    }

    // Runs after a failed test too, so a test that stops while the texts are German does not leave
    // them so for the next one. A timeout of 0 stops the suspend timer.
    void cleanup()
    {
        apply_language(0);
        SuspendManager::instanse()->setSuspendTimeout(0);
    }

    // The stored values go from none, through valid ones, to ones the dialog cannot show. Opening
    // must not "repair" the latter by writing back what the widgets display.
    void openAndCloseWritesNothing_data()
    {
        QTest::addColumn<QStringList>("stored"); // key=value lines written before opening
        QTest::addColumn<int>("timeoutMinutes");
        QTest::newRow("nothing stored") << QStringList() << 10;
        QTest::newRow("everything in range") << QStringList{"autorun=Notes", "sleepcover=0", "wallpaper=2",
                                                            "orientation=1", "log_level=2",  "sleep_timeout=30"}
                                             << 30;
        // 500 minutes lies beyond the field's top of 120, so a dialog that applied its own display
        // would cut the timeout to 120 and fail the comparison.
        QTest::newRow("out of range and wrong types")
            << QStringList{"autorun=Gone", "sleepcover=7", "wallpaper=9", "log_level=x", "sleep_timeout=500"} << 500;
        QTest::newRow("negative and garbage") << QStringList{"autorun=", "sleepcover=on", "wallpaper=-4"} << 0;
    }

    void openAndCloseWritesNothing()
    {
        QFETCH(QStringList, stored);
        QFETCH(int, timeoutMinutes);
        for (const QString& line : stored) {
            // Splits at the first '=': "sleepcover=on" gives the key "sleepcover" and the value
            // "on", and "autorun=" gives an empty value.
            const QString key = line.section('=', 0, 0);
            g_pConfig->writeQString(key.toLatin1().constData(), line.section('=', 1));
        }
        SuspendManager::instanse()->setSuspendTimeout(timeoutMinutes * 60000);
        // Both snapshots are taken after the preparation and before the dialog exists, so whatever
        // differs later was done by opening, showing or closing it.
        const QByteArray before = iniBytes();
        const SimulatedPlatform::State device = SimulatedPlatform::state();

        SettingsDialog dlg(nullptr, kApps);
        // exec() below does not return until the dialog closes, so the click has to be queued
        // beforehand; the dialog's own event loop then delivers it. With dlg as the context the
        // call is dropped if the dialog is gone.
        QTimer::singleShot(0, &dlg,
                           [&dlg] { QTest::mouseClick(child<QPushButton>(dlg, "pushButton"), Qt::LeftButton); });
        dlg.exec();

        QVERIFY(!dlg.isVisible());
        QCOMPARE(iniBytes(), before);
        QCOMPARE(SimulatedPlatform::state().orientationSets, device.orientationSets);
        // Checked in milliseconds against the value set above, not against the field, which may
        // show less: 500 minutes must still be 30,000,000 ms here.
        QCOMPARE(SuspendManager::instanse()->getSuspendTimeout(), timeoutMinutes * 60000);
        QCOMPARE(g_pLog->level, 1);
        QCOMPARE(g_pLog->auxLevel, 1);
        QVERIFY(!newLog().contains("Suspend timeout"));
    }

    // The first columns are the state before opening, the "shown" ones what the widgets must
    // display. An index of -1 means that no entry of the combo box is selected.
    void shownValues_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<int>("orientation"); // of the device
        QTest::addColumn<int>("logLevel");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("shownOrientation");
        QTest::addColumn<int>("shownLogLevel");
        QTest::addColumn<int>("shownTimeout");
        QTest::addColumn<QString>("shownAutostart");
        QTest::addColumn<bool>("shownSleepCover");
        QTest::addColumn<int>("shownWallpaper");

        // With nothing stored the dialog falls back to autostart "Off", the sleep cover on and
        // wallpaper 1; 600000 ms are shown as 10 minutes.
        QTest::newRow("defaults") << QStringList() << 0 << 1 << 600000 << 0 << 1 << 10 << "Off" << true << 1;
        QTest::newRow("all set") << QStringList{"autorun=Notes", "sleepcover=0", "wallpaper=2"} << 3 << 2 << 90 * 60000
                                 << 3 << 2 << 90 << "Notes" << false << 2;
        QTest::newRow("timeout past the range")
            << QStringList() << 0 << 0 << 500 * 60000 << 0 << 0 << 120 << "Off" << true << 1;
        // Whole minutes, rounded down: 119999 / 60000 gives 1, though the time is a millisecond
        // short of two minutes.
        QTest::newRow("part of a minute") << QStringList() << 0 << 1 << 119999 << 0 << 1 << 1 << "Off" << true << 1;
        QTest::newRow("autorun no longer in the catalogue")
            << QStringList{"autorun=Gone"} << 0 << 1 << 0 << 0 << 1 << 0 << "Off" << true << 1;
        // Names are matched with their case, so "notes" does not select "Notes".
        QTest::newRow("autorun differs in case")
            << QStringList{"autorun=notes"} << 0 << 1 << 0 << 0 << 1 << 0 << "Off" << true << 1;
        QTest::newRow("sleep cover any non-zero")
            << QStringList{"sleepcover=-5"} << 0 << 1 << 0 << 0 << 1 << 0 << "Off" << true << 1;
        QTest::newRow("sleep cover not a number")
            << QStringList{"sleepcover=no"} << 0 << 1 << 0 << 0 << 1 << 0 << "Off" << true << 1;
        // A number outside the list selects nothing, while text that is no number, two rows
        // further on, counts as not stored and shows the default 1.
        QTest::newRow("wallpaper above the list")
            << QStringList{"wallpaper=3"} << 0 << 1 << 0 << 0 << 1 << 0 << "Off" << true << -1;
        QTest::newRow("wallpaper below the list")
            << QStringList{"wallpaper=-1"} << 0 << 1 << 0 << 0 << 1 << 0 << "Off" << true << -1;
        QTest::newRow("wallpaper not a number")
            << QStringList{"wallpaper=book"} << 0 << 1 << 0 << 0 << 1 << 0 << "Off" << true << 1;
        // The combo box has no entry for 5 and shows none, but the level itself must remain 5
        // after the dialog is gone.
        QTest::newRow("log level beyond the list")
            << QStringList() << 0 << 5 << 0 << 0 << -1 << 0 << "Off" << true << 1;
    }

    void shownValues()
    {
        QFETCH(QStringList, stored);
        QFETCH(int, orientation);
        QFETCH(int, logLevel);
        QFETCH(int, timeoutMs);
        QFETCH(int, shownOrientation);
        QFETCH(int, shownLogLevel);
        QFETCH(int, shownTimeout);
        QFETCH(QString, shownAutostart);
        QFETCH(bool, shownSleepCover);
        QFETCH(int, shownWallpaper);
        for (const QString& line : stored)
            g_pConfig->writeQString(line.section('=', 0, 0).toLatin1().constData(), line.section('=', 1));
        Platform::get()->setOrientation(orientation);
        g_pLog->level = logLevel;
        SuspendManager::instanse()->setSuspendTimeout(timeoutMs);
        const QByteArray before = iniBytes();

        {
            // The inner block destroys the dialog before the file, the level and the timeout are
            // compared, so a write made on destruction would be noticed as well.
            SettingsDialog dlg(nullptr, kApps);
            QCOMPARE(child<QComboBox>(dlg, "cbOrientation")->currentIndex(), shownOrientation);
            QCOMPARE(child<QComboBox>(dlg, "cbLogLevel")->currentIndex(), shownLogLevel);
            QCOMPARE(child<QSpinBox>(dlg, "spbSleepTimeout")->value(), shownTimeout);
            QCOMPARE(child<QComboBox>(dlg, "cbAutostart")->currentText(), shownAutostart);
            QCOMPARE(child<QCheckBox>(dlg, "chkSleepCover")->isChecked(), shownSleepCover);
            QCOMPARE(child<QComboBox>(dlg, "cbWallpaper")->currentIndex(), shownWallpaper);
        }
        QCOMPARE(iniBytes(), before);
        QCOMPARE(g_pLog->level, logLevel);
        QCOMPARE(SuspendManager::instanse()->getSuspendTimeout(), timeoutMs);
    }

    void autostartOrder()
    {
        // A QMap hands out its keys sorted by character code: digits, capitals, small letters,
        // then "Ä". Hence "10" comes before "9" ('1' is less than '9') and "B" before "a". "Off"
        // is put in front of them all.
        const Apps apps{{"b", ""}, {"Zed", ""}, {"a", ""}, {"B", ""}, {"Ärger", ""}, {"10", ""}, {"9", ""}};
        SettingsDialog dlg(nullptr, apps);
        QComboBox* cb = child<QComboBox>(dlg, "cbAutostart");
        QStringList items;
        for (int i = 0; i < cb->count(); ++i)
            items << cb->itemText(i);
        QCOMPARE(items, (QStringList{"Off", "10", "9", "B", "Zed", "a", "b", "Ärger"}));
        QCOMPARE(cb->currentIndex(), 0);
    }

    // There is no row for 0: a combo box signals only a real change of index, so the test reaches
    // 0 by going back to it from the row's index.
    void orientation_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("90") << 1;
        QTest::newRow("180") << 2;
        QTest::newRow("270") << 3;
    }

    void orientation()
    {
        QFETCH(int, index);
        SettingsDialog dlg(nullptr, kApps);
        child<QComboBox>(dlg, "cbOrientation")->setCurrentIndex(index);
        // The fallback -1 is no valid index and so shows a key that was not written. The full int
        // range keeps the bounds from hiding a wrong stored value; the other tests read the file
        // the same way.
        QCOMPARE(g_pConfig->readInt("orientation", -1, INT_MIN, INT_MAX), index);
        QCOMPARE(Platform::get()->getOrientation(), index);
        // Exactly one call to the device: building the dialog must not set the orientation, and
        // one choice must not set it twice.
        QCOMPARE(SimulatedPlatform::state().orientationSets, 1);
        child<QComboBox>(dlg, "cbOrientation")->setCurrentIndex(0);
        QCOMPARE(g_pConfig->readInt("orientation", -1, INT_MIN, INT_MAX), 0);
        QCOMPARE(Platform::get()->getOrientation(), 0);
    }

    void logLevel_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("Normal to Debug") << 1 << 2;
        QTest::newRow("Normal to Off") << 1 << 0;
        QTest::newRow("Debug to Normal") << 2 << 1;
    }

    void logLevel()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        // Set before the dialog is built, because it selects its entry from the current level.
        // Each row's target differs from that entry, otherwise nothing would be signalled and
        // nothing stored.
        g_pLog->level = from;
        g_pLog->auxLevel = from;
        SettingsDialog dlg(nullptr, kApps);
        child<QComboBox>(dlg, "cbLogLevel")->setCurrentIndex(to);
        QCOMPARE(g_pLog->level, to);
        QCOMPARE(g_pLog->auxLevel, to);
        QCOMPARE(g_pConfig->readInt("log_level", -1, INT_MIN, INT_MAX), to);
    }

    // 10 is left out on purpose: the field already shows it after init(), and setting an equal
    // value triggers no handler.
    void timeout_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::newRow("zero stops the timer") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("45") << 45;
        QTest::newRow("the top") << 120;
    }

    void timeout()
    {
        QFETCH(int, minutes);
        SettingsDialog dlg(nullptr, kApps);
        child<QSpinBox>(dlg, "spbSleepTimeout")->setValue(minutes);
        QCOMPARE(g_pConfig->readInt("sleep_timeout", -1, INT_MIN, INT_MAX), minutes);
        SuspendManager* sm = SuspendManager::instanse();
        QCOMPARE(sm->getSuspendTimeout(), minutes * 60000);
        QCOMPARE(sm->isActive(), minutes != 0);
        // One change, one log line. A second one would mean that the handler ran twice, or that
        // opening the dialog applied the timeout too.
        QCOMPARE(newLog().count("Suspend timeout: "), 1);
        // The line feed is part of the text, so that for 1 minute a line saying 120 does not
        // match.
        QVERIFY(newLog().contains(QString("Suspend timeout: %1\n").arg(minutes)));
    }

    void keypadLeavesTheFieldVisible_data()
    {
        QTest::addColumn<QSize>("screen");
        // Each size is also tried on its side, 600x800 as 800x600 for instance, which gives eight
        // rows. The low, wide ones leave the least height for both field and keypad.
        for (const QSize& size : {QSize(600, 800), QSize(758, 1024), QSize(1072, 1448), QSize(1404, 1872)}) {
            QTest::addRow("%dx%d", size.width(), size.height()) << size;
            QTest::addRow("%dx%d", size.height(), size.width()) << size.transposed();
        }
    }

    // A tap on the timeout field brings the keypad up without hiding the
    // field, on every screen and on its side too; Done puts the dialog back.
    void keypadLeavesTheFieldVisible()
    {
        QFETCH(QSize, screen);
        // Declared before the widgets, so it is destroyed after them and the old screen size comes
        // back only once they are gone.
        ScreenSize size(screen);
        QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), screen);
        QWidget main;
        main.setGeometry(QRect(QPoint(0, 0), screen));
        main.show();
        SettingsDialog dlg(&main, kApps);
        dlg.show();
        QApplication::setActiveWindow(&dlg);
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        // The dialog may move to make room for the keypad; this is the place it must return to
        // after Done.
        const QPoint placed = dlg.pos();
        QSpinBox* spb = child<QSpinBox>(dlg, "spbSleepTimeout");
        QWidget* keypad = dlg.findChild<QWidget*>("virtualKeyboard");
        QVERIFY(keypad);

        // Sent to the window and not to the spin box, so that Qt itself finds the child under the
        // point and moves the focus, as with a real tap. The point is 4 pixels from the field's
        // right edge, at half its height.
        QTest::mouseClick(dlg.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          spb->mapTo(&dlg, QPoint(spb->width() - 4, spb->height() / 2)));
        QTRY_VERIFY(keypad->isVisible());
        // Field and keypad are compared in global coordinates, since positions relative to their
        // own parents could not be set against each other or against the screen.
        const QRect field(spb->mapToGlobal(QPoint(0, 0)), spb->size());
        const QRect pad(keypad->mapToGlobal(QPoint(0, 0)), keypad->size());
        const QRect area(QPoint(0, 0), screen);
        QVERIFY2(area.contains(field), qPrintable(QString("field %1,%2").arg(field.x()).arg(field.y())));
        QVERIFY(area.contains(pad));
        QVERIFY2(!pad.intersects(field), qPrintable(QString("keypad at %1,%2 %3x%4, field at %5,%6 %7x%8")
                                                        .arg(pad.x())
                                                        .arg(pad.y())
                                                        .arg(pad.width())
                                                        .arg(pad.height())
                                                        .arg(field.x())
                                                        .arg(field.y())
                                                        .arg(field.width())
                                                        .arg(field.height())));
        // Deleting the last digit of 10 leaves 1, which shows that the keys reach the field and
        // that the cursor stands behind the number.
        QTest::mouseClick(keypad->findChild<QPushButton*>("vkKey_Del"), Qt::LeftButton);
        QCOMPARE(spb->value(), 1);
        QTest::mouseClick(keypad->findChild<QPushButton*>("vkKey_Done"), Qt::LeftButton);
        QVERIFY(!keypad->isVisible());
        QCOMPARE(dlg.pos(), placed);
    }

    void timeoutTypedOnTheKeypad()
    {
        SettingsDialog dlg(nullptr, kApps);
        dlg.show();
        QApplication::setActiveWindow(&dlg);
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QSpinBox* spb = child<QSpinBox>(dlg, "spbSleepTimeout");
        QCOMPARE(spb->value(), 10);
        QWidget* keypad = dlg.findChild<QWidget*>("virtualKeyboard");
        QVERIFY(keypad);
        QVERIFY(!keypad->isVisible());

        // A tap at the end of the number gives the field the focus and brings up the keypad.
        QTest::mouseClick(dlg.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          spb->mapTo(&dlg, QPoint(spb->width() - 4, spb->height() / 2)));
        QTRY_VERIFY(keypad->isVisible());
        QVERIFY(spb->hasFocus());
        // The value goes from 10 to 1, then to an empty field, then to 2 and 25. Each button is
        // looked up by name and checked first, so a missing key is reported by that name.
        for (const char* key : {"vkKey_Del", "vkKey_Del", "vkKey_2", "vkKey_5", "vkKey_Done"}) {
            QPushButton* button = keypad->findChild<QPushButton*>(key);
            QVERIFY2(button, key);
            QTest::mouseClick(button, Qt::LeftButton);
        }

        QVERIFY(!keypad->isVisible());
        QCOMPARE(spb->value(), 25);
        // Typed digits take effect at once, so after the last one the file and the timer hold 25
        // minutes, that is 1,500,000 ms.
        QCOMPARE(g_pConfig->readInt("sleep_timeout", -1, INT_MIN, INT_MAX), 25);
        QCOMPARE(SuspendManager::instanse()->getSuspendTimeout(), 25 * 60000);
        // One line per change of the value: "1" after the first delete, the
        // empty field changes nothing, then "2" and "25".
        QRegularExpression re("Suspend timeout: (\\d+)\n");
        QStringList logged;
        for (auto it = re.globalMatch(newLog()); it.hasNext();)
            logged << it.next().captured(1);
        QCOMPARE(logged, (QStringList{"1", "2", "25"}));
    }

    void sleepCover()
    {
        SettingsDialog dlg(nullptr, kApps);
        QCheckBox* chk = child<QCheckBox>(dlg, "chkSleepCover");
        // Nothing is stored yet, so the box shows its default, checked; the first click therefore
        // stores 0 and the second 1.
        QVERIFY(chk->isChecked());
        QTest::mouseClick(chk, Qt::LeftButton);
        QCOMPARE(g_pConfig->readInt("sleepcover", -1, INT_MIN, INT_MAX), 0);
        QTest::mouseClick(chk, Qt::LeftButton);
        QCOMPARE(g_pConfig->readInt("sleepcover", -1, INT_MIN, INT_MAX), 1);
    }

    // Index 1 is absent because it is already selected when nothing is stored, and choosing it
    // again would signal nothing. The next test stores it from another start.
    void wallpaper_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("blank screen") << 0;
        QTest::newRow("book cover") << 2;
    }

    void wallpaper()
    {
        QFETCH(int, index);
        SettingsDialog dlg(nullptr, kApps);
        child<QComboBox>(dlg, "cbWallpaper")->setCurrentIndex(index);
        QCOMPARE(g_pConfig->readInt("wallpaper", -1, INT_MIN, INT_MAX), index);
    }

    void wallpaperOutOfRangeChosenAgain()
    {
        g_pConfig->writeInt("wallpaper", 9);
        SettingsDialog dlg(nullptr, kApps);
        QComboBox* cb = child<QComboBox>(dlg, "cbWallpaper");
        // Showing no entry for 9 matters here: were the default 1 displayed instead, choosing 1
        // would be no change and the 9 would stay in the file.
        QCOMPARE(cb->currentIndex(), -1);
        cb->setCurrentIndex(1);
        QCOMPARE(g_pConfig->readInt("wallpaper", -1, INT_MIN, INT_MAX), 1);
    }

    void autostart()
    {
        SettingsDialog dlg(nullptr, kApps);
        QComboBox* cb = child<QComboBox>(dlg, "cbAutostart");
        cb->setCurrentIndex(cb->findText("Reader"));
        QCOMPARE(g_pConfig->readQString("autorun", "-"), QString("Reader"));
        cb->setCurrentIndex(0);
        // Switching autostart off stores the word "Off" and does not remove the key; the fallback
        // "-" would show a missing one.
        QCOMPARE(g_pConfig->readQString("autorun", "-"), QString("Off"));
    }

    // The rows cover late entries, first entries and no selection at all: a stored 7 gives index
    // -1, which the new texts must not turn into a real choice.
    void languageChangeKeepsEverySetting_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<int>("logLevel");
        QTest::newRow("entries chosen") << QStringList{"autorun=Chess", "sleepcover=0", "wallpaper=2"} << 2;
        QTest::newRow("first entries") << QStringList{"wallpaper=0"} << 0;
        QTest::newRow("wallpaper out of range") << QStringList{"wallpaper=7"} << 1;
    }

    void languageChangeKeepsEverySetting()
    {
        QFETCH(QStringList, stored);
        QFETCH(int, logLevel);
        const int de = languageIndex("de");
        QVERIFY2(de > 0, "the German translation is compiled in");
        for (const QString& line : stored)
            g_pConfig->writeQString(line.section('=', 0, 0).toLatin1().constData(), line.section('=', 1));
        g_pLog->level = logLevel;
        g_pLog->auxLevel = logLevel;
        Platform::get()->setOrientation(2);

        SettingsDialog dlg(nullptr, kApps);
        dlg.show();
        QComboBox* cbLog = child<QComboBox>(dlg, "cbLogLevel");
        QComboBox* cbWallpaper = child<QComboBox>(dlg, "cbWallpaper");
        QComboBox* cbAutostart = child<QComboBox>(dlg, "cbAutostart");
        const int logIndex = cbLog->currentIndex();
        const int wallpaperIndex = cbWallpaper->currentIndex();
        const QString autostart = cbAutostart->currentText();
        // Taken with the dialog already open, so the comparisons below concern the change of
        // language alone.
        const QByteArray before = iniBytes();
        const int orientationSets = SimulatedPlatform::state().orientationSets;

        apply_language(de);
        // Waits, because the change may reach the dialog only through the event loop. Once this
        // button has its new text, the others are compared directly.
        QTRY_COMPARE(child<QPushButton>(dlg, "btnLanguage")->text(), QString("Sprache"));
        QCOMPARE(child<QPushButton>(dlg, "pushButton")->text(), QString("Schließen"));
        QCOMPARE(cbLog->itemText(0), QString("Aus"));
        QCOMPARE(cbWallpaper->itemText(2), QString("Buchcover"));
        QCOMPARE(cbAutostart->itemText(0), QString("Aus"));

        // Giving a combo box new texts can move its index and set off the handler that stores it.
        // So the selections, the file, both log levels and the device calls are all compared with
        // their state before.
        QCOMPARE(cbLog->currentIndex(), logIndex);
        QCOMPARE(cbWallpaper->currentIndex(), wallpaperIndex);
        // Application names are not translated, so the selected one is found by the same text;
        // only "Off" has to be looked up as "Aus".
        QCOMPARE(cbAutostart->currentIndex(), cbAutostart->findText(autostart == "Off" ? "Aus" : autostart));
        QCOMPARE(iniBytes(), before);
        QCOMPARE(g_pLog->level, logLevel);
        QCOMPARE(g_pLog->auxLevel, logLevel);
        QCOMPARE(SimulatedPlatform::state().orientationSets, orientationSets);

        // And back to English, still without a write.
        apply_language(0);
        QTRY_COMPARE(child<QPushButton>(dlg, "btnLanguage")->text(), QString("Language"));
        QCOMPARE(cbAutostart->itemText(0), QString("Off"));
        QCOMPARE(cbLog->currentIndex(), logIndex);
        QCOMPARE(cbWallpaper->currentIndex(), wallpaperIndex);
        QCOMPARE(iniBytes(), before);

        // The handlers still act after a change of language.
        cbWallpaper->setCurrentIndex(1);
        QCOMPARE(g_pConfig->readInt("wallpaper", -1, INT_MIN, INT_MAX), 1);
    }

    void offIsStoredAsOffInGerman()
    {
        const int de = languageIndex("de");
        QVERIFY(de > 0);
        // Applied before the dialog is built, so this covers texts that are German from the start,
        // where the test above covers a change while the dialog is open.
        apply_language(de);
        g_pConfig->writeQString("autorun", "Notes");

        SettingsDialog dlg(nullptr, kApps);
        QComboBox* cb = child<QComboBox>(dlg, "cbAutostart");
        QCOMPARE(dlg.windowTitle(), QString("Einstellungen"));
        QCOMPARE(cb->itemText(0), QString("Aus"));
        QCOMPARE(cb->currentText(), QString("Notes"));
        cb->setCurrentIndex(0);
        // The stored word does not depend on the language: "Aus" in the file would mean nothing
        // once the texts are English again, and could be taken for an application's name.
        QCOMPARE(g_pConfig->readQString("autorun", "-"), QString("Off"));
    }

    void frontlightButtonOpensTheFrontLightDialog()
    {
        Platform::get()->setFrontlightLevel(44);
        SettingsDialog dlg(nullptr, kApps);
        dlg.show();
        QPointer<FrontlightDlg> opened;
        bool openedIsModal = false;
        int shownLevel = -1;
        // The click further down returns only when the front light dialog has closed, so the
        // checks on it run from a timer inside its event loop. They copy what they see into
        // locals, which are compared afterwards.
        QTimer::singleShot(0, &dlg, [&] {
            opened = dlg.findChild<FrontlightDlg*>();
            if (opened) {
                openedIsModal = QApplication::activeModalWidget() == opened.data();
                shownLevel = opened->findChild<QProgressBar*>("pbFrontlightLevel")->value();
                // Releasing the Back key closes the dialog, which lets the click return.
                QTest::keyRelease(opened.data(), Qt::Key_Back);
            }
        });
        QTest::mouseClick(child<QPushButton>(dlg, "btnFrontlight"), Qt::LeftButton);
        // The pointer is null both when the dialog was destroyed and when it was never found.
        // openedIsModal, set only while it was open, tells the two apart.
        QVERIFY(opened.isNull() && openedIsModal);
        QCOMPARE(shownLevel, 44);
        // Destroyed once closed; the settings stay open behind it.
        QVERIFY(dlg.findChildren<FrontlightDlg*>().isEmpty());
        QVERIFY(dlg.isVisible());
    }

    void languageButtonSwitchesTheTextsAtOnce()
    {
        g_pConfig->writeQString("autorun", "Chess");
        g_pConfig->writeInt("wallpaper", 0);
        g_pLog->level = 2;
        g_pLog->auxLevel = 2;
        SettingsDialog dlg(nullptr, kApps);
        dlg.show();
        const QByteArray before = iniBytes();
        bool chosen = false;
        // Runs inside the language dialog's event loop, since the click on the button does not
        // return before that dialog closes. Where the list or the entry is not found, the dialog
        // is rejected, so the test fails on "chosen" and does not hang.
        QTimer::singleShot(0, &dlg, [&] {
            auto* languages = dlg.findChild<LanguageDlg*>();
            auto* list = languages ? languages->findChild<QListWidget*>() : nullptr;
            if (!list) {
                if (languages)
                    languages->reject();
                return;
            }
            const QList<QListWidgetItem*> items = list->findItems("Deutsch", Qt::MatchExactly);
            if (items.size() != 1) {
                languages->reject();
                return;
            }
            // Goes to the viewport because the entries are drawn and clicked there, and
            // visualItemRect() gives its rectangle in the viewport's coordinates.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                              list->visualItemRect(items.first()).center());
            chosen = true;
        });
        QTest::mouseClick(child<QPushButton>(dlg, "btnLanguage"), Qt::LeftButton);
        QVERIFY(chosen);
        QVERIFY(dlg.findChildren<LanguageDlg*>().isEmpty());
        QTRY_COMPARE(child<QLabel>(dlg, "label")->text(), QString("Ausrichtung"));
        QCOMPARE(child<QComboBox>(dlg, "cbLogLevel")->currentText(), QString("Debug"));
        QCOMPARE(child<QComboBox>(dlg, "cbWallpaper")->currentText(), QString("Leerer Bildschirm"));
        QCOMPARE(child<QComboBox>(dlg, "cbAutostart")->currentText(), QString("Chess"));

        // The language dialog stored its choice; nothing else changed.
        QCOMPARE(g_pConfig->readInt("lang", -1, INT_MIN, INT_MAX), languageIndex("de"));
        // Takes the one expected key out again through a separate settings object and writes the
        // file with sync(), so that the remaining bytes can be compared with those from before the
        // choice.
        QSettings after(g_pConfig->fileName(), QSettings::IniFormat);
        after.remove("lang");
        after.sync();
        QCOMPARE(iniBytes(), before);
        QCOMPARE(g_pLog->level, 2);
        QCOMPARE(g_pLog->auxLevel, 2);
    }
};

LAUNCHER_TEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
