#pragma once
// The record layer. Every line the program reads or writes, on the console or
// in a text file, moves through here as a record; binary grid files are opened
// and read here too, so that one place knows every file the run holds open.
//
// Units: 5 and 6 are the keyboard and the screen (injectable streams; the
// program's own are in system/console.hpp); every other unit is a file opened by
// name. On the screen the first character of a
// record is a control character ("0" empty line first, "1" new page first,
// anything else nothing extra) and is not shown; in a file every character is
// written and the record ends with CR LF.
//
// The layer is built in four files by concern: records_stops.cpp (the stops),
// records_write.cpp (writing fields), records_read.cpp (reading fields) and
// records_units.cpp (the units and their files, and the capture that stands
// in for them on a worker of a parallel file run).

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <array>
#include <iosfwd>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "common/text.hpp"
#include "core/files.hpp"

namespace travok {

// A stop of the run. Thrown where the run ends early; the run's top writes the
// message (when there is one) to the screen and ends with the status.
struct Stop {
    std::string message;
    int status = 0;
};

// "Stop - Program terminated.", exit status 0.
[[noreturn]] void stop_normal();
// The message alone as one line, exit status 0 (the consistency stops).
[[noreturn]] void stop_with_message(std::string_view message);
// The keyboard ended before the stations: "Stop - Program terminated.", status 1.
[[noreturn]] void stop_end_of_keyboard();
// A file could not be read or written: a one-line report, status 1.
[[noreturn]] void stop_failure(std::string message);

// Formats v as Fw.d into out (exactly w characters). Rounds as printf "%w.df"
// on the exact binary value; leaves out the zero before the point when only
// that does not fit; asterisks when the number still does not fit or is not
// finite.
void format_f(char* out, double v, int w, int d);
// Formats v as Iw.m into out (exactly w characters); asterisks when too wide.
void format_i(char* out, long long v, int w, int m);

// A run of bytes that only ever grows its storage: cleared, it keeps it, so
// that a run's records are built and kept without allocating.
class ByteBuffer {
public:
    explicit ByteBuffer(std::size_t capacity = 0) : buf_(capacity, ' ') {}
    // Room for n more bytes at the end.
    // Inlined: every field of every record comes through here.
    [[gnu::always_inline]] char* grow(std::size_t n) {
        if (len_ + n > buf_.size()) [[unlikely]] enlarge(n);
        char* p = buf_.data() + len_;
        len_ += n;
        return p;
    }
    void clear() { len_ = 0; }
    // Empties the buffer and writes over its first n bytes, grown to hold
    // them: storage last read on another processor is then held for writing
    // here before the records come.
    void prepare(std::size_t n) {
        if (n > buf_.size()) buf_.resize(n);
        std::memset(buf_.data(), ' ', n);
        len_ = 0;
    }
    // Drops the bytes from n on (n at most the size).
    void cut(std::size_t n) { len_ = std::min(len_, n); }
    std::string_view view() const { return {buf_.data(), len_}; }
    std::size_t size() const { return len_; }

private:
    [[gnu::noinline]] void enlarge(std::size_t n) { buf_.resize(std::max(2 * buf_.size(), len_ + n)); }

    std::string buf_;
    std::size_t len_ = 0;
};

// Builds one record from its fields, left to right. A number too wide for its
// field becomes asterisks. The buffer is kept between records.
class Record {
public:
    Record& clear() { buf_.clear(); return *this; }
    Record& text(std::string_view s) { copy_chars(grow(s.size()), s.data(), s.size()); return *this; }
    Record& blanks(int n) {
        if (n > 0) blank_chars(grow(static_cast<std::size_t>(n)), static_cast<std::size_t>(n));
        return *this;
    }
    Record& tab(int column);                          // Tn: continue at column n
    Record& i(long long v, int w) { return i(v, w, 1); }  // Iw
    Record& i(long long v, int w, int m) {                // Iw.m
        if (w > 0) format_i(grow(static_cast<std::size_t>(w)), v, w, m);
        return *this;
    }
    Record& i0(long long v, int w) { return i(v, w, w); }  // Iw.w: leading zeros
    Record& f(double v, int w, int d) {                   // Fw.d
        if (w > 0) format_f(grow(static_cast<std::size_t>(w)), v, w, d);
        return *this;
    }
    Record& a(std::string_view s, int w) { return text(s.substr(0, static_cast<std::size_t>(w))); }  // Aw
    Record& a(std::string_view s) { return text(s); }  // A
    Record& ff() { *grow(1) = '\f'; return *this; }  // the page-break character

    std::string_view view() const { return buf_.view(); }
    std::size_t size() const { return buf_.size(); }

private:
    char* grow(std::size_t n) { return buf_.grow(n); }

    ByteBuffer buf_{256};
};


// Reading numeric fields of a record (Iw and Fw.d). blanks_zero: blanks after
// the first non-blank read as the digit 0 (leading blanks are skipped); else
// every blank is ignored. An all-blank field is 0. False when the field does
// not read (a bad character, a lone sign or point, an exponent without digits,
// a value beyond the range of the type).
bool read_int_field(std::string_view field, bool blanks_zero, std::int32_t& value);
// Without a decimal point the last d digits are decimals.
bool read_real_field(std::string_view field, int d, bool blanks_zero, double& value);
bool read_real_field(std::string_view field, int d, bool blanks_zero, float& value);
// The number of the common form (an optional sign, at most 15 digits with at
// most one point among them) that starts at p, read as read_real_field reads
// it, in the same pass that finds where it ends: the end, or nullptr when
// what starts at p is no such number. point: whether it has one.
const char* read_plain_number(const char* p, const char* end, int d, double& value, bool& point);

enum class ReadResult { record, end, error };

// What a worker of a parallel file run reads and writes in place of the
// units: a block of lines of the input data file, and the records written to
// the file units and to the screen, each in the form it takes there.
struct Capture {
    std::string_view input;  // lines of the input data file not yet read
    ByteBuffer file;         // records for the file units, each ended by CR LF
    ByteBuffer screen;       // records for the screen, as they show there
};

// A file descriptor of its own, closed when it goes: the core's.
using FileHandle = core::Descriptor;

// The status of a file read by position that is neither a regular file nor a
// folder (a FIFO, a device, a socket): the system's "Illegal seek", for such a
// file has no records to be read by number.
constexpr int NOT_REGULAR = ESPIPE;

// Opens an existing regular file, read only. Its kind is asked of the name
// before the open, so that no FIFO or device is ever opened, and again of the
// open file. 0 or the system's error number: EISDIR for a folder, NOT_REGULAR
// for any other kind that is no regular file. st describes the open file.
using core::open_regular;

// What kind of file a mode names, for messages: "regular file", "folder",
// "FIFO", "device", "socket" or "link".
using core::file_kind;

// Reads up to dst.size() bytes of a file from byte `at`, retrying after
// interruptions; got is less only where the file ends. 0 or the system's error number.
using core::read_at;

class Records {
public:
    static constexpr int KEYBOARD = 5;
    static constexpr int SCREEN = 6;

    // dirfd: the folder against which relative file names are resolved.
    Records(std::istream& keyboard, std::ostream& screen, int dirfd = AT_FDCWD);
    ~Records();
    Records(const Records&) = delete;
    Records& operator=(const Records&) = delete;

    // The builder for the next record, cleared.
    Record& rec() { return rec_.clear(); }
    // Writes the record built in rec() to a unit.
    void write(int unit) { write(unit, rec_.view()); }
    void write(int unit, std::string_view record);
    // A list-directed record: one blank, then the pieces with nothing between them.
    void list(int unit, std::initializer_list<std::string_view> pieces);

    // Reads one line of a unit into a text of n characters: the first n
    // characters of the line, padded with blanks. A "\r" just before the "\n"
    // belongs to the line end; the last line counts even without a line end.
    // However long the line, only n characters are held. The screen is
    // flushed before a keyboard read, and a signal that is pending then, or
    // that comes while a keyboard or a station file that is a pipe is
    // awaited, stops the run. A file that fails other than at its end stops
    // the run with a report naming the file.
    ReadResult read(int unit, char* dst, std::size_t n) { return read_line(unit, dst, n, true); }
    template <std::size_t N>
    ReadResult read(int unit, Text<N>& t) { return read(unit, t.c.data(), N); }
    // As read, but a file that fails other than at its end gives error and the
    // run goes on: the area list ends quietly at a record it cannot read.
    template <std::size_t N>
    ReadResult read_or_error(int unit, Text<N>& t) { return read_line(unit, t.c.data(), N, false); }
    // A keyboard answer where the run cannot go on without one: the end of the
    // keyboard input stops the run (stop_end_of_keyboard).
    void answer(char* dst, std::size_t n);
    template <std::size_t N>
    void answer(Text<N>& t) { answer(t.c.data(), N); }
    // A file name answered at the keyboard: the whole line, blanks trimmed at
    // both ends, as answer() for the end of the input. Of a line longer than
    // any name a system takes, longest_name characters are held untrimmed, so
    // that its open fails and no file of a shorter name is made.
    void answer_name(std::string& name);
    static constexpr std::size_t longest_name = 1 << 16;

    // Opens return 0 or the system's error number (21 for a directory).
    int open_input(int unit, std::string_view name);   // existing text file
    // Created when it does not exist; an existing file keeps its contents
    // until replace_output (or until its first records reach it).
    int open_output(int unit, std::string_view name);
    // An existing regular file, read only (open_regular: NOT_REGULAR for a FIFO,
    // a device or a socket, which are never opened).
    int open_binary(int unit, std::string_view name);
    // The folder against which relative file names are resolved.
    int dirfd() const { return dirfd_; }
    // The size of a binary unit's file in bytes; 0 or the system's error number.
    int binary_size(int unit, std::int64_t& size) const;
    // Reads bytes of a binary unit from byte `at` (read_at); 0 or the system's error number.
    int read_binary(int unit, std::int64_t at, std::span<unsigned char> dst, std::size_t& got) const;
    // Empties an output file opened over an existing one: its old contents go
    // only when the run is sure to write it. A failure stops the run.
    void replace_output(int unit);
    // Takes over an open descriptor as a text unit (standard input as the
    // input file, standard output as the output file); the unit closes it.
    // The name is what messages call it. A regular file that the run holds
    // open already is refused (EBUSY) and the descriptor closed; a pipe or a
    // terminal is never taken for another unit's file.
    int attach_input(int unit, int fd, std::string_view name);
    int attach_output(int unit, int fd, std::string_view name);
    // Closes a unit, keeping the file; no effect on a unit that is not open.
    // An output file whose buffered records cannot be written stops the run.
    void close(int unit);
    void close_all_quietly() noexcept;

    bool is_open(int unit) const;
    std::string_view name_of(int unit) const;
    // Whether a file of this name exists (a directory does; a name holding a NUL does not).
    bool exists(std::string_view name) const;
    // Whether a unit is open on this name, as spelled.
    bool is_open_name(std::string_view name) const;
    // Whether a unit is open on this very file (device and inode), however spelled.
    bool is_open_file(std::string_view name) const { return unit_holding(name) != 0; }
    // The unit open on this very file, or 0.
    int unit_holding(std::string_view name) const;
    // The unit open on the regular file of a descriptor, or 0.
    int unit_holding_fd(int fd) const;
    // The keyboard and the screen of the program itself, by descriptor (-1:
    // none). Where one of them is a regular file (answers read from a file, a
    // screen written into one), that file is in use like any unit's, so the
    // dialogue never takes it for the output or the input file.
    void hold_console(int keyboard_fd, int screen_fd);

    // Writes buffered screen output: before every keyboard read and at the end.
    void flush_screen();
    // Whether a screen write has failed (a closed pipe, a full disk): from the
    // first failure on nothing more is written to the screen, and the run,
    // which goes on to its end, ends with status 1.
    bool screen_failed() const { return screen_failed_; }
    // Whether a write of an output unit that is a pipe failed because its
    // reader closed it (EPIPE): what is not written has nowhere to go.
    bool output_pipe_closed() const { return output_pipe_closed_; }

    // From here on (until called with nullptr) every read of a file unit
    // takes the next line of capture->input, and every write goes to the
    // capture instead of its unit: a worker's records, replayed in order later.
    void capture(Capture* capture) { capture_ = capture; }
    // Whole records as write() puts them into a file (each ended by CR LF,
    // none holding a line feed of its own): the file receives them in the
    // same pieces as when they are written one by one, so a failed write
    // stops the run at the same record.
    void write_records(int unit, std::string_view records);
    // Lines as the screen shows them (from a capture).
    void write_shown(std::string_view lines);
    // From here on (on) or no longer (off, after the write in progress) the
    // unit's full buffers are written by a thread of their own while the
    // next one fills. A write that failed stops the run at the next write of
    // the unit's buffer, at the next record shown on the screen, at settle()
    // or when the unit closes: whatever the run shows after a failure on one
    // thread, it shows the same.
    void write_behind(int unit, bool on);
    // Waits for the writes in progress of every unit written behind; one
    // that failed stops the run.
    void settle();
    // Whether a read of a text input unit would not wait (what the line
    // reads left, the end of its file, or more of it there already), at once
    // or within timeout_ms milliseconds. A signal caught before or meanwhile
    // stops the run. Like read_piece it looks at no other unit. A stop_fd
    // of 0 or more that becomes readable ends the wait too (false).
    bool input_ready(int unit, int timeout_ms, int stop_fd = -1);
    // The next piece of a text input unit as the line reads take it from the
    // file, what they left unread first: at most n bytes, 0 at the end. A
    // failed read stops the run as a line read does. It looks at no other
    // unit, so one thread can read the input while another writes the output.
    std::size_t read_piece(int unit, char* dst, std::size_t n);

private:
    class Behind;
    struct File;
    File* file(int unit) const;
    ReadResult read_line(int unit, char* dst, std::size_t n, bool stop_on_error);
    // One read of an input file, of the length of its buffer, into dst: the
    // count, 0 at the end of the file, or below 0 when it failed (and
    // stop_on_error is not set).
    static ssize_t read_file(File& f, char* dst, bool stop_on_error);
    // Fills an input file's empty buffer: false at the end of the file or,
    // without stop_on_error, when the read fails.
    static bool refill(File& f, bool stop_on_error);
    // Writes an output file's buffer to the file.
    void flush(File& f);
    // A write of f that failed with err: stops the run.
    [[noreturn]] void write_failed(const File& f, int err);
    // The unit's full buffers are no longer written by a thread of their own.
    void end_behind(File& f);
    // The text input file of a unit; a unit not open for reading stops the run.
    File& input_file(int unit);
    template <typename Keep>
    bool keyboard_line(Keep keep);
    void note_screen();
    int open_unit(int unit, std::string_view name, int flags, int kind);
    int attach_unit(int unit, int fd, std::string_view name, int kind);
    void enter(int unit, std::unique_ptr<File> f);
    int unit_holding(dev_t dev, ino_t ino) const;
    void write_screen(std::string_view record);
    void write_captured(int unit, std::string_view record);

    std::istream& keyboard_;
    std::ostream& screen_;
    int dirfd_;
    bool screen_failed_ = false;
    bool output_pipe_closed_ = false;
    std::map<int, std::unique_ptr<File>> files_;
    // The regular files behind the keyboard and the screen (hold_console).
    struct Held {
        int unit = 0;
        dev_t dev = 0;
        ino_t ino = 0;
    };
    std::vector<Held> console_files_;
    // The two units looked up last, the latest first: a station is read from
    // one unit and its records go to another. Forgotten whenever a unit
    // opens or closes.
    struct Looked {
        int unit = 0;
        File* file = nullptr;
    };
    mutable std::array<Looked, 2> looked_{};
    void forget_looked() { looked_ = {}; }
    Record rec_;
    Capture* capture_ = nullptr;
    int behind_units_ = 0;  // units written behind
};

}  // namespace travok
