/*
 * Opens regular files and folders as POSIX descriptors and reads bytes by position. open_regular
 * checks the kind of a name, opens it without waiting, checks the open file again and leaves its
 * descriptor in the caller's Descriptor, from where read_at can read it; both return 0 or an errno
 * value. Names are resolved against a folder descriptor, which Folder supplies, or against the
 * working folder when it holds none.
 */
#include "core/files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace travok::core {

namespace {

int kind_status(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    return S_ISREG(st.st_mode) ? 0 : not_regular_status();
}

// Reads block as usual again on a file opened without waiting.
void block_again(int fd) {
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
}

}  // namespace

int not_regular_status() noexcept { return ESPIPE; }

void Descriptor::reset(int fd) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

const char* file_kind(mode_t mode) {
    if (S_ISREG(mode)) return "regular file";
    if (S_ISDIR(mode)) return "folder";
    if (S_ISFIFO(mode)) return "FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "device";
    if (S_ISSOCK(mode)) return "socket";
    return "link";
}

// c_str() ends at the first NUL, so a name of "a", NUL, "b" would reach the system as "a", another
// file.
bool usable_name(std::string_view name) noexcept { return name.find('\0') == std::string_view::npos; }

int open_regular(int dirfd, std::string_view name, Descriptor& fd, struct stat& st) {
    fd.reset();
    if (!usable_name(name)) return EINVAL;
    const std::string path(name);
    if (::fstatat(dirfd, path.c_str(), &st, 0) != 0) return errno;
    if (const int err = kind_status(st)) return err;
    // The name may have been given to another file since: the open file is
    // asked again, and a FIFO put there meanwhile does not make the open wait.
    int raw = -1;
    do raw = ::openat(dirfd, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    while (raw < 0 && errno == EINTR);
    if (raw < 0) return errno;
    fd.reset(raw);
    if (::fstat(raw, &st) != 0) {
        // Saved first, since the close inside reset may overwrite errno.
        const int err = errno;
        fd.reset();
        return err;
    }
    if (const int err = kind_status(st)) {
        fd.reset();
        return err;
    }
    block_again(raw);
    return 0;
}

// pread may return fewer bytes than asked, so the loop goes on from got until dst is full or a
// read gives 0, the end of the file. That end is no error: the caller must compare got with what
// it needed.
int read_at(int fd, std::int64_t at, std::span<unsigned char> dst, std::size_t& got) {
    got = 0;
    while (got < dst.size()) {
        const ssize_t r = ::pread(fd, dst.data() + got, dst.size() - got, static_cast<off_t>(at) + static_cast<off_t>(got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return 0;
}

bool exists(int dirfd, std::string_view name) {
    if (!usable_name(name)) return false;
    struct stat st {};
    return ::fstatat(dirfd, std::string(name).c_str(), &st, 0) == 0;
}

bool file_id(int dirfd, std::string_view name, FileId& id) {
    if (!usable_name(name)) return false;
    struct stat st {};
    if (::fstatat(dirfd, std::string(name).c_str(), &st, 0) != 0) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

int Folder::open(const std::string& path) {
    if (path.empty()) {
        fd_.reset();
        return 0;
    }
    if (!usable_name(path)) return EINVAL;
    int raw = -1;
    do raw = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (raw < 0 && errno == EINTR);
    // A failed open leaves the folder held before in place, since fd_ changes only after success.
    if (raw < 0) return errno;
    fd_.reset(raw);
    return 0;
}

int Folder::fd() const noexcept { return fd_.get() >= 0 ? fd_.get() : AT_FDCWD; }

}  // namespace travok::core
