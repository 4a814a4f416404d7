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
// The layer is built in four files by concern: records_stops.cpp (the stops,
// system/stops.hpp), records_write.cpp (writing fields, system/record_buffer.hpp),
// records_read.cpp (reading fields, system/field_reads.hpp) and records_units.cpp
// (the units and their files, and the capture that stands in for them on a
// worker of a parallel file run: this header).

#include <array>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <initializer_list>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "common/text.hpp"
#include "system/record_buffer.hpp"

namespace travok {

enum class ReadResult { record, end, error };

// What a worker of a parallel file run reads and writes in place of the
// units: a block of lines of the input data file, and the records written to
// the file units and to the screen, each in the form it takes there.
struct Capture {
    std::string_view input;  // lines of the input data file not yet read
    ByteBuffer file;         // records for the file units, each ended by CR LF
    ByteBuffer screen;       // records for the screen, as they show there
};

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

    // A text input unit that is a regular file, none of it read ahead of
    // the line reads: where they stand in it, and the size of their reads,
    // so that several threads can read it at offsets of their own.
    struct PositionedInput {
        int fd = -1;
        std::uint64_t offset = 0;  // where the line reads stand
        std::size_t piece = 0;     // the bytes of each of their reads
        std::string name;
    };
    // Such a unit's place, or none (a pipe, a terminal, bytes read ahead).
    std::optional<PositionedInput> positioned_input(int unit);
    // Up to n bytes of such an input at offset, fewer only at its end; a
    // failed read stops the run as a line read does. It touches nothing of
    // the record layer, so any thread may call it at any time.
    static std::size_t read_positioned(const PositionedInput& in, std::uint64_t offset, char* dst, std::size_t n);
    // The line reads of such a unit go on from byte `offset`; a failure stops
    // the run as a failed read does.
    void seek_input(int unit, std::uint64_t offset);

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
