#include "support/process.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace travok::test {

ProcessResult run_process(const TempDir& dir, const std::vector<std::string>& argv, const std::string& typed,
                          const Output& output) {
    dir.write(".stdin", typed);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ProcessResult r;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child: only async-signal-safe calls until exec.
        if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
        const int in = ::open(".stdin", O_RDONLY);
        const int out = output.kind == Output::into ? ::open(output.name.c_str(), O_WRONLY)
                                                    : ::open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (output.kind == Output::closed) ::close(1);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
        if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
        r.max_rss_kib = usage.ru_maxrss;
    }
    if (output.kind == Output::kept) r.out = dir.read(".stdout");
    r.err = dir.read(".stderr");
    for (const char* f : {".stdin", ".stdout", ".stderr"}) std::filesystem::remove(dir.file(f));
    return r;
}

}  // namespace travok::test
