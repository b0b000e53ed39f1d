#pragma once

// One simulated e-reader for an end-to-end test: a root folder of its own,
// an Xvfb screen of 600 x 800 on a free display number, and the real
// launcher binary started on them as a device starts it.

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <functional>

class E2eDevice
{
public:
    E2eDevice();
    ~E2eDevice();

    // The tools the tests need, or an empty list.
    static QStringList missingTools();

    // Starts the X server; false, with the reason, when it cannot.
    bool startScreen(QString* why);
    // Starts the launcher on the root; false when it does not come up (its
    // "Kobo version" start-up line is waited for).
    bool startLauncher(QString* why);
    // Waits for the launcher to end; its exit code, or -1 for a crash or
    // no end within the time.
    int waitForLauncherExit(int timeoutMs);
    bool launcherRunning() const;
    qint64 launcherPid() const { return launcher_.processId(); }

    QString root() const { return root_; }
    QString path(const QString& relative) const { return root_ + '/' + relative; }
    QString commandPipe() const { return path("launcher.in"); }
    QString noticePipe() const { return path("launcher.out"); }
    QString display() const { return display_; }
    QProcessEnvironment environment() const;
    // A variable for the launcher and every tool started from here.
    void setEnvironment(const QString& name, const QString& value) { extraEnv_.insert(name, value); }
    // The process id of the window that has the keyboard focus, or 0.
    qint64 focusedWindowPid();

    void writeFile(const QString& relative, const QByteArray& content, bool executable = false);
    // Settings written before the start, as a user's earlier run left them.
    void writeSettings(const QVariantMap& values);
    QVariant setting(const QString& key) const;

    // The whole log, and the number of lines holding text.
    QString log() const;
    int count(const QString& text) const;
    // True when each text is found in a line after the line of the one before.
    bool inOrder(const QStringList& texts, int fromLine = 0) const;
    int logLineCount() const;

    // xdotool with the arguments, on this screen; true on success.
    bool xdotool(const QStringList& args);
    // Number of visible windows of the launcher's process.
    int visibleLauncherWindows();
    // The title of the top-most window shown on the screen (X's stacking
    // order), or an empty string.
    QString topWindowName();
    // True once a visible window with this exact title is on the screen.
    bool windowShown(const QString& title);
    // launcherctl with the arguments and this device's pipes; its exit code.
    int launcherctl(const QStringList& args, QByteArray* err = nullptr);
    // The whole screen now, or a null image.
    QImage screenshot();

    // Polls condition until it holds or timeoutMs have passed, by the
    // clock (QTRY_* counts its steps, and a screenshot takes a while).
    static bool waitUntil(const std::function<bool()>& condition, int timeoutMs = kWait);

    // Prints the log's last lines (for a failed test).
    void dumpLog() const;

    static const int kWait = 30000; // generous: the sanitizer build is slow

private:
    void mapLightButton();
    bool mainWindowShown();

    QTemporaryDir tmp_;
    QString root_;
    QString display_;
    QProcess xserver_;
    QProcess launcher_;
    QProcessEnvironment extraEnv_;
};
