#include "KoboIdentity.h"
#include "DeviceRoot.h"

#include <QFile>
#include <QProcess>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A version line is about 90 bytes; more than this is not one.
const int kMaxVersionLine = 256;

// The first line of a regular file, at most maxBytes of it. Opened without
// blocking and checked on the descriptor: a FIFO or a device in the file's
// place is never waited on. False when path is no readable regular file.
bool readFirstLine(const QString& path, int maxBytes, QByteArray* line)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    QByteArray data(maxBytes, Qt::Uninitialized);
    int got = 0;
    while (got < maxBytes) {
        const ssize_t n = ::read(fd, data.data() + got, size_t(maxBytes - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        const bool newline = std::memchr(data.constData() + got, '\n', size_t(n)) != nullptr;
        got += int(n);
        if (newline)
            break;
    }
    ::close(fd);
    data.truncate(got);
    const int end = data.indexOf('\n');
    *line = end >= 0 ? data.left(end) : data;
    return true;
}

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
    QByteArray line;
    if (readFirstLine(DeviceRoot::path("/mnt/onboard/.kobo/version"), kMaxVersionLine, &line)) {
        identity = parseVersionLine(QString::fromLatin1(line));
        identity.versionFileFound = true;
    }
    identity.codeName = qEnvironmentVariable("PRODUCT").trimmed();
    if (identity.codeName.isEmpty())
        identity.codeName = codeNameFromScript();
    return identity;
}
