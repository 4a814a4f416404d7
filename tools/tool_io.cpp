/*
 * Reads operands, turns numbers into text, reads input files by position and writes output files
 * as one unit for the subcommands. On the reading side a file is opened once, its size is noted
 * with the handle, and later reads go through that handle. On the writing side the inputs are
 * protected first, then signals are only noted while the files are replaced and the result is
 * reported. The noted signal is state shared between the handler and the writer, which acts on it
 * once the earlier signal actions are back.
 */
#include "tool_io.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <system_error>

#include "commands.hpp"
#include "system/signals.hpp"
#include "system/file_access.hpp"

namespace travok::tool {

namespace {

template <typename T>
std::string shortest_of(T v) {
    std::array<char, 64> buf{};
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    return ec == std::errc() ? std::string(buf.data(), end) : std::string("?");
}

}  // namespace

std::optional<int> one_operand(std::span<const std::string_view> args, std::string_view command,
                               std::string_view what, void (*usage)(), std::string& operand) {
    operand.clear();
    for (const std::string_view a : args) {
        if (a == "--help" || a == "-h") {
            usage();
            return OK;
        }
        const auto fail = [&](const std::string& why) {
            std::fprintf(stderr, "travok-grid %.*s: %s (try --help)\n", static_cast<int>(command.size()), command.data(),
                         why.c_str());
            return USAGE;
        };
        // Only "-h" and texts that start with two dashes count as options; "-x" is taken as an
        // operand.
        if (a.starts_with("--")) return fail("unknown option " + std::string(a));
        if (!operand.empty()) return fail("one " + std::string(what) + " only");
        operand = a;
    }
    return std::nullopt;
}

std::string shortest(double v) { return shortest_of(v); }
// A separate overload because widening would show digits the float never held: 0.1f prints as
// "0.1", but as a double it would be "0.10000000149011612".
std::string shortest(float v) { return shortest_of(v); }

std::string shown(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    // Trimming comes first, or trailing NULs would turn into question marks. Bytes above 0x7E are
    // caught whether char is signed (negative, so below 0x20) or unsigned.
    for (char& ch : s)
        if (ch < 0x20 || ch > 0x7E) ch = '?';
    return s;
}

// 49.99999999 becomes "50.0000000" and then "50"; -0.00000001 becomes "-0.0000000", then "-0", and
// is returned as "0". A value too long for the buffer in fixed notation, such as 1e60, falls back
// to the shortest form.
std::string degrees7(double v) {
    std::array<char, 64> buf{};
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, 7);
    if (ec != std::errc()) return shortest(v);
    std::string s(buf.data(), end);
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

std::string try_open_input(const std::string& path, InputFile& f) {
    struct stat st {};
    const int err = open_regular(AT_FDCWD, path, f.fd, st);
    if (err == EISDIR || err == NOT_REGULAR) return std::string("it is a ") + file_kind(st.st_mode) + ", not a regular file";
    if (err != 0) return std::strerror(err);
    f.size = static_cast<std::int64_t>(st.st_size);
    return {};
}

InputFile open_input(const std::string& path) {
    InputFile f;
    if (const std::string why = try_open_input(path, f); !why.empty()) throw ToolError("cannot read " + path + ": " + why);
    return f;
}

// A short read is reported as a file that shrank, which is true only if the caller kept at + n
// within f.size. The whole buffer is allocated before the read, another reason to check n first.
std::vector<unsigned char> read_bytes(const InputFile& f, const std::string& path, std::int64_t at, std::size_t n) {
    std::vector<unsigned char> bytes(n);
    std::size_t got = 0;
    if (const int err = read_at(f.fd.get(), at, bytes, got)) throw ToolError("cannot read " + path + ": " + std::strerror(err));
    if (got < n) throw ToolError("cannot read " + path + ": it has become shorter while read");
    return bytes;
}

namespace {

// The core's note of a signal, as the run's own handler makes it.
extern "C" void on_interrupt(int sig) {
    // A signal can land between a failed system call and the test of its errno, so the handler
    // must leave errno as it found it.
    const int saved = errno;
    note_signal(sig);
    errno = saved;
}

// Handlers that note the interrupts while files are written, and the earlier
// actions back afterwards. A signal the tool was started to ignore stays ignored.
class InterruptFlag {
public:
    InterruptFlag() {
        struct sigaction sa {};
        sa.sa_handler = on_interrupt;
        sigemptyset(&sa.sa_mask);
        for (std::size_t k = 0; k < SIGNALS.size(); ++k) {
            // The old action is queried before anything is set, so that an ignored signal, such as
            // SIGHUP under nohup, never has the handler even briefly.
            sigaction(SIGNALS[k], nullptr, &before_[k]);
            if (before_[k].sa_handler != SIG_IGN) sigaction(SIGNALS[k], &sa, nullptr);
        }
    }
    ~InterruptFlag() {
        for (std::size_t k = 0; k < SIGNALS.size(); ++k) sigaction(SIGNALS[k], &before_[k], nullptr);
    }
    InterruptFlag(const InterruptFlag&) = delete;
    InterruptFlag& operator=(const InterruptFlag&) = delete;

private:
    static constexpr std::array<int, 3> SIGNALS{SIGINT, SIGTERM, SIGHUP};
    std::array<struct sigaction, 3> before_{};
};

}  // namespace

namespace {

// A new file under the name of an input would replace what the command reads
// from, or leave the input under one name and its replacement under another.
void refuse_own_inputs(const std::vector<FileBytes>& files, const std::vector<std::string>& inputs) {
    for (const std::string& in : inputs) {
        struct stat a {};
        if (::stat(in.c_str(), &a) != 0) continue;
        for (const FileBytes& f : files) {
            struct stat b {};
            // An inode number is unique only within its file system, hence the device as well. An
            // output that does not exist yet fails stat and cannot be an input.
            if (::stat(f.path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
                throw ToolError("cannot write " + f.path.string() + ": it is the input " + in);
        }
    }
}

}  // namespace

void write_all_whole(const std::vector<FileBytes>& files, const std::vector<std::string>& inputs,
                     const std::function<void()>& report) {
    refuse_own_inputs(files, inputs);
    std::string error;
    {
        // Lives only for this block: replacing and reporting happen under the noting handlers, and
        // the earlier actions are back before the signal or the error is dealt with.
        const InterruptFlag flag;
        try {
            replace_files(files, [] { return signal_pending() != 0; });
            if (report) report();
        } catch (const WriteInterrupted&) {
        } catch (const GridWriteError& e) {
            // Kept rather than thrown on, so that a pending signal takes precedence over the
            // error.
            error = e.what();
        }
        // The report must be out before a signal ends the tool.
        std::fflush(stdout);
    }
    if (const int sig = signal_pending()) end_as_signal(sig);
    if (!error.empty()) throw ToolError(error);
}

}  // namespace travok::tool
