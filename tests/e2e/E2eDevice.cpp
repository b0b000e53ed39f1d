/*
 * Runs the launcher on an X server and a root folder of its own, and lets a test drive it and look
 * at the result. startScreen() has to come first, because it finds the display name that
 * environment() hands to the launcher and to the tools. startLauncher() then watches the log and
 * the window list until keys can be sent. Input goes in through xdotool and launcherctl; results
 * are read back from the log, the settings file, the windows and screenshots. Checks on slow
 * changes go through waitUntil(), which also keeps Qt's event loop running.
 */
#include "E2eDevice.h"
#include "OrphanReaper.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTextStream>

#ifdef E2E_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace {

// True only for a normal end with exit code 0. The outputs are also filled when the tool ends with
// an error, but stay untouched when it does not start or runs out of time.
bool runTool(const QString& program, const QStringList& args, const QProcessEnvironment& env, QByteArray* out = nullptr,
             QByteArray* err = nullptr, int* code = nullptr)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(E2eDevice::kWait)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    if (err)
        *err = p.readAllStandardError();
    if (code)
        *code = p.exitCode();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

E2eDevice::E2eDevice()
{
    // What the launcher leaves when it is killed comes to this test.
    OrphanReaper::adopt();
    // A subfolder, so the X server's log, the launcher's captured output and the screenshot lie
    // outside the launcher's root.
    root_ = tmp_.path() + "/root";
    QDir().mkpath(root_);
}

E2eDevice::~E2eDevice()
{
    if (launcher_.state() != QProcess::NotRunning) {
        launcher_.kill();
        launcher_.waitForFinished(kWait);
    }
    if (xserver_.state() != QProcess::NotRunning) {
        // SIGTERM first: it lets Xvfb remove its lock file and socket, which a kill would leave
        // behind.
        xserver_.terminate();
        if (!xserver_.waitForFinished(kWait)) {
            xserver_.kill();
            xserver_.waitForFinished(kWait);
        }
    }
    // Comes last, since children of the launcher are orphaned only once it has ended.
    OrphanReaper::endAll();
}

QStringList E2eDevice::missingTools()
{
    QStringList missing;
    for (const char* tool : {"Xvfb", "xdotool", "import"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            missing << tool;
    return missing;
}

bool E2eDevice::startScreen(QString* why)
{
    // -displayfd: the server takes the first free display number and
    // writes it to us once it accepts connections; parallel tests and a
    // running desktop never collide.
    xserver_.setProcessChannelMode(QProcess::SeparateChannels);
    xserver_.setStandardErrorFile(tmp_.path() + "/xvfb.log");
    // -noreset keeps the server's state when its last client leaves. Otherwise the key mapping
    // made by mapLightButton() would be lost when that connection closes.
    xserver_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "600x800x24", "-nolisten", "tcp", "-noreset"});
    if (!xserver_.waitForStarted(kWait)) {
        *why = "Xvfb did not start: " + xserver_.errorString();
        return false;
    }
    QByteArray number;
    QElapsedTimer timer;
    timer.start();
    // The number may arrive in pieces, and only the line feed tells that it is whole: "1" followed
    // by "2\n" is display 12, not 1.
    while (!number.contains('\n') && timer.elapsed() < kWait) {
        if (xserver_.waitForReadyRead(1000))
            number += xserver_.readAllStandardOutput();
        // A server that has ended will send no number, so the rest of the time is not waited out.
        if (xserver_.state() == QProcess::NotRunning)
            break;
    }
    if (!number.contains('\n')) {
        *why = "Xvfb gave no display number";
        return false;
    }
    display_ = ':' + QString::fromLatin1(number.trimmed());
    mapLightButton();
    return true;
}

void E2eDevice::mapLightButton()
{
#ifdef E2E_HAVE_X11
    // A PC keyboard has no light button, and xdotool would map its name
    // for a moment only: the launcher may read the key after the mapping is
    // gone. A spare key code carries it for the life of the screen.
    Display* dpy = XOpenDisplay(display_.toLatin1().constData());
    if (!dpy)
        return;
    int minCode = 0, maxCode = 0, perCode = 0;
    XDisplayKeycodes(dpy, &minCode, &maxCode);
    // One flat array with perCode symbols for each key code, starting at minCode. With minCode 8
    // and perCode 7, the symbols of code 10 start at index 14.
    KeySym* map = XGetKeyboardMapping(dpy, KeyCode(minCode), maxCode - minCode + 1, &perCode);
    for (int code = maxCode; map && code >= minCode; --code) {
        bool spare = true;
        // A code is spare only when all its symbols are empty; one used just with Shift is left
        // alone.
        for (int i = 0; i < perCode; ++i)
            spare = spare && map[(code - minCode) * perCode + i] == NoSymbol;
        if (spare) {
            KeySym light = 0x1008FF3B; // XF86BrightnessAdjust, the launcher's light button
            XChangeKeyboardMapping(dpy, code, 1, &light, 1);
            break;
        }
    }
    if (map)
        XFree(map);
    // Xlib buffers requests. This waits until the server has handled the change, so the mapping is
    // in force before the launcher starts.
    XSync(dpy, False);
    XCloseDisplay(dpy);
#endif
}

QProcessEnvironment E2eDevice::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Keeps programs started from here off the Wayland session of a developer's desktop.
    env.remove("WAYLAND_DISPLAY");
    env.insert("DISPLAY", display_);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QUILLWORKS_ROOT", root_);
    env.insert("QUILLWORKS_FIFO1", commandPipe());
    env.insert("QUILLWORKS_FIFO2", noticePipe());
    // Inserted last, so a value from setEnvironment() wins over the ones above.
    for (const QString& name : extraEnv_.keys())
        env.insert(name, extraEnv_.value(name));
    return env;
}

qint64 E2eDevice::focusedWindowPid()
{
    QByteArray out;
    if (!runTool("xdotool", {"getwindowfocus", "getwindowpid"}, environment(), &out))
        return 0;
    return out.trimmed().toLongLong();
}

bool E2eDevice::startLauncher(QString* why)
{
    // The log may still hold the line of an earlier start. With one there already, the new
    // launcher counts as up only when a second appears.
    const int before = count("Kobo version:");
    launcher_.setProcessEnvironment(environment());
    launcher_.setProcessChannelMode(QProcess::MergedChannels);
    launcher_.setStandardOutputFile(tmp_.path() + "/launcher-output.txt", QIODevice::Append);
    launcher_.start(LAUNCHER_PATH, QStringList());
    if (!launcher_.waitForStarted(kWait)) {
        *why = "launcher did not start: " + launcher_.errorString();
        return false;
    }
    // Up when it has logged its start and its window is on the screen:
    // keys sent before then would be lost.
    const bool up = waitUntil([&] {
        // A launcher that has ended also stops the wait, so a crash at start fails early. That is
        // why the state is looked at again below.
        return launcher_.state() == QProcess::NotRunning || (count("Kobo version:") > before && mainWindowShown());
    });
    if (!up || launcher_.state() == QProcess::NotRunning) {
        *why = "launcher did not come up";
        return false;
    }
    return true;
}

bool E2eDevice::mainWindowShown()
{
    int code = 0;
    // xdotool takes the name as a regular expression; without ^ and $ a longer title containing
    // "Launcher" would match too.
    runTool("xdotool",
            {"search", "--onlyvisible", "--pid", QString::number(launcher_.processId()), "--name", "^Launcher$"},
            environment(), nullptr, nullptr, &code);
    return code == 0;
}

int E2eDevice::waitForLauncherExit(int timeoutMs)
{
    // waitForFinished() returns false for a process that has already ended, so the state is
    // checked first and its exit code is still returned.
    if (launcher_.state() != QProcess::NotRunning && !launcher_.waitForFinished(timeoutMs))
        return -1;
    return launcher_.exitStatus() == QProcess::NormalExit ? launcher_.exitCode() : -1;
}

bool E2eDevice::launcherRunning() const
{
    return launcher_.state() != QProcess::NotRunning;
}

void E2eDevice::writeFile(const QString& relative, const QByteArray& content, bool executable)
{
    const QString p = path(relative);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(p));
    f.close();
    // setPermissions() replaces the whole set, so the execute bits are added to those the file
    // has.
    if (executable)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

void E2eDevice::writeSettings(const QVariantMap& values)
{
    QSettings s(path("launcher.ini"), QSettings::IniFormat);
    // Keys not named in values keep what the file already holds.
    for (auto it = values.begin(); it != values.end(); ++it)
        s.setValue(it.key(), it.value());
    s.sync();
}

QVariant E2eDevice::setting(const QString& key) const
{
    return QSettings(path("launcher.ini"), QSettings::IniFormat).value(key);
}

QString E2eDevice::log() const
{
    QFile f(path("launcher.log"));
    // Before the first start there may be no log. The empty string makes count() and
    // logLineCount() give 0 then.
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

int E2eDevice::count(const QString& text) const
{
    // Counts occurrences, so a line that holds the text twice adds 2.
    return log().count(text);
}

int E2eDevice::logLineCount() const
{
    return log().count('\n');
}

bool E2eDevice::inOrder(const QStringList& texts, int fromLine) const
{
    const QStringList lines = log().split('\n');
    int line = fromLine;
    for (const QString& text : texts) {
        while (line < lines.size() && !lines.at(line).contains(text))
            ++line;
        if (line >= lines.size()) {
            qWarning("not found in order: %s", qPrintable(text));
            return false;
        }
        // The next text must be in a later line: the single line "A B" does not satisfy A then B,
        // while "A" followed by "B" does.
        ++line;
    }
    return true;
}

bool E2eDevice::xdotool(const QStringList& args)
{
    QByteArray err;
    const bool ok = runTool("xdotool", args, environment(), nullptr, &err);
    if (!ok)
        qWarning("xdotool %s failed: %s", qPrintable(args.join(' ')), err.constData());
    return ok;
}

int E2eDevice::visibleLauncherWindows()
{
    QByteArray out;
    int code = 0;
    // --pid: windows of the launcher process only; exit code 1 means none.
    runTool("xdotool", {"search", "--onlyvisible", "--pid", QString::number(launcher_.processId())}, environment(),
            &out, nullptr, &code);
    // trimmed() drops the last line feed, which would otherwise add an empty entry: "11\n22\n"
    // gives 2.
    return code == 0 ? out.trimmed().split('\n').size() : 0;
}

QString E2eDevice::topWindowName()
{
    QString name;
#ifdef E2E_HAVE_X11
    // Without a window manager every top-level window is a child of the
    // root, and XQueryTree lists the children from the bottom up.
    Display* dpy = XOpenDisplay(display_.toLatin1().constData());
    if (!dpy)
        return name;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) {
        for (int i = int(count) - 1; i >= 0; --i) {
            XWindowAttributes attributes;
            // Unmapped windows are not on the screen and InputOnly windows draw nothing, so
            // neither can be the one a user sees on top.
            if (!XGetWindowAttributes(dpy, children[i], &attributes) || attributes.map_state != IsViewable
                || attributes.c_class != InputOutput)
                continue;
            XTextProperty text;
            if (XGetWMName(dpy, children[i], &text) && text.value) {
                name = QString::fromUtf8(reinterpret_cast<const char*>(text.value));
                XFree(text.value);
            }
            // Stops at the first visible window even if it has no title. The result is then empty,
            // not the name of a window below it.
            break;
        }
        if (children)
            XFree(children);
    }
    XCloseDisplay(dpy);
#endif
    return name;
}

bool E2eDevice::windowShown(const QString& title)
{
    int code = 0;
    // Escaped because a title may hold characters with a meaning in a pattern, such as the
    // brackets in "Books (2)".
    runTool("xdotool", {"search", "--onlyvisible", "--name", "^" + QRegularExpression::escape(title) + "$"},
            environment(), nullptr, nullptr, &code);
    return code == 0;
}

int E2eDevice::launcherctl(const QStringList& args, QByteArray* err)
{
    // Stays -1 when launcherctl does not end in time, as runTool() then leaves it alone.
    int code = -1;
    runTool(LAUNCHERCTL_PATH, args, environment(), nullptr, err, &code);
    return code;
}

QImage E2eDevice::screenshot()
{
    const QString file = tmp_.path() + "/screen.png";
    // With the old picture gone, the file loaded below cannot be one from an earlier call.
    QFile::remove(file);
    QByteArray err;
    if (!runTool("import", {"-display", display_, "-window", "root", file}, environment(), nullptr, &err)) {
        qWarning("import failed: %s", err.constData());
        return QImage();
    }
    return QImage(file);
}

bool E2eDevice::waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // A slow condition may itself use up the time, so it gets one last look before the wait is
        // given up.
        if (timer.elapsed() > timeoutMs)
            return condition();
        // Runs the event loop while waiting. QProcess needs it to notice that a process has ended,
        // which startLauncher() relies on.
        QTest::qWait(50);
    }
    return true;
}

void E2eDevice::dumpLog() const
{
    QStringList lines = log().split('\n');
    qWarning("---- last lines of %s", qPrintable(path("launcher.log")));
    // A log shorter than 60 lines would give a negative start: 12 lines give -48, raised to 0.
    for (int i = qMax(0, lines.size() - 60); i < lines.size(); ++i)
        qWarning("%s", qPrintable(lines.at(i)));
    // What the launcher wrote besides its log: Qt's warnings, a sanitizer's report.
    QFile output(tmp_.path() + "/launcher-output.txt");
    if (!output.open(QIODevice::ReadOnly))
        return;
    const QStringList all = QString::fromUtf8(output.readAll()).split('\n');
    lines.clear();
    for (const QString& line : all)
        if (!line.startsWith("20")) // not a log line (they begin with the year)
            lines << line;
    qWarning("---- the launcher's other output");
    for (int i = qMax(0, lines.size() - 80); i < lines.size(); ++i)
        qWarning("%s", qPrintable(lines.at(i)));
}
