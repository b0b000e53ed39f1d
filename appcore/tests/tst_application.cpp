/*
 * Tests the support library from its root folder and start-up to languages, dialogs, the keypad,
 * the platform fallback and the file helpers. Each test row gets a new temporary folder, handed to
 * the library through QUILLWORKS_ROOT, and ends with the language back at English. Most tests run
 * inside this process on the one Application built in main(); those that need an exit code start
 * the probe program instead. Start-up tests write launcher.ini first, because init() reads its
 * settings from there.
 */
#include "Application.h"
#include "Config.h"
#include "Dialog.h"
#include "FileUtils.h"
#include "LanguageDescriptor.h"
#include "LanguageDlg.h"
#include "Log.h"
#include "Platform.h"
#include "VirtualKeyboard.h"

#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QResource>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <climits>
#include <sys/stat.h>

// Counts the language changes a widget is told of.
class LanguageWatcher : public QWidget
{
public:
    int changes = 0;

protected:
    void changeEvent(QEvent* e) override
    {
        if (e->type() == QEvent::LanguageChange)
            ++changes;
        // Counting only observes: the base class still gets the event.
        QWidget::changeEvent(e);
    }
};

// A dialog with fields for the keypad, as the settings dialog has.
class FieldsDialog : public Dialog
{
public:
    // init() comes last, when the fields are in the layout and the size is set;
    // keypadLeavesFieldVisible() keeps the same order with a plain Dialog.
    FieldsDialog() : Dialog(nullptr)
    {
        auto* layout = new QVBoxLayout(this);
        edit = new QLineEdit(this);
        spin = new QSpinBox(this);
        spin->setRange(0, 120);
        spin->setValue(5);
        readOnly = new QSpinBox(this);
        readOnly->setReadOnly(true);
        button = new QPushButton(QStringLiteral("OK"), this);
        for (QWidget* w : {static_cast<QWidget*>(edit), static_cast<QWidget*>(spin), static_cast<QWidget*>(readOnly),
                           static_cast<QWidget*>(button)})
            layout->addWidget(w);
        resize(600, 800);
        init();
    }
    QLineEdit* edit;
    QSpinBox* spin;
    QSpinBox* readOnly;
    QPushButton* button;
};

// QtTest runs the private slots as tests; one ending in _data supplies the rows of its namesake,
// and init() and cleanup() run around every row.
class tst_Application : public QObject
{
    Q_OBJECT
private:
    QString root() const { return dir_->path(); }
    // Looks a text up in the context "LanguageDlg". With no translator installed Qt returns the
    // source text, so English needs no translation to compare with.
    static QString dlgText(const char* text) { return QCoreApplication::translate("LanguageDlg", text); }
    // The file is closed when f goes out of scope, so the content is on hand for the code under
    // test. A failing QVERIFY returns from this helper only; the calling test is marked failed but
    // runs on.
    void writeFile(const QString& name, const QByteArray& content)
    {
        QFile f(dir_->filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    // Finds a key by its object name, "Del" being vkKey_Del, and clicks the button itself, so the
    // test does not depend on where the keypad stands.
    void tapKey(Dialog& dlg, const char* name)
    {
        auto* key = dlg.keyboard()->findChild<QPushButton*>(QLatin1String("vkKey_") + QLatin1String(name));
        QVERIFY2(key, name);
        QTest::mouseClick(key, Qt::LeftButton);
    }

    QScopedPointer<QTemporaryDir> dir_;

private slots:
    // The translations come from this resource file. If it cannot be registered, QtTest runs none
    // of the tests, instead of failing each language check.
    void initTestCase() { QVERIFY(QResource::registerResource(QStringLiteral(TEST_I18N_RCC))); }

    void init()
    {
        // reset() deletes the previous row's folder with its files, so no launcher.ini or log
        // carries over.
        dir_.reset(new QTemporaryDir);
        QVERIFY(dir_->isValid());
        qputenv("QUILLWORKS_ROOT", QFile::encodeName(root()));
    }

    void cleanup()
    {
        // The translator belongs to the application, not to a test: without this, a test that ends
        // in German would change the texts the next one sees.
        apply_language(0);
        qunsetenv("QUILLWORKS_ROOT");
        qunsetenv("QUILLWORKS_BATTERY");
    }

    void rootDir_data()
    {
        QTest::addColumn<QString>("env");
        QTest::addColumn<QString>("expected");
        // A null string stands for an unset variable and an empty one for a variable set to
        // nothing; rootDir() tells them apart with isNull().
        QTest::newRow("unset") << QString() << QCoreApplication::applicationDirPath();
        QTest::newRow("empty") << QStringLiteral("") << QCoreApplication::applicationDirPath();
        QTest::newRow("plain") << QStringLiteral("/tmp/qw") << QStringLiteral("/tmp/qw");
        QTest::newRow("trailing separator") << QStringLiteral("/tmp/qw/") << QStringLiteral("/tmp/qw");
        QTest::newRow("trailing separators") << QStringLiteral("/tmp/qw//") << QStringLiteral("/tmp/qw");
        QTest::newRow("dots") << QStringLiteral("/tmp/./x/../qw") << QStringLiteral("/tmp/qw");
        QTest::newRow("relative") << QStringLiteral("qw") << QDir::currentPath() + QStringLiteral("/qw");
    }

    void rootDir()
    {
        QFETCH(QString, env);
        QFETCH(QString, expected);
        // init() has already set the variable, so the unset row has to remove it.
        if (env.isNull())
            qunsetenv("QUILLWORKS_ROOT");
        else
            qputenv("QUILLWORKS_ROOT", env.toUtf8());
        QCOMPARE(Platform::get()->rootDir(), expected);
    }

    void initFails_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << QStringLiteral("missing");
        QTest::newRow("file") << QStringLiteral("file");
    }

    // A bad root: the program ends with 1 and says why on one line.
    void initFails()
    {
        QFETCH(QString, kind);
        // For "missing" nothing is created at this path; for "file" a plain file takes the place
        // of the folder.
        QString bad = dir_->filePath(QStringLiteral("root"));
        if (kind == QLatin1String("file"))
            writeFile(QStringLiteral("root"), "x");
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLWORKS_ROOT"), bad);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Keeps Qt's own notice about a missing runtime folder off stderr.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root());
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(INIT_PROBE), QStringList());
        QVERIFY(probe.waitForFinished(30000));
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 1);
        const QByteArray err = probe.readAllStandardError();
        // One line feed in all: a second message, or one without its line end, fails here.
        QCOMPARE(err.count('\n'), 1);
        QVERIFY2(err.contains(QFile::encodeName(bad)), err.constData());
        // In the "missing" row this shows that a failed start does not create the root and put a
        // settings file there.
        QVERIFY(!QFileInfo::exists(bad + QStringLiteral("/launcher.ini")));
    }

    void initSucceeds()
    {
        QProcess probe;
        // This copy of the environment includes QUILLWORKS_ROOT as init() set it, so the probe
        // starts in the row's valid, empty folder.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(INIT_PROBE), QStringList());
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitCode(), 0);
    }

    void logLevelFromConfig_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("level");
        // A null array means no launcher.ini is written, and the level is then 1. Stored numbers
        // are held to 0..2, so 9 becomes 2, while text that is no number gives 1 again.
        QTest::newRow("absent") << QByteArray() << 1;
        QTest::newRow("off") << QByteArray("[General]\nlog_level=0\n") << 0;
        QTest::newRow("debug") << QByteArray("[General]\nlog_level=2\n") << 2;
        QTest::newRow("too high") << QByteArray("[General]\nlog_level=9\n") << 2;
        QTest::newRow("not a number") << QByteArray("[General]\nlog_level=abc\n") << 1;
    }

    // init() brings up the store and the log in the root, levels from
    // "log_level".
    void logLevelFromConfig()
    {
        QFETCH(QByteArray, ini);
        QFETCH(int, level);
        if (!ini.isNull())
            writeFile(QStringLiteral("launcher.ini"), ini);
        // init() runs again in the same process for each row, so the store and the log must move
        // to the new root, as the file names below verify.
        QVERIFY(qobject_cast<Application*>(qApp)->init());
        QCOMPARE(g_pConfig->fileName(), root() + QStringLiteral("/launcher.ini"));
        QCOMPARE(g_pLog->fileName(), root() + QStringLiteral("/launcher.log"));
        QCOMPARE(g_pLog->level, level);
        QCOMPARE(g_pLog->auxLevel, level);
        g_pLog->write(1, 0, "hello %d", 1);
        // Expected in every row, level 0 included.
        QCOMPARE(QFileInfo::exists(root() + QStringLiteral("/launcher.log")), true);
    }

    void languages()
    {
        // The order matters: the position in this list is the index that apply_language() takes
        // and "lang" stores.
        const QVector<LanguageDescriptor>& items = Factory<LanguageDescriptor>::instance()->items;
        QCOMPARE(items.size(), 3);
        QCOMPARE(items.at(0).code, QStringLiteral("en"));
        QCOMPARE(items.at(0).name, QStringLiteral("English"));
        QCOMPARE(items.at(1).code, QStringLiteral("de"));
        QCOMPARE(items.at(1).name, QStringLiteral("Deutsch"));
        QCOMPARE(items.at(2).code, QStringLiteral("fr"));
        QCOMPARE(items.at(2).name, QStringLiteral("Fran\u00e7ais"));
        // items is a reference to the factory's own list, so an entry added twice would show in
        // the size.
        register_languages(); // once only
        QCOMPARE(items.size(), 3);
    }

    void applyLanguage_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("changes");
        // The last column is the number of LanguageChange events. English installs no translator
        // and so causes none; -1 and 3, just outside the three languages, must behave like
        // English.
        QTest::newRow("English") << 0 << QStringLiteral("Choose a language") << 0;
        QTest::newRow("German") << 1 << QStringLiteral("Sprache w\u00e4hlen") << 1;
        QTest::newRow("French") << 2 << QStringLiteral("Choisissez une langue") << 1;
        QTest::newRow("below range") << -1 << QStringLiteral("Choose a language") << 0;
        QTest::newRow("above range") << 3 << QStringLiteral("Choose a language") << 0;
    }

    // The translator is installed, the widgets are told; English has none.
    void applyLanguage()
    {
        QFETCH(int, index);
        QFETCH(QString, text);
        QFETCH(int, changes);
        // Never shown, but a top-level widget, and those are the ones Qt passes a language change
        // to.
        LanguageWatcher watcher;
        apply_language(index);
        // Qt posts the change to the widgets, so the count is right only after the event loop has
        // run.
        QCoreApplication::processEvents();
        QCOMPARE(dlgText("Choose a language"), text);
        QCOMPARE(watcher.changes, changes);
        // Switching replaces the earlier translator.
        apply_language(2);
        apply_language(1);
        QCOMPARE(dlgText("Choose a language"), QStringLiteral("Sprache w\u00e4hlen"));
        // Qt asks the newest translator first, so German would hide a French one left installed.
        // Only going back to English reveals it.
        apply_language(0);
        QCOMPARE(dlgText("Choose a language"), QStringLiteral("Choose a language"));
    }

    void storedLanguageApplied_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("text");
        QTest::newRow("absent") << QByteArray() << QStringLiteral("Choose a language");
        QTest::newRow("French") << QByteArray("[General]\nlang=2\n") << QStringLiteral("Choisissez une langue");
        // An index with no language behind it must leave start-up working, with English texts.
        QTest::newRow("out of range") << QByteArray("[General]\nlang=7\n") << QStringLiteral("Choose a language");
        QTest::newRow("negative") << QByteArray("[General]\nlang=-1\n") << QStringLiteral("Choose a language");
    }

    void storedLanguageApplied()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, text);
        if (!ini.isNull())
            writeFile(QStringLiteral("launcher.ini"), ini);
        QVERIFY(qobject_cast<Application*>(qApp)->init());
        QCOMPARE(dlgText("Choose a language"), text);
    }

    // A tap on a language applies it, stores its index and closes.
    void languageDialog()
    {
        // The dialog stores its choice through g_pConfig, which init() sets up for this row's
        // root.
        QVERIFY(qobject_cast<Application*>(qApp)->init());
        LanguageDlg dlg(nullptr);
        auto* list = dlg.findChild<QListWidget*>();
        QVERIFY(list);
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->item(2)->text(), QStringLiteral("Fran\u00e7ais"));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QVERIFY(dlg.isFullScreen());
        // The item's rectangle is in viewport coordinates, so the click goes to the viewport and
        // not to the list.
        const QRect rect = list->visualItemRect(list->item(1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        QTRY_VERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        // The default of -1 is no language's index, so a choice that was not stored cannot pass
        // for one.
        QCOMPARE(g_pConfig->readInt("lang", -1, INT_MIN, INT_MAX), 1);
        QCOMPARE(dlgText("Choose a language"), QStringLiteral("Sprache w\u00e4hlen"));
        // The dialog's own texts follow the language.
        LanguageDlg again(nullptr);
        QCOMPARE(again.windowTitle(), QStringLiteral("Sprache"));
        // A newly opened dialog marks the language in use, row 1 for German.
        QCOMPARE(again.findChild<QListWidget*>()->currentRow(), 1);
    }

    // The keypad comes up for an editable field, types into it, hides on
    // done and when the focus leaves.
    void keypad()
    {
        FieldsDialog dlg;
        dlg.show();
        // Keyboard focus works only in an active window, so every focus step below depends on this
        // wait.
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        VirtualKeyboard* keyboard = dlg.keyboard();
        QVERIFY(keyboard);

        // Starts from a widget that takes no text, so that the keypad's appearance below is due to
        // the edit field.
        dlg.button->setFocus();
        QTRY_VERIFY(dlg.button->hasFocus());
        QVERIFY(!keyboard->isVisible());

        dlg.edit->setFocus();
        QTRY_VERIFY(keyboard->isVisible());
        // The text goes "1", "12", "1", "13": Del removes the character before the cursor. The
        // focus check afterwards shows that the clicks did not take the focus from the field.
        tapKey(dlg, "1");
        tapKey(dlg, "2");
        tapKey(dlg, "Del");
        tapKey(dlg, "3");
        QCOMPARE(dlg.edit->text(), QStringLiteral("13"));
        QVERIFY(dlg.edit->hasFocus());
        tapKey(dlg, "Done");
        QVERIFY(!keyboard->isVisible());

        dlg.spin->setFocus();
        QTRY_VERIFY(keyboard->isVisible());
        // Puts the cursor behind the initial 5 and drops any selection. Del then empties the
        // field, and 4 and 2 make 42, within the range of 0 to 120.
        dlg.spin->findChild<QLineEdit*>()->end(false);
        tapKey(dlg, "Del");
        tapKey(dlg, "4");
        tapKey(dlg, "2");
        QCOMPARE(dlg.spin->value(), 42);

        dlg.button->setFocus();
        QTRY_VERIFY(!keyboard->isVisible());
        dlg.readOnly->setFocus();
        // Waits for the focus to arrive first; otherwise the keypad could be found hidden merely
        // because nothing had happened yet.
        QTRY_VERIFY(dlg.readOnly->hasFocus());
        QVERIFY(!keyboard->isVisible());
    }

    // A field low in a small dialog, as the settings dialog's timeout is:
    // the keypad must not hide what is being typed.
    void keypadLeavesFieldVisible()
    {
        Dialog dlg(nullptr);
        auto* layout = new QVBoxLayout(&dlg);
        // The stretch takes the spare height and pushes the spin box to the bottom edge.
        layout->addStretch();
        auto* spin = new QSpinBox(&dlg);
        layout->addWidget(spin);
        dlg.resize(472, 401);
        dlg.init();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        spin->setFocus();
        QTRY_VERIFY(dlg.keyboard()->isVisible());
        // Both rectangles are in screen coordinates, as the keypad is a window of its own. They
        // are taken once it is visible, because showing it may move the dialog.
        const QRect field(spin->mapToGlobal(QPoint(0, 0)), spin->size());
        const QRect pad(dlg.keyboard()->mapToGlobal(QPoint(0, 0)), dlg.keyboard()->size());
        QVERIFY(!pad.intersects(field));
    }

    void closeKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << true;
        QTest::newRow("Back") << int(Qt::Key_Back) << true;
        QTest::newRow("Return") << int(Qt::Key_Return) << false;
        QTest::newRow("letter") << int(Qt::Key_A) << false;
    }

    // The dialog closes when a close key is released, not on its press, so
    // the release does not land on the window below.
    void closeKeys()
    {
        QFETCH(int, key);
        QFETCH(bool, closes);
        FieldsDialog dlg;
        // Push buttons in a dialog are auto-default, and Return would click one. With that off,
        // the Return row tests the dialog's own handling.
        dlg.button->setDefault(false);
        dlg.button->setAutoDefault(false);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        // A read-only field brings up no keypad, so the keys meet the dialog alone.
        dlg.readOnly->setFocus();
        QTest::keyPress(&dlg, Qt::Key(key));
        // A plain QDialog closes on the press of Escape, so this check fails if that default comes
        // through.
        QVERIFY(dlg.isVisible());
        QTest::keyRelease(&dlg, Qt::Key(key));
        QCOMPARE(!dlg.isVisible(), closes);
        if (closes)
            QCOMPARE(dlg.result(), int(QDialog::Rejected));
    }

    // Without a device handed in: a device without hardware.
    void platformWithoutDevice()
    {
        Platform* p = Platform::get();
        QCOMPARE(p, Platform::get());
        QCOMPARE(p->backendName(), "none");
        QCOMPARE(p->getFrontlightMaxLevel(), 0);
        // With a highest level of 0 there is nothing to set: 50 is dropped and 0 read back. The
        // orientation likewise stays 0.
        p->setFrontlightLevel(50);
        QCOMPARE(p->getFrontlightLevel(), 0);
        p->setOrientation(1);
        QCOMPARE(p->getOrientation(), 0);
        QCOMPARE(p->getBatteryLevel(), 100);
    }

    void strFromFile()
    {
        // The two bytes after the line feed are one UTF-8 character, and the line feed itself is
        // kept: the whole file comes back, unlike with first_line_from_file().
        writeFile(QStringLiteral("version"), "4.38.21908\n\xc3\xa9");
        QCOMPARE(str_from_file(dir_->filePath(QStringLiteral("version"))), QStringLiteral("4.38.21908\n\u00e9"));
        QCOMPARE(str_from_file(dir_->filePath(QStringLiteral("missing"))), QString());
        QCOMPARE(str_from_file(QString()), QString());
        QCOMPARE(str_from_file(root()), QString());
        // A pipe is not read: that could wait for ever.
        const QString fifo = dir_->filePath(QStringLiteral("fifo"));
        // Opening a FIFO for reading normally blocks until a writer opens it, and none does here.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QCOMPARE(str_from_file(fifo), QString());
    }

    // The first line, bounded whatever the file holds: a 50 MB file (a
    // hole: nothing on the disk) costs the bytes asked for.
    void firstLineFromFile()
    {
        const QString path = dir_->filePath(QStringLiteral("version"));
        writeFile(QStringLiteral("version"), "N4,4.1.15,4.38.21908\r\nsecond\n");
        // The line end is part of the result. With a limit of 5 the line is cut to "N4,4." and has
        // none.
        QCOMPARE(first_line_from_file(path, 512), QByteArray("N4,4.1.15,4.38.21908\r\n"));
        QCOMPARE(first_line_from_file(path, 5), QByteArray("N4,4."));
        writeFile(QStringLiteral("version"), "no line end");
        QCOMPARE(first_line_from_file(path, 512), QByteArray("no line end"));
        QCOMPARE(first_line_from_file(dir_->filePath(QStringLiteral("missing")), 512), QByteArray());
        QCOMPARE(first_line_from_file(root(), 512), QByteArray());
        const QString fifo = dir_->filePath(QStringLiteral("fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QCOMPARE(first_line_from_file(fifo, 512), QByteArray());

        QFile huge(path);
        QVERIFY(huge.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(huge.resize(50 * 1024 * 1024));
        huge.close();
        // The hole reads as zero bytes with no line feed among them, so the limit ends the read; a
        // zero byte does not.
        QCOMPARE(first_line_from_file(path, 512), QByteArray(512, '\0'));
    }

    void bookCover_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        // Null means no file is written, while the next row's empty array writes a file of no
        // bytes. Both give an empty path.
        QTest::newRow("no file") << QByteArray() << QString();
        QTest::newRow("empty") << QByteArray("") << QString();
        QTest::newRow("absolute") << QByteArray("/books/a.png\n") << QStringLiteral("/books/a.png");
        QTest::newRow("no line end") << QByteArray("/books/a.png") << QStringLiteral("/books/a.png");
        QTest::newRow("crlf") << QByteArray("/books/a.png\r\n") << QStringLiteral("/books/a.png");
        QTest::newRow("first line only") << QByteArray("/a.png\n/b.png\n") << QStringLiteral("/a.png");
        // A data function runs before init(), so the row's folder does not exist yet; bookCover()
        // replaces %ROOT% once it does.
        QTest::newRow("relative") << QByteArray("covers/a.png\n") << QStringLiteral("%ROOT%/covers/a.png");
        // An empty first line means no cover; the second line is not tried instead.
        QTest::newRow("empty first line") << QByteArray("\n/b.png\n") << QString();
    }

    void bookCover()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        if (!content.isNull())
            writeFile(QStringLiteral("current_cover.txt"), content);
        expected.replace(QStringLiteral("%ROOT%"), root());
        QCOMPARE(get_book_cover_path(), expected);
    }
};

// Written out because the tests cast qApp to Application, which the plain application object of
// QTEST_MAIN would not satisfy. qExec() returns the number of failures, so the exit code is 0 only
// when none occurred.
int main(int argc, char** argv)
{
    Application app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("launcher"));
    tst_Application test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
