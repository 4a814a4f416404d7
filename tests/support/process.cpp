/*
 * Runs a program to its end with its standard streams tied to files in the temporary folder, and
 * follows a running process through /proc to learn when it has read its input.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace travok::test {

ProcessResult run_process(const TempDir& dir, const std::vector<std::string>& argv, const std::string& typed,
                          const Output& output) {
    dir.write(".stdin", typed);
    // Built before the fork, so the child allocates nothing. The pointers borrow the strings of
    // argv, and execv needs the closing null.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ProcessResult r;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child: only async-signal-safe calls until exec.
        if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
        const int in = ::open(".stdin", O_RDONLY);
        // The into kind opens a target that must already exist, and neither creates nor empties
        // it.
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
    // There is no time bound here. A program ended by a signal leaves r.status at its default.
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
        if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
        r.max_rss_kib = usage.ru_maxrss;
    }
    if (output.kind == Output::kept) r.out = dir.read(".stdout");
    r.err = dir.read(".stderr");
    for (const char* f : {".stdin", ".stdout", ".stderr"}) std::filesystem::remove(dir.file(f));
    return r;
}

char state_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself hold blanks or a ')', so the last one
    // is sought. In "12 (a b) S" the state is two characters after it.
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

void wait_until_drained(int pipe_end, pid_t pid) {
    // One sight of an empty pipe and a sleeping process may be a passing pause, so three in a row
    // are asked for, 2 ms apart. A zombie ends the wait, and so do 10000 rounds, at least 20
    // seconds.
    for (int k = 0, waiting = 0; k < 10000 && waiting < 3 && state_of(pid) != 'Z'; ++k) {
        int unread = 0;
        const bool drained = ::ioctl(pipe_end, FIONREAD, &unread) == 0 && unread == 0;
        waiting = drained && state_of(pid) == 'S' ? waiting + 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace travok::test
