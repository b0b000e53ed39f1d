// Times a command on a named pipe from outside: writes "WORD\n" to FIFO and
// reads the file descriptor EFFECT_FD (the reader's output) until a line
// holding MARKER arrives. Prints one time in nanoseconds per round.
//
//   pipeprobe FIFO EFFECT_FD WORD MARKER ROUNDS
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

long long now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 6)
        return 2;
    const int fifo = ::open(argv[1], O_WRONLY | O_NONBLOCK);
    if (fifo < 0) {
        std::perror(argv[1]);
        return 1;
    }
    const int effect = std::atoi(argv[2]);
    const std::string line = std::string(argv[3]) + "\n";
    const char* marker = argv[4];
    const int rounds = std::atoi(argv[5]);

    std::string pending;
    char buf[4096];
    for (int i = 0; i < rounds; ++i) {
        const long long start = now();
        if (::write(fifo, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return 1;
        bool seen = false;
        while (!seen) {
            const ssize_t n = ::read(effect, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return 1;
            pending.append(buf, static_cast<size_t>(n));
            size_t end;
            while (!seen && (end = pending.find('\n')) != std::string::npos) {
                seen = pending.compare(0, end, marker) == 0 || pending.substr(0, end).find(marker) != std::string::npos;
                pending.erase(0, end + 1);
            }
        }
        std::printf("%lld\n", now() - start);
        // Let the reader settle back into its wait before the next line.
        const timespec pause{0, 5 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return 0;
}
