// One whole process measured from a small parent (a Python parent's own pages would
// count in the child's peak, which a new program inherits until its exec): wall time,
// CPU time, peak resident memory and page faults, as one JSON line on stderr after the
// program's own output. Standard output can go to a file: --stdout FILE.
// Usage: bench_rusage [--stdout FILE] -- PROGRAM [ARGS...]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    const char* out = nullptr;
    int i = 1;
    if (i + 1 < argc && !std::strcmp(argv[i], "--stdout")) {
        out = argv[i + 1];
        i += 2;
    }
    if (i + 1 >= argc || std::strcmp(argv[i], "--")) {
        std::fprintf(stderr, "usage: %s [--stdout FILE] -- PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (out) {
            const int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) {
                std::perror(out);
                _exit(127);
            }
        }
        execvp(argv[i + 1], argv + i + 1);
        std::perror(argv[i + 1]);
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) {
        std::perror("bench_rusage");
        return 1;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    std::fprintf(stderr,
                 "{\"wall\": %.6f, \"cpu\": %.6f, \"maxrss\": %ld, \"minflt\": %ld, \"majflt\": %ld, \"status\": %d}\n",
                 wall, cpu, usage.ru_maxrss, usage.ru_minflt, usage.ru_majflt,
                 WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
