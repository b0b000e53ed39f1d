#include "Config.h"
#include "Log.h"
#include "SmallTmpfs.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

class tst_Config : public QObject
{
    Q_OBJECT
private:
    QString iniPath() const { return dir_->filePath(QStringLiteral("launcher.ini")); }
    void writeFile(const QByteArray& content)
    {
        QFile f(iniPath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

    static QByteArray str(const QString& path)
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    QScopedPointer<QTemporaryDir> dir_;

private slots:
    void init()
    {
        dir_.reset(new QTemporaryDir);
        QVERIFY(dir_->isValid());
    }

    void readInt_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("expected");
        QTest::newRow("no file") << QByteArray() << INT_MIN << INT_MAX << 7;
        QTest::newRow("absent") << QByteArray("[General]\nother=3\n") << INT_MIN << INT_MAX << 7;
        QTest::newRow("stored") << QByteArray("[General]\nk=42\n") << INT_MIN << INT_MAX << 42;
        QTest::newRow("negative") << QByteArray("[General]\nk=-5\n") << INT_MIN << INT_MAX << -5;
        QTest::newRow("spaces") << QByteArray("[General]\nk =  12  \n") << INT_MIN << INT_MAX << 12;
        QTest::newRow("letters") << QByteArray("[General]\nk=abc\n") << INT_MIN << INT_MAX << 7;
        QTest::newRow("trailing junk") << QByteArray("[General]\nk=12x\n") << INT_MIN << INT_MAX << 7;
        QTest::newRow("empty") << QByteArray("[General]\nk=\n") << INT_MIN << INT_MAX << 7;
        QTest::newRow("fraction") << QByteArray("[General]\nk=1.5\n") << INT_MIN << INT_MAX << 7;
        QTest::newRow("too big for int") << QByteArray("[General]\nk=99999999999\n") << INT_MIN << INT_MAX << 7;
        QTest::newRow("list") << QByteArray("[General]\nk=1, 2\n") << INT_MIN << INT_MAX << 7;
        QTest::newRow("in a group only") << QByteArray("[other]\nk=5\n") << INT_MIN << INT_MAX << 7;
        QTest::newRow("clamped up") << QByteArray("[General]\nk=-3\n") << 0 << 2 << 0;
        QTest::newRow("clamped down") << QByteArray("[General]\nk=9\n") << 0 << 2 << 2;
        QTest::newRow("at bound") << QByteArray("[General]\nk=2\n") << 0 << 2 << 2;
        QTest::newRow("default not clamped") << QByteArray() << 0 << 2 << 7;
    }

    void readInt()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(int, expected);
        if (!file.isNull())
            writeFile(file);
        Config config(iniPath());
        QCOMPARE(config.readInt("k", 7, min, max), expected);
    }

    void readQString_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absent") << QByteArray() << QStringLiteral("Off");
        QTest::newRow("stored") << QByteArray("[General]\nk=Reader\n") << QStringLiteral("Reader");
        QTest::newRow("number") << QByteArray("[General]\nk=12\n") << QStringLiteral("12");
        QTest::newRow("empty") << QByteArray("[General]\nk=\n") << QString();
        QTest::newRow("list") << QByteArray("[General]\nk=a, b\n") << QStringLiteral("a, b");
    }

    void readQString()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        if (!file.isNull())
            writeFile(file);
        Config config(iniPath());
        QCOMPARE(config.readQString("k", QStringLiteral("Off")), expected);
    }

    // A value written by one instance is seen by another and by a later run,
    // and it is on disk when the write returns.
    void writesPersist_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("Reader");
        QTest::newRow("comma and spaces") << QStringLiteral(" a, b ");
        QTest::newRow("unicode") << QStringLiteral("Lecteur \u00e9\u4e66");
        QTest::newRow("empty") << QString();
    }

    void writesPersist()
    {
        QFETCH(QString, text);
        Config writer(iniPath());
        Config reader(iniPath());
        writer.writeInt("sleep_timeout", 3);
        writer.writeQString("autorun", text);
        QCOMPARE(reader.readInt("sleep_timeout", 10, INT_MIN, INT_MAX), 3);
        QCOMPARE(reader.readQString("autorun", QStringLiteral("Off")), text);
        writer.writeInt("sleep_timeout", 4);
        QCOMPARE(reader.readInt("sleep_timeout", 10, INT_MIN, INT_MAX), 4);

        // A later run: another process reads the file.
        QProcess grep;
        grep.start(QStringLiteral("grep"), {QStringLiteral("-c"), QStringLiteral("^sleep_timeout=4$"), iniPath()});
        QVERIFY(grep.waitForFinished());
        QCOMPARE(grep.readAllStandardOutput().trimmed(), QByteArray("1"));
    }

    // Nothing is cached: a change made to the file from outside is read.
    // (QSettings notices it by size and time stamp; a rewrite of the same size
    // within one tick of the file system clock would go unseen.)
    void externalChangeSeen()
    {
        Config config(iniPath());
        config.writeInt("k", 1);
        QCOMPARE(config.readInt("k", 0, INT_MIN, INT_MAX), 1);
        writeFile("[General]\nk=22\n");
        QCOMPARE(config.readInt("k", 0, INT_MIN, INT_MAX), 22);
        writeFile("[General]\n");
        QCOMPARE(config.readInt("k", 0, INT_MIN, INT_MAX), 0);
    }

    // A corrupt file reads as empty (keys it holds are not ours) and a later
    // write lands on disk with the value.
    void corruptFile()
    {
        writeFile(QByteArray("\x00\x01\xff\xfe[[[\n=\n\x80 sleep_timeout x\n[General\nk==\n", 40));
        Config config(iniPath());
        QCOMPARE(config.readInt("sleep_timeout", 10, INT_MIN, INT_MAX), 10);
        QCOMPARE(config.readQString("autorun", QStringLiteral("Off")), QStringLiteral("Off"));
        config.writeInt("lang", 2);
        QCOMPARE(config.readInt("lang", -1, INT_MIN, INT_MAX), 2);
        Config other(iniPath());
        QCOMPARE(other.readInt("lang", -1, INT_MIN, INT_MAX), 2);
        QFile f(iniPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("\nlang=2\n"));
    }

    // A file nobody can read, root included (a link to itself), reads as
    // empty; writing to it is not fatal.
    void unreadableFile()
    {
        QVERIFY(QFile::link(iniPath(), iniPath()));
        Config config(iniPath());
        QCOMPARE(config.readInt("k", 7, INT_MIN, INT_MAX), 7);
        QCOMPARE(config.readQString("k", QStringLiteral("x")), QStringLiteral("x"));
        config.writeInt("k", 1);
    }

    // A folder where the file should be: reads give defaults, writes fail
    // with a log line and nothing else.
    void fileIsAFolder()
    {
        QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("launcher.ini")));
        Config config(iniPath());
        QCOMPARE(config.readInt("k", 7, INT_MIN, INT_MAX), 7);
        config.writeInt("k", 1);
        QCOMPARE(config.readInt("k", 7, INT_MIN, INT_MAX), 7);
    }

    // Text typed by hand in UTF-8 is read as such and stays UTF-8 when the
    // file is written again.
    void utf8Text()
    {
        writeFile("[General]\nautorun=B\xc3\xbc\x63her\nname=\xe4\xb9\xa6 \xc3\xa9t\xc3\xa9\n");
        Config config(iniPath());
        QCOMPARE(config.readQString("autorun", QString()), QStringLiteral("B\u00fccher"));
        config.writeInt("frontlight_level", 3);
        config.writeQString("other", QStringLiteral("\u00c9clair"));
        QCOMPARE(config.readQString("autorun", QString()), QStringLiteral("B\u00fccher"));
        QCOMPARE(config.readQString("name", QString()), QStringLiteral("\u4e66 \u00e9t\u00e9"));
        const QByteArray text = str(iniPath());
        QVERIFY2(text.contains("\nautorun=B\xc3\xbc\x63her\n"), text.constData());
        QVERIFY2(text.contains("\nname=\xe4\xb9\xa6 \xc3\xa9t\xc3\xa9\n"), text.constData());
        QVERIFY2(text.contains("\nother=\xc3\x89\x63lair\n"), text.constData());
    }

    void notARegularFile_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("fifo") << true;
        QTest::newRow("folder") << false;
    }

    // Anything but a file at the path (a FIFO would block every read): reads
    // give defaults at once, writes leave it alone.
    void notARegularFile()
    {
        QFETCH(bool, fifo);
        if (fifo)
            QCOMPARE(::mkfifo(QFile::encodeName(iniPath()).constData(), 0600), 0);
        else
            QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("launcher.ini")));
        Config config(iniPath());
        QCOMPARE(config.readInt("k", 7, INT_MIN, INT_MAX), 7);
        QCOMPARE(config.readQString("s", QStringLiteral("Off")), QStringLiteral("Off"));
        config.writeInt("k", 1);
        config.writeQString("s", QStringLiteral("x"));
        QCOMPARE(config.readInt("k", 7, INT_MIN, INT_MAX), 7);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(iniPath()).constData(), &st), 0);
        QVERIFY(fifo ? S_ISFIFO(st.st_mode) : S_ISDIR(st.st_mode));
    }

    // A file far beyond any settings file (50 MB, a hole) is neither read
    // at every call nor replaced.
    void hugeFile()
    {
        QFile f(iniPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write("[General]\nk=5\n") > 0);
        QVERIFY(f.resize(50 * 1024 * 1024));
        f.close();
        Config config(iniPath());
        QCOMPARE(config.readInt("k", 7, INT_MIN, INT_MAX), 7);
        config.writeInt("k", 1);
        QCOMPARE(QFileInfo(iniPath()).size(), qint64(50 * 1024 * 1024));
        QCOMPARE(str(iniPath()).left(14), QByteArray("[General]\nk=5\n"));
    }

    // A new file is 0644 whatever the umask; an existing one keeps its mode.
    void fileMode()
    {
        const mode_t old = ::umask(0);
        Config config(iniPath());
        config.writeInt("k", 1);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(iniPath()).constData(), &st), 0);
        const int created = int(st.st_mode & 07777);
        QFile::setPermissions(iniPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        config.writeInt("k", 2);
        QCOMPARE(::stat(QFile::encodeName(iniPath()).constData(), &st), 0);
        ::umask(old);
        QCOMPARE(created, 0644);
        QCOMPARE(int(st.st_mode & 07777), 0600);
    }

    void missingFolder()
    {
        Config config(dir_->filePath(QStringLiteral("no/such/launcher.ini")));
        QCOMPARE(config.readInt("k", 7, INT_MIN, INT_MAX), 7);
        config.writeInt("k", 1); // must not crash
    }

    void fullDisk_data()
    {
        QTest::addColumn<int>("freePages");
        for (int pages = 0; pages <= 5; ++pages)
            QTest::addRow("%d pages free", pages) << pages;
    }

    // A disk with no room, or barely room, for the new file: every setting
    // keeps its old value or gets its new one, never goes; a value that did
    // not land is logged; with room enough, all land.
    void fullDisk()
    {
        QFETCH(int, freePages);
        SmallTmpfs disk(32);
        if (!disk.error().isEmpty()) {
            if (disk.notAllowed())
                QSKIP(qPrintable(disk.error()));
            QFAIL(qPrintable(disk.error()));
        }
        const QString ini = disk.filePath(QStringLiteral("launcher.ini"));
        const QList<QPair<QByteArray, QByteArray>> old{
            {"autorun", "Reader"}, {"frontlight_level", "20"}, {"frontlight_on", "0"},
            {"lang", "3"}, {"log_level", "1"}, {"orientation", "0"},
            {"sleep_timeout", "15"}, {"sleepcover", "1"}, {"wallpaper", "2"}};
        QByteArray text = "[General]\n";
        for (const auto& kv : old)
            text += kv.first + '=' + kv.second + '\n';
        {
            QFile f(ini);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(text), qint64(text.size()));
        }
        QVERIFY2(disk.fillLeaving(freePages), qPrintable(QString::number(disk.freePages())));

        QHash<QByteArray, QByteArray> wanted{
            {"frontlight_level", "37"}, {"frontlight_on", "1"}, {"autorun", "Shell"}, {"lang", "4"}};
        Log log(dir_->filePath(QStringLiteral("log")));
        log.level = 1;
        g_pLog = &log;
        {
            Config config(ini);
            config.writeInt("frontlight_level", 37);
            config.writeInt("frontlight_on", 1);
            config.writeQString("autorun", QStringLiteral("Shell"));
            config.writeInt("lang", 4);
        }
        g_pLog = nullptr;
        const QByteArray logText = str(dir_->filePath(QStringLiteral("log")));

        const QByteArray after = str(ini);
        for (const auto& kv : old) {
            const bool kept = after.contains('\n' + kv.first + '=' + kv.second + '\n');
            const bool landed = wanted.contains(kv.first)
                                && after.contains('\n' + kv.first + '=' + wanted.value(kv.first) + '\n');
            QVERIFY2(kept || landed, qPrintable(kv.first + " lost:\n" + after));
            if (wanted.contains(kv.first) && !landed)
                QVERIFY2(logText.contains("Config: cannot save " + kv.first + " to "), logText.constData());
            if (freePages == 5)
                QVERIFY2(landed || !wanted.contains(kv.first), qPrintable(kv.first + " not saved:\n" + logText));
        }
        // Nothing of a failed save is left behind.
        QStringList files = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden);
        files.removeAll(QStringLiteral(".filler"));
        files.removeAll(QStringLiteral("launcher.ini.lock"));
        QCOMPARE(files, QStringList{QStringLiteral("launcher.ini")});
    }

    // A value the file holds already is not written again.
    void unchangedNotWritten()
    {
        Config config(iniPath());
        config.writeInt("k", 1);
        config.writeQString("s", QStringLiteral("a"));
        struct stat before;
        QCOMPARE(::stat(QFile::encodeName(iniPath()).constData(), &before), 0);
        config.writeInt("k", 1);
        config.writeQString("s", QStringLiteral("a"));
        struct stat after;
        QCOMPARE(::stat(QFile::encodeName(iniPath()).constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        config.writeInt("k", 2);
        QCOMPARE(::stat(QFile::encodeName(iniPath()).constData(), &after), 0);
        QVERIFY(after.st_ino != before.st_ino);
        QCOMPARE(config.readInt("k", 0, INT_MIN, INT_MAX), 2);
    }

    // The old file is replaced whole: no temporary file is left beside it.
    void atomicReplace()
    {
        Config config(iniPath());
        for (int i = 0; i < 5; ++i)
            config.writeInt("k", i);
        QStringList files = QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden);
        files.removeAll(QStringLiteral("launcher.ini.lock"));
        QCOMPARE(files, QStringList{QStringLiteral("launcher.ini")});
    }
};

QTEST_GUILESS_MAIN(tst_Config)
#include "tst_config.moc"
