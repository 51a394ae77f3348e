// The start-up benchmark's launcher: starts a program, follows its standard
// error line by line and takes the time from just before the start to the
// line that says it is ready, then ends it and takes its peak resident size.
//   vxp_bench_startup probe <program> [args...]
//       ready when the main window has listed its first real probe: the
//       line "<< Device connected()" that closes the arrival of a probe
//       other than the placeholder "None" (the program's own debug lines);
//   vxp_bench_startup line <text> <program> [args...]
//       ready at the first line that holds the text.
// Prints "ready_ms", "window_created_ms" (when the program says so) and
// "peak_rss_kb" lines for bench/run-startup. No Qt: the launcher's own start
// is not measured, and its reading costs nothing that the measure could see.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const int TimeoutMs = 120000;

double nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// Follows the program's arrival lines until a real probe is listed.
struct ProbeListed
{
    bool realArrival = false;
    bool operator()(const std::string& line)
    {
        const std::string arrival = ">> Device connected(): ";
        const size_t at = line.find(arrival);
        if (at != std::string::npos) {
            realArrival = line.compare(at + arrival.size(), 5, "None ") != 0;
            return false;
        }
        return realArrival && line.find("<< Device connected()") != std::string::npos;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || (std::strcmp(argv[1], "line") == 0 && argc < 4)) {
        std::fprintf(stderr, "usage: %s probe <program> [args...] | line <text> <program> [args...]\n", argv[0]);
        return 1;
    }
    const bool byProbe = std::strcmp(argv[1], "probe") == 0;
    const std::string text = byProbe ? std::string() : argv[2];
    char** program = argv + (byProbe ? 2 : 3);

    int pipefd[2];
    if (pipe(pipefd) != 0)
        return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    posix_spawn_file_actions_addclose(&actions, pipefd[1]);

    const double start = nowMs();
    pid_t pid = 0;
    if (posix_spawn(&pid, program[0], &actions, nullptr, program, environ) != 0) {
        std::fprintf(stderr, "bench_startup: cannot start %s: %s\n", program[0], std::strerror(errno));
        return 1;
    }
    close(pipefd[1]);

    ProbeListed probeListed;
    std::string pending;
    double ready = -1;
    double created = -1;
    char buf[65536];
    while (ready < 0) {
        const double left = TimeoutMs - (nowMs() - start);
        if (left <= 0)
            break;
        pollfd p{pipefd[0], POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0)
            break;
        const ssize_t n = read(pipefd[0], buf, sizeof buf);
        if (n <= 0)
            break;
        const double at = nowMs();
        pending.append(buf, size_t(n));
        size_t eol;
        while (ready < 0 && (eol = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            if (created < 0 && line.find("main(): MainWindow object created") != std::string::npos)
                created = at - start;
            if (byProbe ? probeListed(line) : line.find(text) != std::string::npos)
                ready = at - start;
        }
    }
    // Ended where it stands: the resident size is the peak up to being ready.
    kill(pid, SIGKILL);
    close(pipefd[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (ready < 0) {
        std::fprintf(stderr, "bench_startup: %s never became ready\n", program[0]);
        return 2;
    }
    std::printf("ready_ms %.1f\n", ready);
    if (created >= 0)
        std::printf("window_created_ms %.1f\n", created);
    std::printf("peak_rss_kb %ld\n", usage.ru_maxrss);
    return 0;
}
