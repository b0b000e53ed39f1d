// The wallpaper pool: which files of which folders it takes, its log lines,
// its walk through the shuffled list and the three wallpaper modes.

#include <QDateTime>
#include <QSet>
#include <climits>
#include <sys/stat.h>

#include "LauncherTestMain.h"
#include "SleepFixture.h"
#include "SuspendCallback.h"

using namespace sleepfx;

// Builds picture folders under the test root, lets SuspendCallback fill its pool from them and
// compares the pool, the picks and the log lines with what each case expects. The files, wpp.txt,
// the cover and the first settings are put in place before the callback is constructed. From then
// on nextWallpaper and sleepImagePath share one position in the shuffled list, and several tests
// use the next pick to show whether an earlier call moved it. As the order depends on the second
// of construction, tests compare sorted lists, ask the callback for its own order, or repeat the
// shuffle from the same seed.
class WallpapersTest : public QObject
{
    Q_OBJECT

private:
    // "@" in a layout stands for <root>/w, "~" for <root>.
    static QString expand(QString s) { return s.replace("@", rootDir() + "/w").replace("~", rootDir()); }

    // Entries: "dir/" makes a folder, "link -> target" a symbolic link,
    // anything else a picture file.
    static bool makeLayout(const QStringList& entries)
    {
        for (const QString& e : entries) {
            // Looked for first, so an entry is taken as a link even when its target is a folder
            // written with a final slash.
            if (e.contains(" -> ")) {
                const QStringList parts = e.split(" -> ");
                // QFile::link does not create folders, so the one that will hold the link is made
                // first.
                QDir().mkpath(QFileInfo(expand(parts.at(0))).absolutePath());
                // QFile::link wants the target first and the link's name second, the reverse of
                // the order in the entry. It fails when the name is already taken.
                if (!QFile::link(expand(parts.at(1)), expand(parts.at(0))))
                    return false;
            } else if (e.endsWith("/")) {
                // mkpath also succeeds when the folder is already there, so entries may overlap.
                if (!QDir().mkpath(expand(e)))
                    return false;
            } else if (!writeFile(expand(e), "not looked at")) {
                // The content is plain text, yet rows such as b.JPG expect the file in the pool:
                // what counts is the name and not a decodable image.
                return false;
            }
        }
        return true;
    }

    // Takes its list by value, so the caller's order is untouched. Duplicates stay, which the
    // "listed twice" row needs.
    static QStringList sorted(QStringList list)
    {
        list.sort();
        return list;
    }

    // Writes n files into the default folder and returns their names still in "~" form:
    // pictures(3) gives ~/sleep/p0.png to ~/sleep/p2.png. A failed write gives an empty list,
    // which callers notice by comparing the size with n.
    static QStringList pictures(int n)
    {
        QStringList names;
        for (int i = 0; i < n; ++i) {
            names << QString("~/sleep/p%1.png").arg(i);
            if (!writeFile(expand(names.last()), "x"))
                return QStringList();
        }
        return names;
    }

private slots:
    // Qt Test calls this before each test function and again before each data row, so rows do not
    // build on one another.
    void init() { resetAll(); }

    void pool_data()
    {
        QTest::addColumn<QStringList>("layout");
        QTest::addColumn<QByteArray>("wpp"); // null: no wpp.txt
        QTest::addColumn<QStringList>("expected");
        // Compared unsorted, so these folders have to stand in the order in which they are logged.
        QTest::addColumn<QStringList>("dirsLogged");

        const QString sleep = "~/sleep";
        // Three of the eight entries are taken: a.png, b.JPG because case does not matter, and
        // h.png because a link to a picture counts. The gif, the jpeg, the hidden file, the name
        // that goes on after .png and the folder called g.png stay out.
        QTest::newRow("default folder, name filters")
            << QStringList{"~/sleep/a.png",  "~/sleep/b.JPG",     "~/sleep/c.gif",  "~/sleep/d.jpeg",
                           "~/sleep/.e.png", "~/sleep/f.png.txt", "~/sleep/g.png/", "~/sleep/h.png -> ~/sleep/a.png"}
            << QByteArray() << QStringList{"~/sleep/a.png", "~/sleep/b.JPG", "~/sleep/h.png"} << QStringList{sleep};
        // The default folder is logged even when it yields nothing, followed by a count of 0.
        QTest::newRow("no folder at all") << QStringList() << QByteArray() << QStringList() << QStringList{sleep};
        QTest::newRow("empty folder") << QStringList{"~/sleep/"} << QByteArray() << QStringList() << QStringList{sleep};
        // The missing folder gets neither pictures nor a log line. One usable line is enough to
        // keep the default folder out, hence ignored.png is not expected.
        QTest::newRow("listed folders, missing one skipped")
            << QStringList{"@/one/x.png", "@/two/y.jpg", "@/two/z.PNG", "~/sleep/ignored.png"}
            << QByteArray("@/one\n@/missing\n@/two\n") << QStringList{"@/one/x.png", "@/two/y.jpg", "@/two/z.PNG"}
            << QStringList{"@/one", "@/two"};
        // If the CR stayed on the path, neither folder would be found.
        QTest::newRow("CR LF line ends") << QStringList{"@/one/x.png", "@/two/y.png"}
                                         << QByteArray("@/one\r\n@/two\r\n")
                                         << QStringList{"@/one/x.png", "@/two/y.png"} << QStringList{"@/one", "@/two"};
        QTest::newRow("last line without line end") << QStringList{"@/one/x.png"} << QByteArray("\n\n@/one")
                                                    << QStringList{"@/one/x.png"} << QStringList{"@/one"};
        // The blank is not trimmed, so the path names no folder. With no usable line left, the
        // default folder is used.
        QTest::newRow("trailing blank is another path")
            << QStringList{"@/one/x.png", "~/sleep/s.png"} << QByteArray("@/one \n") << QStringList{"~/sleep/s.png"}
            << QStringList{sleep};
        // The same list as in the row above, but now a folder of exactly that name exists and is
        // taken.
        QTest::newRow("folder with trailing blank exists") << QStringList{"@/one /x.png"} << QByteArray("@/one \n")
                                                           << QStringList{"@/one /x.png"} << QStringList{"@/one "};
        // Duplicates are kept: one file gives two pool entries, two folder lines and a count of 2.
        QTest::newRow("listed twice") << QStringList{"@/one/x.png"} << QByteArray("@/one\n@/one\n")
                                      << QStringList{"@/one/x.png", "@/one/x.png"} << QStringList{"@/one", "@/one"};
        QTest::newRow("a file is no folder")
            << QStringList{"@/one/x.png", "~/sleep/s.png"} << QByteArray("@/one/x.png\n\n")
            << QStringList{"~/sleep/s.png"} << QStringList{sleep};
        // The pool keeps the path through the link and does not resolve it to @/one/x.png.
        QTest::newRow("link to a folder") << QStringList{"@/one/x.png", "@/link -> @/one"} << QByteArray("@/link\n")
                                          << QStringList{"@/link/x.png"} << QStringList{"@/link"};
        // A folder that exists counts as usable even without pictures, so the pool stays empty
        // although s.png waits in the default folder.
        QTest::newRow("listed but empty folder") << QStringList{"@/empty/", "~/sleep/s.png"} << QByteArray("@/empty\n")
                                                 << QStringList() << QStringList{"@/empty"};
    }

    void pool()
    {
        QFETCH(QStringList, layout);
        QFETCH(QByteArray, wpp);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, dirsLogged);

        QVERIFY(makeLayout(layout));
        // A null array writes no list at all, while an empty but non-null one would write an empty
        // file.
        if (!wpp.isNull())
            QVERIFY(writeFile(rootDir() + "/sleep/wpp.txt", expand(QString::fromLatin1(wpp)).toLocal8Bit()));

        // Set before the callback is constructed, so that what it logs from its construction on is
        // within reach.
        LogMark tail;
        SuspendCallback callback;
        QStringList expectedPaths;
        for (const QString& e : expected)
            expectedPaths << expand(e);
        QCOMPARE(sorted(callback.wallpaperPool()), sorted(expectedPaths));

        QStringList expectedLines;
        for (const QString& d : dirsLogged)
            expectedLines << "Wallpaper directory: " + expand(d);
        expectedLines << QString("Wallpapers count: %1").arg(expected.size());
        // An exact match: the folder lines in order, then a single count line, and nothing else
        // that starts with "Wallpaper".
        QCOMPARE(tail.messages({"Wallpaper"}), expectedLines);
    }

    // A FIFO named wpp.txt is not waited on: the default folder is used, and
    // the log says why.
    void listIsAFifo()
    {
        const QStringList names = pictures(1);
        // mkfifo needs the folder to exist, which pictures(1) has seen to. Opening a FIFO for
        // reading normally blocks until a writer comes, so code that did so here would hang the
        // test.
        QCOMPARE(::mkfifo(QFile::encodeName(rootDir() + "/sleep/wpp.txt").constData(), 0600), 0);
        LogMark tail;
        SuspendCallback callback;
        QCOMPARE(callback.wallpaperPool(), QStringList{expand(names.first())});
        QCOMPARE(tail.lines("wpp.txt is not a regular file").size(), 1);
    }

    // n pictures: the first n picks are all different, then the walk starts
    // over in the same order.
    void cycle_data()
    {
        QTest::addColumn<int>("n");
        QTest::newRow("one") << 1;
        QTest::newRow("five") << 5;
    }

    void cycle()
    {
        QFETCH(int, n);
        const QStringList names = pictures(n);
        QCOMPARE(names.size(), n);
        SuspendCallback callback;
        QStringList picks;
        // Two full rounds: for n = 5, picks 0 to 4 are the first walk and picks 5 to 9 the second.
        for (int i = 0; i < 2 * n; ++i)
            picks << callback.nextWallpaper();
        // The pool is read after all the picks, which also shows that picking does not reorder it.
        QCOMPARE(picks.mid(0, n), callback.wallpaperPool());
        QCOMPARE(QSet<QString>(picks.begin(), picks.begin() + n).size(), n);
        QCOMPARE(picks.mid(n), picks.mid(0, n));
    }

    // With nothing to walk through, both calls return an empty string. No mode is stored here, so
    // sleepImagePath goes to the pool as well.
    void emptyPool()
    {
        SuspendCallback callback;
        QVERIFY(callback.nextWallpaper().isEmpty());
        QVERIFY(callback.sleepImagePath().isEmpty());
    }

    void mode_data()
    {
        QTest::addColumn<int>("mode");         // INT_MIN: not stored
        QTest::addColumn<QString>("cover");    // content of current_cover.txt, null: none
        QTest::addColumn<QString>("expected"); // "pool" for the first pool picture
        QTest::addColumn<bool>("poolUsed");

        const QString coverFile = "~/covers/book.jpg";
        QTest::newRow("not stored: pool") << INT_MIN << QString() << "pool" << true;
        QTest::newRow("1: pool") << 1 << QString() << "pool" << true;
        QTest::newRow("0: none") << 0 << QString() << "" << false;
        QTest::newRow("-1: none") << -1 << QString() << "" << false;
        QTest::newRow("3: none") << 3 << QString() << "" << false;
        QTest::newRow("2: cover") << 2 << coverFile << coverFile << false;
        // A relative path is taken from the root folder, so it leads to the same file as the row
        // above.
        QTest::newRow("2: relative cover path") << 2 << "covers/book.jpg" << coverFile << false;
        QTest::newRow("2: cover missing") << 2 << "~/covers/gone.jpg"
                                          << "pool" << true;
        QTest::newRow("2: cover is a folder") << 2 << "~/covers"
                                              << "pool" << true;
        QTest::newRow("2: no book") << 2 << QString() << "pool" << true;
    }

    // Each mode's picture, and whether it took one from the pool.
    void mode()
    {
        QFETCH(int, mode);
        QFETCH(QString, cover);
        QFETCH(QString, expected);
        QFETCH(bool, poolUsed);

        QCOMPARE(pictures(3).size(), 3);
        QVERIFY(writeFile(expand("~/covers/book.jpg"), "cover"));
        if (!cover.isNull())
            QVERIFY(writeFile(rootDir() + "/current_cover.txt", expand(cover).toUtf8() + "\n"));
        if (mode != INT_MIN)
            g_pConfig->writeInt("wallpaper", mode);

        SuspendCallback callback;
        // Reading the pool does not move the walk, so index 0 is still the next pick.
        const QStringList pool = callback.wallpaperPool();
        QCOMPARE(callback.sleepImagePath(), expected == "pool" ? pool.at(0) : expand(expected));
        // The next pick tells whether sleepImagePath used up a picture: index 1 if it did, index 0
        // if the cover or no picture was given.
        QCOMPARE(callback.nextWallpaper(), pool.at(poolUsed ? 1 : 0));
    }

    // Mode 2: the cover while it exists, without moving the pool; then the
    // pool from where it stood.
    void coverThenPool()
    {
        QCOMPARE(pictures(3).size(), 3);
        QVERIFY(writeFile(expand("~/covers/book.jpg"), "cover"));
        QVERIFY(writeFile(rootDir() + "/current_cover.txt", "covers/book.jpg\n"));
        g_pConfig->writeInt("wallpaper", 1);
        SuspendCallback callback;
        const QStringList pool = callback.wallpaperPool();
        QCOMPARE(callback.sleepImagePath(), pool.at(0));
        // The same callback is kept, so this also checks that the mode is read again at each call.
        g_pConfig->writeInt("wallpaper", 2);
        QCOMPARE(callback.sleepImagePath(), expand("~/covers/book.jpg"));
        QCOMPARE(callback.sleepImagePath(), expand("~/covers/book.jpg"));
        QVERIFY(QFile::remove(expand("~/covers/book.jpg")));
        // Index 1 and not 3: the two cover calls in between left the walk where the first call had
        // put it.
        QCOMPARE(callback.sleepImagePath(), pool.at(1));
    }

    // The shuffle is seeded with whole seconds: two starts within the same
    // second give the same order.
    void sameSecondSameOrder()
    {
        QCOMPARE(pictures(12).size(), 12);
        for (int attempt = 0; attempt < 5; ++attempt) {
            const qint64 before = QDateTime::currentSecsSinceEpoch();
            SuspendCallback first;
            SuspendCallback second;
            // The clock is read again after both constructions. If it still shows the same second,
            // both seeds were taken within it.
            if (QDateTime::currentSecsSinceEpoch() != before)
                continue; // a second boundary fell in between: try again
            QCOMPARE(first.wallpaperPool(), second.wallpaperPool());
            return;
        }
        QFAIL("no two starts within one second");
    }

    // The order is the one qsrand(seconds) and qrand() give with the
    // defined loop: each index swapped with qrand() % n when that differs.
    void shuffleOrder()
    {
        QCOMPARE(pictures(12).size(), 12);
        QStringList listed;
        // NoSort keeps the order the file system gives. The result of the shuffle depends on the
        // order it starts from, so sorting here would break the comparison.
        for (const QFileInfo& entry :
             QDir(rootDir() + "/sleep").entryInfoList({"*.png", "*.jpg"}, QDir::Files, QDir::NoSort))
            listed << entry.absoluteFilePath();
        for (int attempt = 0; attempt < 5; ++attempt) {
            const qint64 before = QDateTime::currentSecsSinceEpoch();
            SuspendCallback callback;
            if (QDateTime::currentSecsSinceEpoch() != before)
                continue; // a second boundary fell in between: try again
            QStringList expected = listed;
            // qsrand restarts this thread's sequence from the second in which the callback was
            // built, so the loop draws the same numbers again.
            QT_WARNING_PUSH
            QT_WARNING_DISABLE_DEPRECATED
            qsrand(uint(before));
            for (int i = 0; i < expected.size(); ++i) {
                // The divisor is the full size at each step, not the part still to be shuffled:
                // with 12 pictures a draw of 30 gives j = 6. A draw is used up even when j equals
                // i.
                const int j = qrand() % expected.size();
                if (j != i)
                    expected.swapItemsAt(i, j);
            }
            QT_WARNING_POP
            QCOMPARE(callback.wallpaperPool(), expected);
            return;
        }
        QFAIL("no start within one second");
    }
};

LAUNCHER_TEST_MAIN(WallpapersTest)
#include "tst_wallpapers.moc"
