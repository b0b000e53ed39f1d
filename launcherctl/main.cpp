// launcherctl: drives a running launcher from a shell, the way an application
// does through the two named pipes.
//
//   launcherctl send WORD   one command into the incoming pipe (QUILLWORKS_FIFO1)
//   launcherctl listen      every notice from the outgoing pipe (QUILLWORKS_FIFO2)
//   launcherctl battery N [charging|discharging]
//                           the simulated device's battery (QUILLWORKS_ROOT)

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FifoWriter.h"
#include "Log.h"
#include "PipeThread.h"

namespace {

// Exit codes, one per way of failing, so scripts can tell them apart.
enum ExitCode {
    kOk = 0,
    kFailed = 1,   // any other failure (the write itself, creating the pipe)
    kUsage = 2,    // bad command line
    kNoPath = 3,   // neither --fifo nor the environment names a pipe
    kMissing = 4,  // the path does not exist (send)
    kNotAPipe = 5, // the path exists but is no named pipe
    kNoReader = 6  // nobody reads the pipe: no launcher (send)
};

// Decides only whether send prints a warning; a word not listed here is written all the same. The
// help text below names the same commands, so the two have to be changed together.
const char* const kCommands[] = {"exit", "suspend", "dfu", "fld", "flt", "fl+", "fl-", "c-", "c+", "n+"};

// Repeats the numbers of ExitCode and the default of battery as plain text, so a change to either
// has to be made here too.
const char* const kUsageText = "Usage: launcherctl [--fifo PATH] [-v] send WORD\n"
                               "       launcherctl [--fifo PATH] [-v] listen\n"
                               "       launcherctl battery PERCENT [charging|discharging]\n"
                               "       launcherctl --help\n"
                               "\n"
                               "Talks to a running launcher through its named pipes, as an application does.\n"
                               "\n"
                               "  send WORD   write WORD as one command into the launcher's incoming pipe\n"
                               "              (QUILLWORKS_FIFO1). The launcher knows:\n"
                               "                exit     end the launcher\n"
                               "                suspend  put the device to sleep\n"
                               "                dfu      turn full display updates off\n"
                               "                fld      open the front light dialog\n"
                               "                flt      toggle the front light\n"
                               "                fl+ fl-  front light one level up / down\n"
                               "                c-  c+   the launcher lets go of / takes back touch and keys\n"
                               "                n+       send notices to the running application\n"
                               "              Other words are sent too (with a warning); the launcher ignores them.\n"
                               "  listen      print every notice the launcher writes to its outgoing pipe\n"
                               "              (QUILLWORKS_FIFO2), one a line, until Ctrl+C or SIGTERM.\n"
                               "              The launcher sends \"suspend\" and \"resume\", and only while an\n"
                               "              application it started runs and has sent \"n+\". The pipe is\n"
                               "              created when missing.\n"
                               "  battery PERCENT [charging|discharging]\n"
                               "              set the simulated device's battery (on a PC): writes the file\n"
                               "              simulated-battery in the launcher's root folder\n"
                               "              (QUILLWORKS_ROOT), which the launcher reads once a second.\n"
                               "              Without a word: discharging. No effect on a real device.\n"
                               "\n"
                               "Options:\n"
                               "  --fifo PATH  use this pipe instead of the environment variable\n"
                               "  -v           also print the support library's own log lines\n"
                               "  -h, --help   this text\n"
                               "\n"
                               "Exit codes: 0 done, 1 failed, 2 bad command line, 3 no pipe path given,\n"
                               "4 no such pipe, 5 not a named pipe, 6 no reader (is the launcher running?).\n";

// fmt goes to fprintf as a format with one string argument: it may hold one %s or none, and a
// literal percent sign must be doubled. Without %s the extra argument is ignored. Returning kUsage
// lets callers report and leave in one statement.
int usageError(const char* fmt, const char* arg = "")
{
    std::fprintf(stderr, "launcherctl: ");
    std::fprintf(stderr, fmt, arg);
    std::fprintf(stderr, "\nTry 'launcherctl --help'.\n");
    return kUsage;
}

// Compares whole words and minds case, so "FL+" or "fl" counts as unknown.
bool isKnownCommand(const QByteArray& word)
{
    for (const char* c : kCommands)
        if (word == c)
            return true;
    return false;
}

int send(const QString& path, const QByteArray& word)
{
    // Checked before anything else, so a refused word causes neither a warning nor a write.
    if (word.contains('\n'))
        return usageError("a command cannot hold a line feed: it would arrive as two commands");
    if (!isKnownCommand(word))
        std::fprintf(stderr,
                     "launcherctl: warning: \"%s\" is no launcher command; sent anyway, the launcher "
                     "will ignore it\n",
                     word.constData());

    // The path in the file system's own encoding, used here for the messages; writeFifoCommand
    // gets the QString.
    const QByteArray name = QFile::encodeName(path);
    // Each result but Failed returns its own exit code inside the switch. Failed leaves it for the
    // general message at the end.
    switch (writeFifoCommand(path, word.constData())) {
    case FifoWriteResult::Ok: return kOk;
    // Reached when the variable is unset and no --fifo was given, and also for an explicitly empty
    // path.
    case FifoWriteResult::EmptyPath:
        std::fprintf(stderr, "launcherctl: no pipe: set QUILLWORKS_FIFO1 or give --fifo PATH\n");
        return kNoPath;
    case FifoWriteResult::Missing:
        std::fprintf(stderr, "launcherctl: %s: no such pipe (the launcher creates it when it starts)\n",
                     name.constData());
        return kMissing;
    case FifoWriteResult::NotAFifo:
        std::fprintf(stderr, "launcherctl: %s: not a named pipe\n", name.constData());
        return kNotAPipe;
    case FifoWriteResult::NoReader:
        std::fprintf(stderr, "launcherctl: %s: nobody reads this pipe; is the launcher running?\n", name.constData());
        return kNoReader;
    case FifoWriteResult::Failed: break;
    }
    std::fprintf(stderr, "launcherctl: %s: \"%s\" could not be written\n", name.constData(), word.constData());
    return kFailed;
}

// Gets the words after "battery": the percentage first, then perhaps the state. The result is one
// line in the file, so "battery 40" writes "40 discharging".
int battery(const QList<QByteArray>& args)
{
    bool ok = false;
    // value(0) gives an empty array when there is no word, and toInt then clears ok. It does the
    // same for "50%", as the whole word must be a number.
    const int level = args.value(0).toInt(&ok);
    if (!ok || level < 0 || level > 100)
        return usageError("battery takes a PERCENT from 0 to 100");
    const QByteArray state = args.value(1, "discharging");
    if (state != "charging" && state != "discharging")
        return usageError("say charging or discharging, not %s", state.constData());
    // This action uses no pipe, so a --fifo option has no effect on it. A missing root folder
    // still gives the same exit code as a missing pipe path.
    const QString root = QFile::decodeName(qgetenv("QUILLWORKS_ROOT"));
    if (root.isEmpty()) {
        std::fprintf(stderr, "launcherctl: no root folder: set QUILLWORKS_ROOT\n");
        return kNoPath;
    }
    // Whole or not at all: the launcher may read it at any moment.
    QSaveFile file(root + QStringLiteral("/simulated-battery"));
    // QSaveFile writes to a temporary file, and commit puts it in the place of the old one. If a
    // step fails, the later ones are skipped and the previous battery file stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(level) + ' ' + state + '\n') < 0
        || !file.commit()) {
        std::fprintf(stderr, "launcherctl: %s: %s\n", QFile::encodeName(file.fileName()).constData(),
                     file.errorString().toLocal8Bit().constData());
        return kFailed;
    }
    return kOk;
}

// SIGINT and SIGTERM end listen through the event loop, so the reader
// thread is stopped and joined rather than killed mid-read.
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    // The signal may interrupt code that is just about to look at errno, and write can change it.
    const int saved = errno;
    // The value does not matter: a readable pipe is all the notifier waits for. write is among the
    // few calls allowed in a signal handler, which is why the handler does not call quit itself.
    const char c = 1;
    (void)::write(g_signalPipe[1], &c, 1);
    errno = saved;
}

// Checks or creates the pipe, prepares the way out through signals, then opens the reader and runs
// the event loop until something calls quit. Notices go to standard output and everything else to
// standard error, so the output can be piped on.
int listen(const QString& path)
{
    if (path.isEmpty()) {
        std::fprintf(stderr, "launcherctl: no pipe: set QUILLWORKS_FIFO2 or give --fifo PATH\n");
        return kNoPath;
    }
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    // stat follows symbolic links, so a link to a named pipe is accepted as well.
    if (::stat(name.constData(), &st) == 0) {
        if (!S_ISFIFO(st.st_mode)) {
            std::fprintf(stderr, "launcherctl: %s: not a named pipe\n", name.constData());
            return kNotAPipe;
        }
    } else if (errno == ENOENT) {
        // The launcher never creates its outgoing pipe: its reader does.
        if (::mkfifo(name.constData(), 0600) != 0) {
            std::fprintf(stderr, "launcherctl: %s: cannot create the pipe: %s\n", name.constData(),
                         std::strerror(errno));
            return kFailed;
        }
        std::fprintf(stderr, "launcherctl: created the pipe %s\n", name.constData());
    } else {
        // stat failed for another reason than a missing path, for example a folder that may not be
        // searched. Creating a pipe would not help there.
        std::fprintf(stderr, "launcherctl: %s: %s\n", name.constData(), std::strerror(errno));
        return kFailed;
    }

    // Must come before the handlers are installed, since they write to its second end. O_NONBLOCK
    // keeps the handler from getting stuck if the pipe is ever full.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::fprintf(stderr, "launcherctl: %s\n", std::strerror(errno));
        return kFailed;
    }
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    // The byte stays in the pipe until the event loop looks at it, so a signal that arrives before
    // exec is not lost: the loop then ends soon after it starts.
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, qApp, &QCoreApplication::quit);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    // A closed standard output (| head) ends listening, it does not kill us.
    ::signal(SIGPIPE, SIG_IGN);

    int result = kOk;
    {
        // Lives in a block of its own, so it is destroyed after the event loop has ended and
        // before the signal pipe is closed.
        PipeThread reader(path);
        if (!reader.isListening()) {
            std::fprintf(stderr, "launcherctl: %s: cannot read the pipe\n", name.constData());
            return kFailed;
        }
        // With qApp as the context object the lambda runs in the main thread, whichever thread
        // emits the signal.
        QObject::connect(&reader, &PipeThread::sigPipeMsg, qApp, [](const QString& msg) {
            const QByteArray line = msg.toLocal8Bit() + '\n';
            // Standard output is buffered in blocks when it goes to a file or pipe, so without the
            // flush a notice could stay unseen for a long time. As SIGPIPE is ignored, a reader
            // that has gone shows up here as a failed write or flush.
            if (std::fwrite(line.constData(), 1, size_t(line.size()), stdout) != size_t(line.size())
                || std::fflush(stdout) != 0)
                QCoreApplication::quit();
        });
        // The pipe is open for reading from here on: the launcher's notices
        // are not lost. Scripts may wait for this line.
        std::fprintf(stderr, "launcherctl: listening on %s (Ctrl+C to stop)\n", name.constData());
        std::fflush(stderr);
        // Returns after SIGINT, SIGTERM or a failed output. All of these count as a normal end,
        // with exit code 0.
        QCoreApplication::exec();
    }
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    return result;
}

} // namespace

// Sorts the arguments into options and words, then hands the words to send, listen or battery,
// whose result becomes the exit code. Options may stand before or after the action. The
// application object is needed by listen, which uses its event loop.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);

    QString fifo;
    // Keeps an empty path given with --fifo apart from no option at all: the environment is
    // consulted only in the second case.
    bool fifoGiven = false;
    bool verbose = false;
    QList<QByteArray> words;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        // Ends the program at once, whatever words were collected before, but an error in an
        // earlier argument is reported first.
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsageText, stdout);
            return kOk;
        } else if (arg == "--fifo") {
            if (i + 1 >= argc)
                return usageError("--fifo needs a PATH");
            // Takes the next argument as it is, so a path that starts with a dash is accepted
            // here.
            fifo = QFile::decodeName(argv[++i]);
            fifoGiven = true;
        } else if (arg.startsWith("--fifo=")) {
            // "--fifo=" is 7 characters long, so "--fifo=/tmp/p" leaves "/tmp/p".
            fifo = QFile::decodeName(arg.mid(7));
            fifoGiven = true;
        } else if (arg == "-v" || arg == "--verbose") {
            verbose = true;
        } else if (arg == "--") {
            // Moves the outer loop's own index to the end, so nothing after "--" is read as an
            // option: "send -- -h" sends "-h".
            for (++i; i < argc; ++i)
                words.append(QByteArray(argv[i]));
        } else if (arg.startsWith('-') && words.isEmpty()) {
            // Applies only before the first word. Later an unknown argument with a dash is a word,
            // so "battery -5" gets the message about the range and "send -x" sends "-x".
            return usageError("unknown option %s", argv[i]);
        } else {
            words.append(arg);
        }
    }
    if (words.isEmpty())
        return usageError("say send WORD, listen or battery PERCENT");

    // The support library logs through g_pLog; here its lines only add to
    // ours, so they are shown on request only (-v), on stderr.
    Log log{QString()};
    log.level = log.auxLevel = verbose ? 2 : 0;
    // Set before any action runs, because the library logs through this pointer.
    g_pLog = &log;

    int result = kUsage;
    const QByteArray& verb = words.first();
    if (verb == "send") {
        // The action and one word. A command with blanks in it has to be quoted in the shell to
        // arrive as one.
        if (words.size() != 2)
            result = usageError("send takes one WORD");
        else
            result = send(fifoGiven ? fifo : QFile::decodeName(qgetenv("QUILLWORKS_FIFO1")), words.at(1));
    } else if (verb == "listen") {
        if (words.size() != 1)
            result = usageError("listen takes no argument");
        else
            result = listen(fifoGiven ? fifo : QFile::decodeName(qgetenv("QUILLWORKS_FIFO2")));
    } else if (verb == "battery") {
        if (words.size() < 2 || words.size() > 3)
            result = usageError("battery takes a PERCENT and perhaps charging or discharging");
        else
            result = battery(words.mid(1));
    } else {
        result = usageError("unknown action %s: say send WORD, listen or battery", verb.constData());
    }
    // The log is a local object, so the global pointer is cleared before it goes out of scope.
    g_pLog = nullptr;
    return result;
}
