#pragma once
// What the subcommands of travok-grid share: their error type, numbers and
// base names as text, input files read within what they claim, and files
// written whole.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "system/grid_writer.hpp"
#include "system/file_access.hpp"

namespace travok::tool {

// A command that cannot do its work: the message goes to stderr after the
// command's name, and the command ends with a failure status.
struct ToolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The arguments of a command that takes --help and at most one operand:
// nullopt with the operand set (empty when there is none) to go on, or the
// exit status to end with after the usage or the error shown.
std::optional<int> one_operand(std::span<const std::string_view> args, std::string_view command,
                               std::string_view what, void (*usage)(), std::string& operand);

// The shortest text that reads back as the same value.
std::string shortest(double v);
std::string shortest(float v);

// A text from a file as shown in a message: characters that are not
// printable become '?', trailing blanks and NULs are left off.
std::string shown(std::string s);

// An edge computed in double precision from single-precision header fields,
// to seven decimals of a degree (about a centimetre), trailing zeros left off.
std::string degrees7(double v);


// An input file opened for reading by position: a regular file only, whose
// kind is checked before it is opened, so that a FIFO or a device is never
// read. ToolError naming the file when it cannot be.
struct InputFile {
    FileHandle fd;
    std::int64_t size = 0;
};
InputFile open_input(const std::string& path);
// The same without throwing: "" or why the file cannot be read.
std::string try_open_input(const std::string& path, InputFile& f);
// Exactly n bytes from byte `at`; ToolError naming the file otherwise.
std::vector<unsigned char> read_bytes(const InputFile& f, const std::string& path, std::int64_t at, std::size_t n);

// Writes files together with replace_files: a pair is written whole or not at
// all, and an existing name that is no regular file is refused, as is a name
// of one of the command's inputs (the same file by device and inode, through
// any link or spelling), before anything is written. SIGINT, SIGTERM or SIGHUP
// while the files are written or put in place leaves every file as it was
// and ends the tool by that signal, with no report. Once all are in place the
// replacement is done: `report` then says so, and a signal that came since
// ends the tool by that signal only after the report. ToolError on failure.
void write_all_whole(const std::vector<FileBytes>& files, const std::vector<std::string>& inputs,
                     const std::function<void()>& report);

}  // namespace travok::tool
