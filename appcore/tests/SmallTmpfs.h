#pragma once

#include <QString>
#include <QTemporaryDir>

// A tmpfs of a few pages mounted on a temporary folder, to be filled up:
// how the code under test behaves when the disk is full. Mounting needs
// root with the right to mount (a container may withhold it); a test
// without it skips (CI runs as root on a machine of its own).
class SmallTmpfs
{
public:
    explicit SmallTmpfs(int pages);
    ~SmallTmpfs();

    // Empty when mounted; otherwise why not.
    QString error() const { return error_; }
    // Not mounted for want of the right to, rather than for a fault.
    bool notAllowed() const { return notAllowed_; }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

    // Fills the file system with a file of its own, then gives back pages
    // so that exactly that many are free; false when it cannot.
    bool fillLeaving(int pages);
    // Gives the filler's pages back.
    void unfill();
    qint64 freePages() const;

private:
    QTemporaryDir dir_;
    QString error_;
    bool mounted_ = false;
    bool notAllowed_ = false;
};
