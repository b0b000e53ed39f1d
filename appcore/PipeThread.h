#pragma once

#include "AppCoreGlobal.h"
#include <QString>
#include <QThread>

#include <atomic>

// Reads a named pipe on its own thread, from construction to destruction,
// and emits sigPipeMsg once per line, without the line end. Blocks in the
// kernel while idle; writers may come and go. Creates the pipe (mode 0600)
// when the path does not exist; refuses, with a log line, a path that is not
// a pipe; does nothing for an empty path. Lines over 4096 bytes are dropped
// with a log line, and so is an unfinished line left by a writer that went
// away. Bytes are read as UTF-8; only "\n" ends a line (a "\r" before it
// stays in the message). The destructor returns promptly in every case.
class APPCORE_EXPORT PipeThread : public QThread
{
    Q_OBJECT
public:
    explicit PipeThread(const QString& path);
    ~PipeThread() override;

    QString path() const { return path_; }
    // True while the pipe is open and read.
    bool isListening() const { return listening_; }

    static constexpr int kMaxLineLength = 4096;

signals:
    void sigPipeMsg(QString msg);

protected:
    void run() override;

private:
    Q_DISABLE_COPY(PipeThread)
    bool openPipe();
    void readLoop(int& fd);

    QString path_;
    QByteArray name_;
    int fd_; // handed to the thread, which reopens and closes it
    int stopFd_[2];
    std::atomic<bool> listening_;
};
