#pragma once
// The core's own access to files: plain POSIX descriptors, opened relative to
// a folder, read by position. Regular files only, and the kind of a file is
// asked of its name before it is opened, so that a FIFO or a device never
// makes an open wait.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>

namespace travok::core {

// The status of a file to be read by position that is neither a regular file
// nor a folder (a FIFO, a device, a socket): the system's "Illegal seek"
// (ESPIPE), for such a file has no records to be read by number.
int not_regular_status() noexcept;

// A descriptor of its own: closed when it goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& o) noexcept : fd_(o.release()) {}
    Descriptor& operator=(Descriptor&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    int get() const noexcept { return fd_; }
    int release() noexcept { return std::exchange(fd_, -1); }
    void reset(int fd = -1) noexcept;

private:
    int fd_ = -1;
};

// Whether a name can be handed to the system at all (it holds no NUL).
bool usable_name(std::string_view name) noexcept;

// What kind of file a mode names, for messages: "regular file", "folder",
// "FIFO", "device", "socket" or "link".
const char* file_kind(mode_t mode);

// Opens an existing regular file, read only, relative to dirfd. Its kind is
// asked of the name before the open and again of the open file. 0 or the
// system's error number: EISDIR for a folder, not_regular_status() for any
// other kind that is no regular file. st describes the open file.
int open_regular(int dirfd, std::string_view name, Descriptor& fd, struct stat& st);

// Reads up to dst.size() bytes from byte `at`, retrying after interruptions;
// got is less only where the file ends. 0 or the system's error number.
int read_at(int fd, std::int64_t at, std::span<unsigned char> dst, std::size_t& got);

// Whether a file of this name exists relative to dirfd (a folder does).
bool exists(int dirfd, std::string_view name);

// A file as the system knows it: two names of one file have the same id.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
};
// The id of the file a name relative to dirfd names; false when it cannot be asked.
bool file_id(int dirfd, std::string_view name, FileId& id);

// A folder held open, so that names inside it are resolved against it for as
// long as it is held; AT_FDCWD-like for the working folder when path is empty.
class Folder {
public:
    // Opens the folder; 0 or the system's error number.
    int open(const std::string& path);
    int fd() const noexcept;

private:
    Descriptor fd_;
};

}  // namespace travok::core
