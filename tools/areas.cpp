// travok-grid areas: how TRAVOK reads an area list, line by line. The list is
// read and its pairs opened by the catalog routine of the program, so the
// base name shown is the one TRAVOK takes and the verdict is TRAVOK's own; the
// tool adds only the hints on lines that do not follow the columns.

#include "areas.hpp"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "commands.hpp"
#include "engine/shared.hpp"
#include "engine/catalog.hpp"
#include "tool_io.hpp"
#include "system/stops.hpp"

namespace travok::tool {

namespace {

void usage() {
    std::fputs(
        "usage: travok-grid areas [FILE]\n"
        "\n"
        "Shows how TRAVOK reads an area list: FILE, or else AREA.PAR or area.par\n"
        "of the working folder. For every line it reads: the area name (columns\n"
        "1-15), the base name TRAVOK takes, and whether TRAVOK opens that pair,\n"
        "with the message TRAVOK shows when it does not; and where a line does not\n"
        "follow the columns, what is wrong with it. Base names are found from the\n"
        "working folder, as TRAVOK finds them. Exit status 0 when every entry opens\n"
        "and every line follows the columns, 1 otherwise.\n",
        stdout);
}

// The record length in characters; it has to agree with the Text<80> records that the list is read
// into.
constexpr std::size_t RECORD_CHARS = 80;

// The lines of the file as they stand, line ends left off, for the hints. The
// list is read only when it is a regular file: a FIFO or a device never is.
std::vector<std::string> raw_lines(const std::string& path) {
    const InputFile f = open_input(path);
    const std::vector<unsigned char> bytes = read_bytes(f, path, 0, static_cast<std::size_t>(f.size));
    std::vector<std::string> lines;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    // A line end at the very end of the file adds no empty line, and a last line without one still
    // counts, so raw[k] is line k + 1 of the file.
    for (std::string line; std::getline(in, line);) {
        // Drops the carriage return of a CRLF file, which would otherwise count as a character of
        // the line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string in_quotes(std::string_view s) { return single_quoted(shown(std::string(s))); }

// What keeps a line from being read as its writer meant it.
std::vector<std::string> hints(const std::string& raw, const AreaRecord& taken) {
    // The checks are independent of each other, so one line can collect several hints. The tab and
    // length checks look at the whole raw line, the column checks at its first 80 characters.
    std::vector<std::string> out;
    const std::string record = raw.substr(0, std::min(raw.size(), RECORD_CHARS));
    if (raw.find('\t') != std::string::npos)
        out.push_back("it holds a tab: TRAVOK counts a tab as one column and not as a blank");
    if (raw.size() > RECORD_CHARS && !trimmed(std::string_view(raw).substr(RECORD_CHARS)).empty())
        out.push_back("it runs past column 80: TRAVOK reads only columns 1-80");
    // The index of the first character that is not a blank: a '*' in column 3 gives 2 and draws
    // the hint, while one in column 1 gives 0 and does not.
    const std::size_t first = record.find_first_not_of(' ');
    if (taken.kind == AreaRecord::Kind::entry && first != std::string::npos && first > 0 && record[first] == '*')
        out.push_back("its '*' is not in column 1: TRAVOK takes it for an area, not for a comment");
    const std::string_view name = trimmed(taken.ARNAME.view());
    // A blank within the name suggests that the base name was typed too far left. A line "OHIO
    // ohio" lies wholly within columns 1-15, so both words are taken as the area name, and the
    // hint quotes them.
    if (taken.kind == AreaRecord::Kind::no_base) {
        if (name.find(' ') != std::string_view::npos)
            out.push_back("columns 16-80 are blank: the base name must start after column 15, here it stands "
                          "within the area name " + in_quotes(name));
        else
            out.push_back("columns 16-80 are blank: the base name must start after column 15");
    }
    // Indexes 14 and 15 are columns 15 and 16. The size check must come first, since a shorter
    // record has no column 16 to look at.
    if (taken.kind == AreaRecord::Kind::entry && record.size() > 15 && record[14] != ' ' && record[15] != ' ')
        out.push_back("a word runs across columns 15 and 16: the area name ends at column 15 and the base name "
                      "starts after it");
    return out;
}

// What follows the base name on its line, which TRAVOK does not read.
std::string rest_after_base(const Text<80>& RECORD, const AreaRecord& taken) {
    const std::string_view base = trimmed(taken.base.view());
    // Index 15 is column 16, where the base name field starts; searching from there keeps an equal
    // word in the area name from being found instead.
    const std::string_view tail = RECORD.view().substr(15);
    const std::size_t at = tail.find(base);
    if (base.empty() || at == std::string_view::npos) return {};
    // The commas after the base name go one at a time, with the blanks around them. A tail of
    // "ohio , old grid" with base "ohio" leaves "old grid"; a tail of "ohio ," leaves nothing, and
    // the caller prints no remark.
    std::string_view rest = trimmed(tail.substr(at + base.size()));
    while (!rest.empty() && rest.front() == ',') rest = trimmed(rest.substr(1));
    return std::string(rest);
}

// The screen lines written since the last call, without the empty lines
// around a box.
std::vector<std::string> take_screen(std::ostringstream& screen) {
    std::vector<std::string> lines;
    std::istringstream shown_lines(screen.str());
    for (std::string line; std::getline(shown_lines, line);) lines.push_back(line);
    // Empties the buffer so that the message for one refused pair is not shown again with the
    // next.
    screen.str("");
    while (!lines.empty() && lines.front().empty()) lines.erase(lines.begin());
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

}  // namespace

// Goes through the file twice: raw_lines fetches the text for the hints, then read_area_list reads
// it again as records and calls back for each step. The counter line keeps the two in step. Lines
// left over in raw after the reading ends are looked at separately, to report entries that were
// never reached.
int areas(std::span<const std::string_view> args) {
    std::string path;
    if (const auto status = one_operand(args, "areas", "FILE", usage, path)) return *status;

    // The keyboard is empty, and what the program writes to its screen is held in a buffer, from
    // which take_screen copies the message of a refused pair into the report.
    std::istringstream keyboard;
    std::ostringstream screen;
    Shared sh(keyboard, screen);
    sh.ch.IUKEY = Records::KEYBOARD;
    sh.ch.IUSCR = Records::SCREEN;
    sh.ch.IUAPR = 103;
    if (path.empty()) {
        if (!open_area_list(sh)) {
            std::fprintf(stderr, "travok-grid areas: no AREA.PAR or area.par in the working folder\n");
            return FAILED;
        }
        // Takes the name of the file that was found, so that the hints come from the same file as
        // the records.
        path = std::string(sh.io.name_of(sh.ch.IUAPR));
    }
    std::vector<std::string> raw;
    try {
        raw = raw_lines(path);
    } catch (const ToolError& e) {
        std::fprintf(stderr, "travok-grid areas: %s\n", e.what());
        return FAILED;
    }
    // The unit is already open when the list was found in the working folder; only a FILE given by
    // name is opened here. That comes after raw_lines, so a file refused there is never opened as
    // a unit.
    if (!sh.io.is_open(sh.ch.IUAPR)) {
        if (const int err = sh.io.open_input(sh.ch.IUAPR, path)) {
            std::fprintf(stderr, "travok-grid areas: cannot read %s: %s\n", path.c_str(), std::strerror(err));
            return FAILED;
        }
    }

    std::printf("%s, as TRAVOK reads it:\n", path.c_str());
    bool clean = true;
    std::size_t line = 0;
    AreaListEnd end = AreaListEnd::end_of_file;
    try {
        end = read_area_list(sh, false, [&](const AreaListStep& step) {
            // line is still the index from 0 here. A step with no raw line to match gets an empty
            // text. The conditional yields a copy, which the reference keeps alive until the
            // callback returns.
            const std::string& text = line < raw.size() ? raw[line] : std::string();
            // From here on line is the number counted from 1, as printed. After the reading it is
            // the number of lines reported, which the code below relies on.
            ++line;
            const AreaRecord& taken = step.taken;
            switch (taken.kind) {
            case AreaRecord::Kind::comment:
                std::printf("line %zu: a comment\n", line);
                break;
            case AreaRecord::Kind::blank:
                std::printf("line %zu: blank\n", line);
                break;
            case AreaRecord::Kind::no_base:
                clean = false;
                std::printf("line %zu: area name %s, no base name: TRAVOK reads no further line\n", line,
                            in_quotes(trimmed(taken.ARNAME.view())).c_str());
                break;
            case AreaRecord::Kind::entry:
                std::printf("line %zu: area name %s, base name %s: ", line,
                            in_quotes(trimmed(taken.ARNAME.view())).c_str(), in_quotes(trimmed(taken.base.view())).c_str());
                if (step.accepted) {
                    std::printf("TRAVOK opens this pair as area %d\n", sh.areas.ARCNT);
                } else {
                    clean = false;
                    std::printf("TRAVOK refuses this pair. It shows:\n");
                    for (const std::string& l : take_screen(screen)) std::printf("  %s\n", l.c_str());
                }
                // A remark only: clean stays as it is, so a note behind the base name does not
                // turn the exit status to 1.
                if (const std::string rest = rest_after_base(step.RECORD, taken); !rest.empty())
                    std::printf("  TRAVOK does not read what follows the base name: %s\n", in_quotes(rest).c_str());
                break;
            }
            // Hints are sought for every kind of line. Even a comment that holds a tab or runs
            // past column 80 gets one, and a single hint is enough for exit status 1.
            for (const std::string& h : hints(text, taken)) {
                clean = false;
                std::printf("  this line does not follow the columns: %s\n", h.c_str());
            }
        });
    } catch (const Stop& stop) {
        // line counts the steps already reported, so the line being read at the stop is the next
        // one.
        std::fprintf(stderr, "travok-grid areas: TRAVOK stops at line %zu: %s\n", line + 1, stop.message.c_str());
        return FAILED;
    }
    sh.io.close_all_quietly();

    if (end == AreaListEnd::unreadable) {
        clean = false;
        std::printf("line %zu: cannot be read: TRAVOK ends the list here\n", line + 1);
    }
    for (std::size_t k = line; k < raw.size(); ++k) {
        // Comments and blank lines past the end of the list lose nothing.
        Text<80> RECORD(raw[k]);
        // The same column rules as in the reading decide whether a line would have been an entry;
        // only such lines are reported as lost and turn the exit status to 1.
        const AreaRecord::Kind kind = take_area_record(RECORD).kind;
        if (kind != AreaRecord::Kind::entry && kind != AreaRecord::Kind::no_base) continue;
        clean = false;
        // A full list and an early end lose lines for different reasons, so the message names
        // either the limit or the line where the list ended.
        if (end == AreaListEnd::all_entries)
            std::printf("line %zu: not read: TRAVOK reads 8 entries at most\n", k + 1);
        else
            std::printf("line %zu: not read: the list ended at line %zu\n", k + 1, line);
    }
    std::printf("TRAVOK opens %d %s from this list, then default areas while fewer than 8 are open.\n",
                sh.areas.ARCNT, sh.areas.ARCNT == 1 ? "area" : "areas");
    return clean ? OK : FAILED;
}

}  // namespace travok::tool
