// Where the launcher is put together: which device it runs on, and that the
// choice is logged once.

#include "DeviceSetup.h"
#include "Log.h"
#include "Platform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Runs the device choice on a made-up device root: init() prepares folder, environment and log,
// choice() lets Platform call the maker, and cleanup() undoes the environment for the next row.
class TestDeviceSetup : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // Replacing the pointer deletes the previous row's folder, so its version file cannot
        // decide this row.
        device_.reset(new QTemporaryDir);
        QVERIFY(device_->isValid());
        qputenv("QUILLWORKS_DEVICE_ROOT", QFile::encodeName(device_->path()));
        qputenv("PRODUCT", "nova");
        // A value from the caller's shell would otherwise force the device in the rows that leave
        // it unset.
        qunsetenv("QUILLWORKS_DEVICE");
        g_pLog = new Log(device_->filePath("test.log"));
    }

    // Runs after failed rows too. The log goes first, while its folder still exists.
    void cleanup()
    {
        delete g_pLog;
        g_pLog = nullptr;
        qunsetenv("QUILLWORKS_DEVICE_ROOT");
        qunsetenv("QUILLWORKS_DEVICE");
        qunsetenv("PRODUCT");
    }

    void choice_data()
    {
        QTest::addColumn<QByteArray>("device"); // "-": unset
        QTest::addColumn<bool>("versionFile");
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("logged");

        QTest::newRow("version file") << QByteArray("-") << true << "kobo" << "Device backend: kobo (found ";
        QTest::newRow("no version file") << QByteArray("-") << false << "simulated"
                                         << "Device backend: simulated (no ";
        QTest::newRow("forced kobo") << QByteArray("kobo") << false << "kobo"
                                     << "Device backend: kobo (QUILLWORKS_DEVICE=kobo)";
        QTest::newRow("forced simulated") << QByteArray("simulated") << true << "simulated"
                                          << "Device backend: simulated (QUILLWORKS_DEVICE=simulated)";
        // An unknown value does not force anything: with the version file present, "kindle" still
        // ends up as kobo.
        QTest::newRow("bad value") << QByteArray("kindle") << true << "kobo" << "QUILLWORKS_DEVICE=kindle is neither";
    }

    // The maker handed to Platform runs once, at the first use.
    void choice()
    {
        QFETCH(QByteArray, device);
        QFETCH(bool, versionFile);
        QFETCH(QString, backend);
        QFETCH(QString, logged);
        if (device != "-")
            qputenv("QUILLWORKS_DEVICE", device);
        if (versionFile) {
            QVERIFY(QDir().mkpath(device_->filePath("mnt/onboard/.kobo")));
            QFile f(device_->filePath("mnt/onboard/.kobo/version"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("N1,4.1.15,4.38.21908,4.1.15,4.1.15,00000000-0000-0000-0000-000000000376");
        }
        Platform::setMaker(&DeviceSetup::makePlatform);
        QCOMPARE(QString::fromLatin1(Platform::get()->backendName()), backend);
        // A second use of the platform, so that the count below would catch a choice logged again.
        Platform::get()->getBatteryLevel();
        // The next row makes a fresh choice.
        const QString text = logText();
        QVERIFY2(text.contains(logged), qPrintable(text));
        QCOMPARE(text.count("Device backend:"), 1);
        // Comes after the checks; a platform left standing would carry this row's backend into the
        // next.
        delete Platform::get();
    }

private:
    // Reads the file while the log is still open. An unreadable file gives empty text, which fails
    // the search for the expected line.
    QString logText() const
    {
        QFile f(device_->filePath("test.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QScopedPointer<QTemporaryDir> device_;
};

// Needs no window, hence the plain QCoreApplication; init() supplies the log itself.
QTEST_GUILESS_MAIN(TestDeviceSetup)
#include "tst_devicesetup.moc"
