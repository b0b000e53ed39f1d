#include "KoboIdentity.h"
#include "DeviceRoot.h"

#include <QFile>
#include <QProcess>

namespace {

// Nickel's helper prints the code name; it is a tiny shell script, so a
// stuck one is killed rather than waited for.
QString codeNameFromScript()
{
    const QString script = DeviceRoot::path("/bin/kobo_config.sh");
    if (!QFile::exists(script))
        return QString();
    QProcess p;
    p.setProgram(script);
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(QIODevice::ReadOnly);
    if (!p.waitForStarted(2000))
        return QString();
    if (!p.waitForFinished(2000)) {
        p.kill();
        p.waitForFinished(1000);
        return QString();
    }
    const QByteArray out = p.readAllStandardOutput();
    return QString::fromLatin1(out.left(out.indexOf('\n'))).trimmed();
}

} // namespace

KoboIdentity KoboIdentity::parseVersionLine(const QString& line)
{
    KoboIdentity identity;
    identity.rawLine = line.trimmed();
    const QString& raw = identity.rawLine;
    if (raw.size() >= 3) {
        const QString tail = raw.right(3);
        bool allDigits = true;
        for (const QChar c : tail)
            allDigits = allDigits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (allDigits)
            identity.id = tail.toInt();
    }
    const QStringList fields = raw.split(QLatin1Char(','));
    if (fields.size() >= 3)
        identity.firmware = fields.at(2).trimmed();
    return identity;
}

KoboIdentity KoboIdentity::read()
{
    KoboIdentity identity;
    QFile file(DeviceRoot::path("/mnt/onboard/.kobo/version"));
    if (file.exists()) {
        // A version line is about 80 bytes; a huge or binary file is not one.
        const bool opened = file.open(QIODevice::ReadOnly);
        const QByteArray line = opened ? file.readLine(4096) : QByteArray();
        identity = parseVersionLine(QString::fromLatin1(line));
        identity.versionFileFound = true;
    }
    identity.codeName = qEnvironmentVariable("PRODUCT").trimmed();
    if (identity.codeName.isEmpty())
        identity.codeName = codeNameFromScript();
    return identity;
}
