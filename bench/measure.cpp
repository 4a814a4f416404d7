// travok-bench-measure: runs a command and reports its wall time and its peak
// resident memory. The command inherits this program's standard input and
// output, so the benchmark script redirects them as for the command itself.
//   travok-bench-measure RESULT COMMAND [ARGS...]
// RESULT receives one line: wall seconds, peak resident KiB, exit status, and
// the user and system CPU seconds (time the command waited on the disk shows
// as wall time beyond the two).

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: travok-bench-measure RESULT COMMAND [ARGS...]\n", stderr);
        return 2;
    }
    timespec start{}, stop{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = fork();
    if (pid < 0) {
        std::fprintf(stderr, "travok-bench-measure: fork: %s\n", std::strerror(errno));
        return 1;
    }
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        std::fprintf(stderr, "travok-bench-measure: %s: %s\n", argv[2], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    pid_t got;
    do got = wait4(pid, &status, 0, &usage);
    while (got < 0 && errno == EINTR);
    clock_gettime(CLOCK_MONOTONIC, &stop);
    if (got < 0) {
        std::fprintf(stderr, "travok-bench-measure: wait: %s\n", std::strerror(errno));
        return 1;
    }
    const double seconds = static_cast<double>(stop.tv_sec - start.tv_sec) +
                           static_cast<double>(stop.tv_nsec - start.tv_nsec) * 1e-9;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::fprintf(stderr, "travok-bench-measure: %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    const auto cpu = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    // ru_maxrss is in KiB on Linux.
    std::fprintf(out, "%.6f %ld %d %.6f %.6f\n", seconds, usage.ru_maxrss, code, cpu(usage.ru_utime),
                 cpu(usage.ru_stime));
    std::fclose(out);
    return 0;
}
