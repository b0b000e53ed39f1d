#pragma once

#include "AppCoreGlobal.h"
#include <QString>
#include <QThread>

#include <atomic>

// Reads a named pipe on its own thread, from construction to destruction,
// and emits sigPipeMsg once per line, without the line end. Blocks in the
// kernel while idle; writers may come and go. Creates the pipe (mode 0600)
// when the path does not exist; does nothing for an empty path or a folder
// that does not exist.
//
// The reader follows the path, not the pipe it first opened: when the pipe
// is removed and another one made at the path, the new one is read from then
// on (the folder is watched, no polling). Anything but a pipe at the path
// (also at construction) is logged and left alone, and the reader waits for
// a pipe to appear there.
//
// Framing: only "\n" ends a line (a "\r" before it stays in the message);
// bytes are read as UTF-8. When the last writer closes the pipe, a line it
// left without "\n" is taken as it is, so `printf cmd > pipe` works. Lines
// over 4096 bytes are dropped with a log line. The destructor returns
// promptly in every case.
class APPCORE_EXPORT PipeThread : public QThread
{
    Q_OBJECT
public:
    explicit PipeThread(const QString& path);
    ~PipeThread() override;

    QString path() const { return path_; }
    // True while a pipe at the path is open and read.
    bool isListening() const { return listening_; }
    // Stops reading without waiting: the thread ends on its own and lets go
    // of the pipe and the folder watch itself. Letting go of a watch waits in
    // the kernel for a while (milliseconds); begun early, that wait passes
    // while the caller does other work, and the destructor has less left to
    // wait for. Lines read before the thread sees the request may still be
    // emitted; nothing is read after it.
    void stop();

    static constexpr int kMaxLineLength = 4096;

signals:
    void sigPipeMsg(QString msg);

protected:
    void run() override;

private:
    Q_DISABLE_COPY(PipeThread)
    class Reader;
    friend class Reader;

    QString path_;
    QByteArray name_;
    int fd_;      // the first read end, handed to the thread
    int watchFd_; // inotify on the pipe's folder
    int stopFd_[2];
    std::atomic<bool> listening_;
};
