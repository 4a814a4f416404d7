#include "tool_io.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>
#include <unistd.h>

#include "commands.hpp"
#include "grid/grid_writer.hpp"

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
        if (a.starts_with("-") && a != "-") return fail("unknown option " + std::string(a));
        if (!operand.empty()) return fail("one " + std::string(what) + " only");
        operand = a;
    }
    return std::nullopt;
}

std::string shortest(double v) { return shortest_of(v); }
std::string shortest(float v) { return shortest_of(v); }

std::string shown(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    for (char& ch : s)
        if (ch < 0x20 || ch > 0x7E) ch = '?';
    return s;
}

std::vector<unsigned char> read_whole(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw ToolError("cannot read " + path.string() + ": it is a folder");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ToolError("cannot read " + path.string() + ": " + std::strerror(errno));
    std::vector<unsigned char> bytes;
    std::array<char, 1 << 16> chunk{};
    while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0)
        bytes.insert(bytes.end(), chunk.data(), chunk.data() + in.gcount());
    if (in.bad()) throw ToolError("cannot read " + path.string());
    return bytes;
}

void write_all_whole(const std::vector<std::pair<std::filesystem::path, std::vector<unsigned char>>>& files) {
    std::vector<std::filesystem::path> written;
    const auto discard = [&written] {
        std::error_code ignored;
        for (const auto& p : written) std::filesystem::remove(p, ignored);
    };
    for (const auto& [path, bytes] : files) {
        std::filesystem::path partial = path;
        partial += ".new-" + std::to_string(::getpid());
        try {
            write_file_whole(partial, bytes);
        } catch (const GridWriteError& e) {
            discard();
            // The writer names the temporary file; the user knows only the real one.
            std::string why = e.what();
            const std::string prefix = "cannot write " + partial.string() + ": ";
            if (why.starts_with(prefix)) why.erase(0, prefix.size());
            throw ToolError("cannot write " + path.string() + ": " + why);
        }
        written.push_back(partial);
    }
    for (std::size_t k = 0; k < files.size(); ++k) {
        std::error_code ec;
        std::filesystem::rename(written[k], files[k].first, ec);
        if (ec) {
            // A file already renamed would now stand beside an old partner: take it away too.
            std::error_code ignored;
            for (std::size_t done = 0; done < k; ++done) std::filesystem::remove(files[done].first, ignored);
            discard();
            throw ToolError("cannot write " + files[k].first.string() + ": " + ec.message());
        }
    }
}

}  // namespace travok::tool
