#include "run_watch.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "system/signals.hpp"

namespace travok::vector {

namespace {

// What the waiting thread and the run share.
struct Watch {
    std::mutex lock;
    std::vector<std::string> folders;
    bool placing = false;
    bool ended = false;
};

Watch& watch() {
    static Watch w;
    return w;
}

void remove_folder(const std::string& folder) {
    // The run may still be writing a file into it: try again until it is gone.
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        if (!std::filesystem::exists(folder, ec)) return;
    }
}

sigset_t run_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    return set;
}

}  // namespace

StagingGuard::StagingGuard(std::string folder) : folder_(std::move(folder)) {
    const std::lock_guard<std::mutex> hold(watch().lock);
    watch().folders.push_back(folder_);
}

StagingGuard::~StagingGuard() {
    const std::lock_guard<std::mutex> hold(watch().lock);
    auto& f = watch().folders;
    f.erase(std::remove(f.begin(), f.end(), folder_), f.end());
}

bool begin_placing() {
    const std::lock_guard<std::mutex> hold(watch().lock);
    if (watch().ended || signal_pending()) return false;
    watch().placing = true;
    return true;
}

int run_watched(const std::function<int()>& work) {
    const int wake = signal_wakeup_fd();
    if (wake < 0) return work();
    int done[2];
    if (::pipe2(done, O_CLOEXEC) != 0) return work();
    // The run's thread takes no signal of the run: they come to this one.
    const sigset_t held = run_signals();
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &held, &before);
    int status = 0;
    std::thread run([&] {
        status = work();
        const char byte = 0;
        while (::write(done[1], &byte, 1) < 0 && errno == EINTR) {
        }
    });
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    for (;;) {
        pollfd fds[2] = {{done[0], POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[0].revents != 0) break;
        const int sig = signal_pending();
        if (sig == 0) continue;
        // A second signal while the folders go must not leave them behind.
        ::pthread_sigmask(SIG_BLOCK, &held, nullptr);
        std::unique_lock<std::mutex> hold(watch().lock);
        if (watch().placing) break;  // the renames are short: they end the run
        watch().ended = true;
        for (const std::string& folder : watch().folders) remove_folder(folder);
        end_as_signal(sig);
    }
    run.join();
    ::close(done[0]);
    ::close(done[1]);
    return status;
}

}  // namespace travok::vector
