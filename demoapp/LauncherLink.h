#pragma once

// The whole conversation with the launcher, in one small class that can be
// copied into any Qt application. There is no library to link: the launcher
// speaks plain text over two named pipes whose paths it puts into the
// environment of every application it starts.
//
//   QUILLWORKS_FIFO1  we write commands here, one word and a line feed each:
//                     "exit" "suspend" "dfu" "fld" "flt" "fl+" "fl-" "c-" "c+" "n+"
//   QUILLWORKS_FIFO2  the launcher writes "suspend" and "resume" here, one a
//                     line, but only after we sent "n+", and only while we run.

#include <QObject>
#include <QString>

class QSocketNotifier;

class LauncherLink : public QObject
{
    Q_OBJECT
public:
    explicit LauncherLink(QObject* parent = nullptr);
    ~LauncherLink() override;

    QString commandPipe() const { return fifo1_; }
    QString noticePipe() const { return fifo2_; }

    // Writes one command. Never blocks: when no launcher reads the pipe the
    // call fails at once. On failure returns false and says why in *error.
    bool send(const QByteArray& word, QString* error = nullptr);

    // Opens the notice pipe (creating it when missing: the launcher never
    // creates it) and emits notice() for every line from then on. Call it
    // before sending "n+", or the first notices may find nobody listening
    // and be dropped by the launcher.
    bool listen(QString* error = nullptr);

signals:
    void notice(const QString& word);

private slots:
    void readNotices();

private:
    QString fifo1_;
    QString fifo2_;
    int readFd_ = -1;
    int keepOpenFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QByteArray pending_;
};
