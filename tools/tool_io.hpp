#pragma once
// What the subcommands of travok-grid share: their error type, numbers as
// text, and files read whole and written whole.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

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

// The whole contents of a file; ToolError naming the file when it cannot be read.
std::vector<unsigned char> read_whole(const std::filesystem::path& path);

// Writes every file under a temporary name first and renames them only when
// all are written, so that a failure leaves no partial output behind and no
// pair with one file new and the other old. ToolError on failure.
void write_all_whole(const std::vector<std::pair<std::filesystem::path, std::vector<unsigned char>>>& files);

}  // namespace travok::tool
