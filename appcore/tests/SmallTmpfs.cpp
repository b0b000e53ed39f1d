/*
 * Mounts a tmpfs sized in pages on a temporary folder, then uses up its room with a filler file
 * until a chosen number of pages is free. The constructor stops at the first obstacle and keeps
 * the reason in error_; mounted_ is set only once mount() has succeeded, so the destructor
 * unmounts nothing it did not mount. The members share dir_, which is still there when the
 * destructor's body unmounts.
 */
#include "SmallTmpfs.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

const char* const kFiller = ".filler";

} // namespace

SmallTmpfs::SmallTmpfs(int pages)
{
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return;
    }
    if (::geteuid() != 0) {
        error_ = QStringLiteral("mounting a tmpfs needs root");
        notAllowed_ = true;
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(qint64(pages) * ::getpagesize()) + ",mode=0755";
    if (::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData()) != 0) {
        notAllowed_ = errno == EPERM;
        error_ = QStringLiteral("cannot mount a tmpfs: ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    mounted_ = true;
}

SmallTmpfs::~SmallTmpfs()
{
    // Detached: a file still open on it (the code under test's) does not
    // keep the mount.
    if (mounted_)
        ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
}

qint64 SmallTmpfs::freePages() const
{
    struct statvfs st;
    if (::statvfs(QFile::encodeName(dir_.path()).constData(), &st) != 0)
        return -1;
    return qint64(st.f_bavail) * qint64(st.f_bsize) / ::getpagesize();
}

bool SmallTmpfs::fillLeaving(int pages)
{
    const QByteArray name = QFile::encodeName(dir_.filePath(QLatin1String(kFiller)));
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray page(::getpagesize(), 'f');
    // Writes a page at a time until write() gives no more; only ENOSPC counts as full, another
    // error makes the result false.
    while (::write(fd, page.constData(), size_t(page.size())) > 0) {
    }
    const bool full = errno == ENOSPC;
    struct stat st;
    // A filler of 31 pages with 5 asked for is cut to 26. One shorter than asked is cut to
    // nothing, and the final count decides.
    bool ok = full && ::fstat(fd, &st) == 0
              && ::ftruncate(fd, qMax<off_t>(0, st.st_size - off_t(pages) * page.size())) == 0;
    ::close(fd);
    return ok && freePages() == pages;
}

void SmallTmpfs::unfill()
{
    ::unlink(QFile::encodeName(dir_.filePath(QLatin1String(kFiller))).constData());
}
