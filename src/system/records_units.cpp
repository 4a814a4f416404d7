// File units: the keyboard and the screen, text files read and written line by
// line through their own buffers, and binary grid files, all known by unit
// number so that one place knows every file the run holds open. A capture
// stands in for them on a worker of a parallel file run.

#include "system/file_access.hpp"
#include "system/record_buffer.hpp"
#include "system/records.hpp"
#include "system/stops.hpp"

#include "system/signals.hpp"
#include "core/files.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <thread>
#include <cstring>
#include <istream>
#include <ostream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace travok {

namespace {

// Text file buffers: large writes cost the system less per byte than 64 KiB
// ones (a paged report of a million stations is some 650 MB), while reads in
// 64 KiB pieces land in a buffer that stays in the cache until it is parsed.
constexpr std::size_t output_buffer_size = 1 << 18;
constexpr std::size_t input_buffer_size = 1 << 16;

std::string reason(int err) { return std::strerror(err); }

}  // namespace

// A thread that writes the full buffers of an output file while the next one
// fills. It takes no signal of the run (those go to the threads that watch
// for them), only the kick that gives up a write that waits.
class Records::Behind {
public:
    // own_file: a file the run opened by its name, which nobody else writes
    // meanwhile (not a descriptor taken over, such as standard output).
    Behind(int fd, bool own_file) : fd_(fd), depth_(depth_of(fd)), unreserved_(!own_file) {
        sigset_t old;
        block_signals_but_kick(old);
        try {
            thread_ = std::thread([this] { run(); });
        } catch (...) {
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
            throw;
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    // After the write in progress.
    ~Behind() {
        {
            const std::lock_guard<std::mutex> lock(m_);
            quit_ = true;
        }
        work_.notify_all();
        thread_.join();
        give_back();
    }
    Behind(const Behind&) = delete;
    Behind& operator=(const Behind&) = delete;

    // Waits for the writes handed over: 0, or the error number one failed with.
    int wait() {
        std::unique_lock<std::mutex> lock(m_);
        done_.wait(lock, [&] { return queue_.empty() && !busy_; });
        return err_;
    }
    // Unless a write before failed, hands buf[0, len) over to be written
    // after those before it, and gives back in buf an empty buffer of the
    // same size. 0, or the error number of the write that failed (buf is
    // then kept as it is). Into a regular file a few buffers wait their
    // turn, so that the thread that fills them seldom waits for the writes,
    // nor they for it.
    int hand_over(std::vector<char>& buf, std::size_t len) {
        std::unique_lock<std::mutex> lock(m_);
        done_.wait(lock, [&] { return queue_.size() + (busy_ ? 1 : 0) < depth_ || err_ != 0; });
        if (err_) return err_;
        std::vector<char> empty;
        if (!spare_.empty()) {
            empty.swap(spare_.back());
            spare_.pop_back();
        }
        empty.resize(buf.size());
        queue_.push_back({std::move(buf), len});
        buf = std::move(empty);
        const bool asleep = idle_;
        lock.unlock();
        if (asleep) work_.notify_one();
        return 0;
    }

private:
    // Buffers handed over and not yet written, at most: a few for a regular
    // file; one for a pipe or a terminal, whose writes may wait for a reader,
    // so that the run waits with them (and learns at once that they failed)
    // rather than waiting for more input meanwhile.
    static std::size_t depth_of(int fd) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? 4 : 1;
    }

    void run() {
        pthread_setname_np(pthread_self(), "travok-output");
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            if (queue_.empty() && !quit_) {
                idle_ = true;
                work_.wait(lock, [&] { return !queue_.empty() || quit_; });
                idle_ = false;
            }
            if (queue_.empty()) return;
            Pending p = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            lock.unlock();
            reserve(p.len);
            const int err = write_whole(fd_, p.buf.data(), p.len);
            if (at_ >= 0) at_ = err == 0 ? at_ + static_cast<off_t>(p.len) : -1;
            lock.lock();
            busy_ = false;
            if (err != 0 && err_ == 0) {
                err_ = err;
                // What comes after a failed write is not written: the file
                // ends with the records written whole before it.
                queue_.clear();
            }
            spare_.push_back(std::move(p.buf));
            done_.notify_all();
        }
    }

    // Space for the file's next bytes, taken a good piece ahead of them:
    // blocks of the disk taken before the writes that fill them cost the
    // file system less than taking them write by write. The file's size
    // stays what was written; what is left unfilled is given back once the
    // writer ends. Where the space cannot be had, the writes take it
    // themselves, as they always do; so they do for a file the run did not
    // open by name, which another program may write beside it (its end
    // could not be given back safely).
    void reserve(std::size_t len) {
        if (depth_ == 1 || unreserved_) return;
        // Where the writes stand: asked once, then counted (the writer alone writes meanwhile).
        if (at_ < 0) at_ = ::lseek(fd_, 0, SEEK_CUR);
        const off_t at = at_;
        if (at < 0 || static_cast<std::uint64_t>(at) + len <= reserved_) return;
        std::uint64_t until = static_cast<std::uint64_t>(at) + len + RESERVE;
        rlimit most{};
        if (::getrlimit(RLIMIT_FSIZE, &most) == 0 && most.rlim_cur != RLIM_INFINITY)
            until = std::min<std::uint64_t>(until, most.rlim_cur);
        if (until <= static_cast<std::uint64_t>(at)) {
            unreserved_ = true;
            return;
        }
        tried_ = true;
        if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, at, static_cast<off_t>(until - static_cast<std::uint64_t>(at))) != 0) {
            unreserved_ = true;
            return;
        }
        reserved_ = until;
    }
    // Gives back the space reserved past the file's end.
    void give_back() {
        struct stat st {};
        // (A reservation that failed may have taken some of its space.)
        if (tried_ && ::fstat(fd_, &st) == 0) [[maybe_unused]] const int r = ::ftruncate(fd_, st.st_size);
    }
    static constexpr std::uint64_t RESERVE = std::uint64_t{8} << 20;

    struct Pending {
        std::vector<char> buf;
        std::size_t len;
    };
    int fd_;
    std::size_t depth_;
    std::uint64_t reserved_ = 0;  // the file's space is taken up to here
    off_t at_ = -1;               // where the writes stand, once asked (-1: not known)
    bool unreserved_ = false;     // space cannot be reserved
    bool tried_ = false;          // space was reserved, or tried to be
    std::deque<Pending> queue_;
    std::vector<std::vector<char>> spare_;
    bool busy_ = false, idle_ = false, quit_ = false;
    int err_ = 0;
    std::mutex m_;
    std::condition_variable work_;  // a buffer was handed over, or the writer is to quit
    std::condition_variable done_;  // a write ended
    std::thread thread_;
};

struct Records::File {
    enum Kind { text_in, text_out, binary } kind = text_in;
    int fd = -1;
    std::string name;
    dev_t dev = 0;
    ino_t ino = 0;
    // Text input: buf[pos, len) not yet consumed. Text output: buf[0, len) to write.
    std::vector<char> buf;
    std::size_t pos = 0, len = 0;
    bool at_end = false;
    // Text output opened over an existing file that still holds its old contents.
    bool replace_pending = false;
    // A pipe or a terminal taken over as a unit: not a file another unit could name.
    bool anonymous = false;
    // A descriptor taken over (standard input or output), not opened by name.
    bool attached = false;
    std::unique_ptr<Behind> behind;  // the output's full buffers written by a thread of their own

    ~File() {
        behind.reset();
        if (fd >= 0) ::close(fd);
    }

    // Empties the old contents of a replaced file; 0 or the system's error number.
    int replace() {
        if (!replace_pending) return 0;
        replace_pending = false;
        return ::ftruncate(fd, 0) == 0 ? 0 : errno;
    }
    // Writes the buffered records, the old contents gone first; 0 or the
    // system's error number.
    int drain() {
        if (len == 0) return 0;
        int err = replace();
        if (err == 0) err = write_whole(fd, buf.data(), len);
        len = 0;
        return err;
    }
};

namespace {

// A name holding a NUL names no file: it would be cut short by the system.
[[noreturn]] void cannot_write(const std::string& name, int err) {
    // A write given up for a signal: the run ends as the signal says.
    if (err == EINTR) stop_if_signalled();
    stop_failure("The file '" + name + "' could not be written: " + reason(err));
}

[[noreturn]] void not_open(int unit, const char* use) {
    stop_failure("Unit " + std::to_string(unit) + " is not open for " + use + ".");
}

}  // namespace


void Records::write_failed(const File& f, int err) {
    if (err == EPIPE && f.anonymous) output_pipe_closed_ = true;
    cannot_write(f.name, err);
}

Records::Records(std::istream& keyboard, std::ostream& screen, int dirfd)
    : keyboard_(keyboard), screen_(screen), dirfd_(dirfd) {}

Records::~Records() { close_all_quietly(); }

Records::File* Records::file(int unit) const {
    if (looked_[0].file && looked_[0].unit == unit) return looked_[0].file;
    if (looked_[1].file && looked_[1].unit == unit) {
        std::swap(looked_[0], looked_[1]);
        return looked_[0].file;
    }
    const auto it = files_.find(unit);
    if (it == files_.end()) return nullptr;
    looked_[1] = looked_[0];
    looked_[0] = {unit, it->second.get()};
    return looked_[0].file;
}

bool Records::is_open(int unit) const { return file(unit) != nullptr; }

std::string_view Records::name_of(int unit) const {
    const File* f = file(unit);
    return f ? std::string_view(f->name) : std::string_view();
}

void Records::note_screen() {
    if (!screen_) screen_failed_ = true;
}

void Records::flush_screen() {
    if (behind_units_) settle();
    if (screen_failed_) return;
    screen_.flush();
    note_screen();
}

void Records::write_behind(int unit, bool on) {
    File* f = file(unit);
    if (!f || f->kind != File::text_out || (f->behind != nullptr) == on) return;
    if (on) {
        f->behind = std::make_unique<Behind>(f->fd, !f->attached);
        ++behind_units_;
    } else {
        end_behind(*f);
    }
}

void Records::end_behind(File& f) {
    f.behind.reset();
    --behind_units_;
}

void Records::settle() {
    for (auto& [unit, f] : files_) {
        if (!f->behind) continue;
        if (const int err = f->behind->wait()) {
            // Nothing more of the file is written; the unit writes for itself again.
            f->len = 0;
            end_behind(*f);
            write_failed(*f, err);
        }
    }
}

namespace {

// The screen shows a record without its first character, which asks for an
// empty line ("0") or a new page ("1") before it: that character, or 0.
char shown_before(std::string_view& record) {
    if (record.empty()) return 0;
    const char first = record[0];
    record.remove_prefix(1);
    return first == '0' ? '\n' : first == '1' ? '\f' : 0;
}

}  // namespace

void Records::write_screen(std::string_view record) {
    // The screen shows nothing that the output file could not keep before it.
    if (behind_units_) settle();
    if (screen_failed_) return;
    if (const char before = shown_before(record)) screen_.put(before);
    screen_.write(record.data(), static_cast<std::streamsize>(record.size()));
    screen_.put('\n');
    note_screen();
}

void Records::write_shown(std::string_view lines) {
    if (behind_units_) settle();
    if (screen_failed_) return;
    screen_.write(lines.data(), static_cast<std::streamsize>(lines.size()));
    note_screen();
}

void Records::write_captured(int unit, std::string_view record) {
    if (unit == SCREEN || unit == KEYBOARD) {
        const char before = shown_before(record);
        char* p = capture_->screen.grow(record.size() + (before ? 2 : 1));
        if (before) *p++ = before;
        copy_chars(p, record.data(), record.size());
        p[record.size()] = '\n';
        return;
    }
    char* p = capture_->file.grow(record.size() + 2);
    copy_chars(p, record.data(), record.size());
    p[record.size()] = '\r';
    p[record.size() + 1] = '\n';
}

void Records::flush(File& f) {
    if (!f.behind) {
        if (const int err = f.drain()) write_failed(f, err);
        return;
    }
    if (f.len == 0) return;
    int err = f.replace();
    if (err == 0) err = f.behind->hand_over(f.buf, f.len);
    f.len = 0;
    if (err) {
        end_behind(f);
        write_failed(f, err);
    }
}

void Records::write(int unit, std::string_view record) {
    if (capture_) {
        write_captured(unit, record);
        return;
    }
    if (unit == SCREEN || unit == KEYBOARD) {
        write_screen(record);
        return;
    }
    File* f = file(unit);
    if (!f || f->kind != File::text_out) not_open(unit, "writing");
    if (f->len + record.size() + 2 > f->buf.size()) {
        flush(*f);
        if (record.size() + 2 > f->buf.size()) f->buf.resize(record.size() + 2);
    }
    char* p = f->buf.data() + f->len;
    copy_chars(p, record.data(), record.size());
    p[record.size()] = '\r';
    p[record.size() + 1] = '\n';
    f->len += record.size() + 2;
}

void Records::write_records(int unit, std::string_view records) {
    File* f = file(unit);
    if (!f || f->kind != File::text_out) not_open(unit, "writing");
    for (;;) {
        const std::size_t room = f->buf.size() - f->len;
        if (records.size() <= room) break;
        // The records that still fit whole go in; the buffer is written
        // before the first one that does not, as write() would.
        const void* nl = room ? ::memrchr(records.data(), '\n', room) : nullptr;
        std::size_t take = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - records.data()) + 1 : 0;
        if (take == 0 && f->len == 0) {
            // One record longer than the buffer: the buffer grows to hold it.
            const void* end = std::memchr(records.data(), '\n', records.size());
            take = end ? static_cast<std::size_t>(static_cast<const char*>(end) - records.data()) + 1 : records.size();
            f->buf.resize(take);
        }
        std::memcpy(f->buf.data() + f->len, records.data(), take);
        f->len += take;
        records.remove_prefix(take);
        flush(*f);
    }
    std::memcpy(f->buf.data() + f->len, records.data(), records.size());
    f->len += records.size();
}

void Records::list(int unit, std::initializer_list<std::string_view> pieces) {
    Record& r = rec();
    r.text(" ");
    for (std::string_view p : pieces) r.text(p);
    write(unit);
}

template <typename Keep>
bool Records::keyboard_line(Keep keep) {
    // Flush before reading: the prompt must be on the screen before we wait for the answer.
    flush_screen();
    stop_if_signalled();
    bool any = false;
    if (std::streambuf* sb = keyboard_.rdbuf()) {
        for (;;) {
            const auto c = sb->sbumpc();
            if (c == std::char_traits<char>::eof()) break;
            any = true;
            if (c == '\n') break;
            keep(static_cast<char>(c));
        }
    }
    if (!any) keyboard_.setstate(std::ios::eofbit);
    return any;
}

ReadResult Records::read_line(int unit, char* dst, std::size_t n, bool stop_on_error) {
    std::size_t got = 0;    // characters of the line kept in dst
    std::size_t total = 0;  // characters of the line seen
    char last = 0;
    bool any = false;
    if (unit == KEYBOARD || unit == SCREEN) {
        any = keyboard_line([&](char c) {
            last = c;
            if (got < n) dst[got++] = c;
            ++total;
        });
        if (!any) {
            std::fill_n(dst, n, ' ');
            return ReadResult::end;
        }
    } else if (capture_) {
        std::string_view& in = capture_->input;
        if (in.empty()) {
            std::fill_n(dst, n, ' ');
            return ReadResult::end;
        }
        const void* nl = std::memchr(in.data(), '\n', in.size());
        total = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - in.data()) : in.size();
        got = std::min(total, n);
        copy_chars(dst, in.data(), got);
        if (total > 0) last = in[total - 1];
        in.remove_prefix(nl ? total + 1 : total);
    } else {
        File* f = file(unit);
        if (!f || f->kind != File::text_in) not_open(unit, "reading");
        for (;;) {
            if (f->pos == f->len) {
                if (f->at_end) break;
                if (!refill(*f, stop_on_error)) {
                    if (f->at_end) break;
                    std::fill_n(dst, n, ' ');
                    return ReadResult::error;
                }
            }
            const char* start = f->buf.data() + f->pos;
            const std::size_t avail = f->len - f->pos;
            const void* nl = std::memchr(start, '\n', avail);
            const std::size_t take = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) : avail;
            any = true;
            if (take > 0) {
                if (got < n) {
                    const std::size_t c = std::min(take, n - got);
                    copy_chars(dst + got, start, c);
                    got += c;
                }
                total += take;
                last = start[take - 1];
            }
            f->pos += take;
            if (nl) {
                ++f->pos;
                break;
            }
        }
        if (!any) {
            std::fill_n(dst, n, ' ');
            return ReadResult::end;
        }
    }
    // A carriage return just before the line feed belongs to the line end.
    if (total > 0 && last == '\r' && total <= n) --got;
    blank_chars(dst + got, n - got);
    return ReadResult::record;
}

ssize_t Records::read_file(File& f, char* dst, bool stop_on_error) {
    ssize_t r;
    for (;;) {
        r = ::read(f.fd, dst, f.buf.size());
        if (r >= 0 || errno != EINTR) break;
        // A signal ends a wait for a station file that is a pipe.
        stop_if_signalled();
    }
    if (r < 0 && stop_on_error) stop_failure("The file '" + f.name + "' could not be read: " + reason(errno));
    if (r == 0) f.at_end = true;
    return r;
}

bool Records::refill(File& f, bool stop_on_error) {
    const ssize_t r = read_file(f, f.buf.data(), stop_on_error);
    if (r < 0) return false;
    f.pos = 0;
    f.len = static_cast<std::size_t>(r);
    return r > 0;
}

Records::File& Records::input_file(int unit) {
    // Not through file(): the unit looked up last is the writer's to keep.
    const auto it = files_.find(unit);
    if (it == files_.end() || it->second->kind != File::text_in) not_open(unit, "reading");
    return *it->second;
}

bool Records::input_ready(int unit, int timeout_ms, int stop_fd) {
    const File& f = input_file(unit);
    if (f.pos < f.len || f.at_end) return true;
    for (;;) {
        stop_if_signalled();
        pollfd fds[3] = {{f.fd, POLLIN, 0}, {signal_wakeup_fd(), POLLIN, 0}, {stop_fd, POLLIN, 0}};
        const int r = ::poll(fds, 3, timeout_ms);
        if (r < 0 && errno == EINTR) continue;
        if (fds[1].revents != 0) stop_if_signalled();
        if (fds[2].revents != 0) return false;
        // An error is for the read that follows to report.
        return r != 0;
    }
}

std::size_t Records::read_piece(int unit, char* dst, std::size_t n) {
    File& f = input_file(unit);
    if (f.pos == f.len) {
        if (f.at_end) return 0;
        // Straight into dst, in the very reads that the line reads make.
        if (n >= f.buf.size()) return static_cast<std::size_t>(read_file(f, dst, true));
        if (!refill(f, true)) return 0;
    }
    const std::size_t take = std::min(n, f.len - f.pos);
    std::memcpy(dst, f.buf.data() + f.pos, take);
    f.pos += take;
    return take;
}

std::optional<Records::PositionedInput> Records::positioned_input(int unit) {
    const File& f = input_file(unit);
    struct stat st {};
    if (f.pos != f.len || f.at_end || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const off_t at = ::lseek(f.fd, 0, SEEK_CUR);
    if (at < 0) return std::nullopt;
    return PositionedInput{f.fd, static_cast<std::uint64_t>(at), f.buf.size(), f.name};
}

std::size_t Records::read_positioned(const PositionedInput& in, std::uint64_t offset, char* dst, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(in.fd, dst + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) stop_failure("The file '" + in.name + "' could not be read: " + reason(errno));
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

void Records::seek_input(int unit, std::uint64_t offset) {
    File& f = input_file(unit);
    if (::lseek(f.fd, static_cast<off_t>(offset), SEEK_SET) < 0)
        stop_failure("The file '" + f.name + "' could not be read: " + reason(errno));
    f.pos = f.len = 0;
    f.at_end = false;
}

void Records::answer(char* dst, std::size_t n) {
    if (read(KEYBOARD, dst, n) != ReadResult::record) stop_end_of_keyboard();
}

void Records::answer_name(std::string& name) {
    name.clear();
    bool beyond = false;  // a non-blank beyond the characters held
    char last = 0;
    const bool any = keyboard_line([&](char c) {
        last = c;
        if (name.empty() && c == ' ') return;
        if (name.size() < longest_name) name += c;
        else if (c != ' ') beyond = true;
    });
    if (!any) stop_end_of_keyboard();
    if (beyond) return;
    // A carriage return just before the line feed belongs to the line end.
    if (last == '\r' && !name.empty() && name.back() == '\r') name.pop_back();
    name.erase(right_trimmed(name).size());
}

bool Records::exists(std::string_view name) const {
    if (!core::usable_name(name)) return false;
    struct stat st {};
    return ::fstatat(dirfd_, std::string(name).c_str(), &st, 0) == 0;
}

bool Records::is_open_name(std::string_view name) const {
    return std::any_of(files_.begin(), files_.end(), [&](const auto& kv) { return kv.second->name == name; });
}

int Records::unit_holding(std::string_view name) const {
    if (!core::usable_name(name)) return 0;
    struct stat st {};
    if (::fstatat(dirfd_, std::string(name).c_str(), &st, 0) != 0) return 0;
    return unit_holding(st.st_dev, st.st_ino);
}

int Records::unit_holding_fd(int fd) const {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return unit_holding(st.st_dev, st.st_ino);
}

int Records::unit_holding(dev_t dev, ino_t ino) const {
    for (const auto& [unit, f] : files_)
        if (!f->anonymous && f->dev == dev && f->ino == ino) return unit;
    for (const Held& h : console_files_)
        if (h.dev == dev && h.ino == ino) return h.unit;
    return 0;
}

void Records::hold_console(int keyboard_fd, int screen_fd) {
    console_files_.clear();
    for (const auto& [unit, fd] : {std::pair{KEYBOARD, keyboard_fd}, std::pair{SCREEN, screen_fd}}) {
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            console_files_.push_back({unit, st.st_dev, st.st_ino});
    }
}

namespace {

// Reads and writes of a file opened without waiting block as usual again.
void block_again(int fd) {
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
}

// Opens without waiting on a FIFO that has no other end, then reads and writes
// block as usual. 0 or the system's error number; a directory is refused.
int open_file(int dirfd, const std::string& name, int flags, int& fd, struct stat& st) {
    do fd = ::openat(dirfd, name.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        fd = -1;
        return err;
    }
    block_again(fd);
    return 0;
}

}  // namespace

int Records::open_unit(int unit, std::string_view name, int flags, int kind) {
    if (!core::usable_name(name)) return EINVAL;
    // Never empty or reread a file the run holds open: a grid, the area list,
    // the input, the output.
    if (kind != File::binary && is_open_file(name)) return EBUSY;
    close(unit);
    auto f = std::make_unique<File>();
    struct stat st {};
    f->name = std::string(name);
    if (kind == File::binary) {
        FileHandle fd;
        if (const int err = open_regular(dirfd_, f->name, fd, st)) return err;
        f->fd = fd.release();
    } else if (const int err = open_file(dirfd_, f->name, flags, f->fd, st)) {
        return err;
    }
    f->kind = static_cast<File::Kind>(kind);
    f->replace_pending = kind == File::text_out && S_ISREG(st.st_mode) && st.st_size > 0;
    f->dev = st.st_dev;
    f->ino = st.st_ino;
    enter(unit, std::move(f));
    return 0;
}

int Records::attach_unit(int unit, int fd, std::string_view name, int kind) {
    auto f = std::make_unique<File>();
    f->fd = fd;  // closed with f on every way out
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    // A file that is also a grid, the area list or the other end of the run
    // would be emptied or read back while it is written.
    f->anonymous = !S_ISREG(st.st_mode);
    f->attached = true;
    if (!f->anonymous && unit_holding(st.st_dev, st.st_ino) != 0) return EBUSY;
    close(unit);
    f->name = std::string(name);
    f->kind = static_cast<File::Kind>(kind);
    f->dev = st.st_dev;
    f->ino = st.st_ino;
    enter(unit, std::move(f));
    return 0;
}

void Records::enter(int unit, std::unique_ptr<File> f) {
    if (f->kind != File::binary) f->buf.resize(f->kind == File::text_in ? input_buffer_size : output_buffer_size);
    forget_looked();
    files_[unit] = std::move(f);
}

int Records::attach_input(int unit, int fd, std::string_view name) { return attach_unit(unit, fd, name, File::text_in); }

int Records::attach_output(int unit, int fd, std::string_view name) {
    return attach_unit(unit, fd, name, File::text_out);
}

int Records::open_input(int unit, std::string_view name) { return open_unit(unit, name, O_RDONLY, File::text_in); }

int Records::open_output(int unit, std::string_view name) {
    return open_unit(unit, name, O_WRONLY | O_CREAT, File::text_out);
}

void Records::replace_output(int unit) {
    File* f = file(unit);
    if (!f || f->kind != File::text_out) return;
    if (const int err = f->replace()) write_failed(*f, err);
}

int Records::open_binary(int unit, std::string_view name) { return open_unit(unit, name, O_RDONLY, File::binary); }

int Records::binary_size(int unit, std::int64_t& size) const {
    size = 0;
    const File* f = file(unit);
    if (!f || f->kind != File::binary) return EBADF;
    struct stat st {};
    if (::fstat(f->fd, &st) != 0) return errno;
    size = static_cast<std::int64_t>(st.st_size);
    return 0;
}

int Records::read_binary(int unit, std::int64_t at, std::span<unsigned char> dst, std::size_t& got) const {
    got = 0;
    const File* f = file(unit);
    if (!f || f->kind != File::binary) return EBADF;
    return read_at(f->fd, at, dst, got);
}

void Records::close(int unit) {
    const auto it = files_.find(unit);
    if (it == files_.end()) return;
    std::unique_ptr<File> f = std::move(it->second);
    files_.erase(it);
    forget_looked();
    int err = 0;
    if (f->behind) {
        err = f->behind->wait();
        end_behind(*f);
        if (err) f->len = 0;
    }
    if (f->kind == File::text_out && err == 0) err = f->drain();
    const int fd = f->fd;
    f->fd = -1;
    if (::close(fd) != 0 && err == 0 && f->kind == File::text_out) err = errno;
    if (err) write_failed(*f, err);
}

void Records::close_all_quietly() noexcept {
    while (!files_.empty()) {
        try {
            close(files_.begin()->first);
        } catch (const Stop&) {
        }
    }
    flush_screen();
}

}  // namespace travok
