/*
 * Turns the subgrids of a grid-shift file into pairs of .las and .los files, and turns one
 * accepted pair back into a single-subgrid NTv2 file. On the way in, the core's reader yields
 * headers and grids that share an index; each chosen subgrid becomes a PairOut with a checked
 * header, and then two byte buffers. On the way out, the pair is checked first, then its rows are
 * turned east to west and serialised. Both NTv2 builders append through Writer, so the order of
 * their calls is the layout of the file. Output is complete in memory before write_all_whole is
 * called.
 */
#include "ntv2_commands.hpp"

#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <set>

#include "commands.hpp"
#include "core/grid_name.hpp"
#include "core/geotiff.hpp"
#include "system/grid_writer.hpp"
#include "pair_check.hpp"
#include "tool_io.hpp"
#include "travok/travok.hpp"

namespace travok::tool {

namespace {

// Shifting the value, rather than copying its memory, puts the lowest byte first on a host of
// either byte order: 11 becomes 11, 0, 0, 0. The four bytes from at must already exist, because
// nothing here grows the vector.
void put32(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v) {
    for (std::size_t k = 0; k < 4; ++k) b[at + k] = static_cast<unsigned char>(v >> (8 * k));
}
void put64(std::vector<unsigned char>& b, std::size_t at, std::uint64_t v) {
    for (std::size_t k = 0; k < 8; ++k) b[at + k] = static_cast<unsigned char>(v >> (8 * k));
}
// Fills exactly 8 bytes: "NAD27" gets three blanks after it, an empty text becomes eight blanks,
// and a longer text loses what follows its eighth character.
void put_text(std::vector<unsigned char>& b, std::size_t at, std::string_view s) {
    for (std::size_t k = 0; k < 8; ++k) b[at + k] = static_cast<unsigned char>(k < s.size() ? s[k] : ' ');
}

// Appends one 16-byte record.
class Writer {
public:
    explicit Writer(std::vector<unsigned char>& b) : b_(b) {}
    // The value takes 4 of the 8 value bytes; the other 4 keep the zeros that start put there.
    void integer(std::string_view key, std::int32_t v) {
        const std::size_t at = start(key);
        put32(b_, at, std::bit_cast<std::uint32_t>(v));
    }
    // The vector goes to put64 by reference, so put64 sees the room that start adds while the
    // arguments are being evaluated.
    void real(std::string_view key, double v) { put64(b_, start(key), std::bit_cast<std::uint64_t>(v)); }
    void text(std::string_view key, std::string_view v) { put_text(b_, start(key), v); }
    // A node record has no key: its four reals lie at offsets 0, 4, 8 and 12 and fill all 16
    // bytes.
    void node(float a, float b, float c, float d) {
        const std::size_t at = b_.size();
        b_.resize(at + NTV2_NODE_BYTES, 0);
        const float v[] = {a, b, c, d};
        for (std::size_t k = 0; k < 4; ++k) put32(b_, at + 4 * k, std::bit_cast<std::uint32_t>(v[k]));
    }

private:
    // Puts the key and makes room for the value, zeroed (the padding after an integer).
    std::size_t start(std::string_view key) {
        // The old size must be taken before the resize, since it is where the new record begins.
        // An index is returned and not a pointer, as growth may move the bytes.
        const std::size_t at = b_.size();
        b_.resize(at + NTV2_RECORD_BYTES, 0);
        put_text(b_, at, key);
        return at + 8;
    }
    // Refers to the caller's vector, which must outlive the Writer.
    std::vector<unsigned char>& b_;
};

// Appends to the name and replaces no extension: the base "area.v2" with ".las" gives
// "area.v2.las", where replace_extension would drop ".v2".
std::filesystem::path with_suffix(std::string_view base, const char* suffix) {
    std::filesystem::path p(base);
    p += suffix;
    return p;
}

}  // namespace

// Both shift vectors must have the same length, already in file order, because one index walks the
// two. A grid of 23 columns and 2 rows gives 46 nodes, hence 23 records besides the nodes and 46
// node records, 69 * 16 = 1104 bytes.
std::vector<unsigned char> ntv2_bytes(const Ntv2Out& g) {
    std::vector<unsigned char> b;
    // The overview, one subgrid header and the end record, then the nodes.
    b.reserve(static_cast<std::size_t>(2 * NTV2_HEADER_RECORDS + 1) * NTV2_RECORD_BYTES);
    Writer w(b);
    w.integer("NUM_OREC", NTV2_HEADER_RECORDS);
    w.integer("NUM_SREC", NTV2_HEADER_RECORDS);
    w.integer("NUM_FILE", 1);
    w.text("GS_TYPE", "SECONDS");
    w.text("VERSION", "NTv2.0");
    w.text("SYSTEM_F", "NAD27");
    w.text("SYSTEM_T", "NAD83");
    // Clarke 1866 and GRS 80, the ellipsoids of the two datums.
    w.real("MAJOR_F", 6378206.4);
    w.real("MINOR_F", 6356583.8);
    w.real("MAJOR_T", 6378137.0);
    w.real("MINOR_T", 6356752.314140356);
    w.text("SUB_NAME", g.sub_name);
    w.text("PARENT", "NONE");
    // No dates: the same pair always gives the same file.
    w.text("CREATED", "");
    w.text("UPDATED", "");
    w.real("S_LAT", g.S_LAT);
    w.real("N_LAT", g.N_LAT);
    w.real("E_LONG", g.E_LONG);
    w.real("W_LONG", g.W_LONG);
    w.real("LAT_INC", g.LAT_INC);
    w.real("LONG_INC", g.LONG_INC);
    // to_ntv2 refuses a pair with more nodes than an int32 holds before it calls this, so the cast
    // keeps its count.
    w.integer("GS_COUNT", static_cast<std::int32_t>(g.lat_shift.size()));
    // A pair holds no accuracies: they are written as 0.
    for (std::size_t k = 0; k < g.lat_shift.size(); ++k) w.node(g.lat_shift[k], g.lon_shift[k], 0.0f, 0.0f);
    w.real("END", 0.0);
    return b;
}

// Needs c.grids[k] to be the grid of c.file.subgrids[k]. Names, edges and counts come from the
// header, the node values from the grid.
std::vector<unsigned char> ntv2_file_bytes(const core::Ntv2Contents& c) {
    std::vector<unsigned char> b;
    Writer w(b);
    const core::Ntv2File& f = c.file;
    // The test is made on what ntv2_text leaves of the value, but a value that passes is returned
    // as stored.
    const auto text_or = [](const std::string& v, std::string_view other) {
        return core::ntv2_text(v).empty() ? std::string(other) : v;
    };
    // The four axes are taken together or not at all. If one is zero, negative or NaN, all four
    // defaults are used, so that no ellipsoid mixes an axis from the file with a default one.
    const bool ellipsoids = f.MAJOR_F > 0.0 && f.MINOR_F > 0.0 && f.MAJOR_T > 0.0 && f.MINOR_T > 0.0;
    w.integer("NUM_OREC", NTV2_HEADER_RECORDS);
    w.integer("NUM_SREC", NTV2_HEADER_RECORDS);
    w.integer("NUM_FILE", static_cast<std::int32_t>(f.subgrids.size()));
    w.text("GS_TYPE", "SECONDS");
    w.text("VERSION", text_or(f.version, "NTv2.0"));
    w.text("SYSTEM_F", text_or(f.system_f, "NAD27"));
    w.text("SYSTEM_T", text_or(f.system_t, "NAD83"));
    w.real("MAJOR_F", ellipsoids ? f.MAJOR_F : 6378206.4);
    w.real("MINOR_F", ellipsoids ? f.MINOR_F : 6356583.8);
    w.real("MAJOR_T", ellipsoids ? f.MAJOR_T : 6378137.0);
    w.real("MINOR_T", ellipsoids ? f.MINOR_T : 6356752.314140356);
    // The edges in seconds, as the nodes are held.
    const double per = core::seconds_per_unit(f.gs_type);
    const auto seconds = [per](double v) { return per == 1.0 ? v : v * per; };
    for (std::size_t k = 0; k < f.subgrids.size(); ++k) {
        const core::Ntv2Subgrid& s = f.subgrids[k];
        const core::Grid& g = c.grids[k];
        // SUB_NAME and PARENT are cut at the same length, so a child's PARENT still matches the
        // SUB_NAME of the subgrid it names.
        w.text("SUB_NAME", s.name.substr(0, 8));
        w.text("PARENT", s.parent.substr(0, 8));
        w.text("CREATED", s.created);
        w.text("UPDATED", s.updated);
        w.real("S_LAT", seconds(s.S_LAT));
        w.real("N_LAT", seconds(s.N_LAT));
        w.real("E_LONG", seconds(s.E_LONG));
        w.real("W_LONG", seconds(s.W_LONG));
        w.real("LAT_INC", seconds(s.LAT_INC));
        w.real("LONG_INC", seconds(s.LONG_INC));
        // Must equal columns times rows below: a reader finds the next subgrid header by stepping
        // over this many node records.
        w.integer("GS_COUNT", s.GS_COUNT);
        const auto columns = static_cast<std::size_t>(g.ARNCOL), rows = static_cast<std::size_t>(g.nrow);
        // Rows from the south; within a row from the east.
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t col = 0; col < columns; ++col) {
                // The grid is held from the west, the file runs from the east, so the column is
                // mirrored within its row. With 23 columns, r = 0 and col = 0 read index 22, the
                // eastern end of the southern row; r = 1 and col = 0 read 45.
                const std::size_t at = r * columns + (columns - 1 - col);
                w.node(g.las[at], g.los[at], 0.0f, 0.0f);
            }
    }
    w.real("END", 0.0);
    return b;
}

namespace {

// Help that was asked for goes to standard output; complaints about usage go through fail to
// standard error.
void from_usage() {
    std::fputs(
        "usage: travok-grid from-ntv2 FILE.gsb|FILE.tif BASE [--subgrid NAME] [--title TEXT]\n"
        "\n"
        "Writes TRAVOK grid pairs from the subgrids of an NTv2 grid-shift file\n"
        "(either byte order; GS_TYPE seconds, minutes or degrees) or from the\n"
        "grids of a GeoTIFF grid file (FILE.tif, FILE.tiff). A file of one\n"
        "subgrid gives BASE.las and BASE.los; a file of several gives one pair per\n"
        "subgrid, BASE_NAME.las and BASE_NAME.los after the subgrid's name (letters,\n"
        "digits, '.', '-' and '_' kept, any other character as '_'), and the\n"
        "area list lines (AREA.PAR) that put each child subgrid before its parent,\n"
        "so that the finest subgrid holding a station converts it. An area list\n"
        "opens 8 areas at most; travok -g FILE.gsb opens every subgrid. The NTv2\n"
        "file's source datum takes the place of NAD 27 and its target datum that\n"
        "of NAD 83. All files are written under temporary names and renamed only\n"
        "when all are whole.\n"
        "\n"
        "options:\n"
        "  --subgrid NAME   only this subgrid, as BASE.las and BASE.los\n"
        "  --title TEXT     header title of every pair, at most 56 characters\n"
        "                   (default: the subgrid's name and datums)\n"
        "  --help           this text\n",
        stdout);
}

void to_usage() {
    std::fputs(
        "usage: travok-grid to-ntv2 BASE FILE.gsb\n"
        "\n"
        "Writes FILE.gsb, an NTv2 grid-shift file with one subgrid (little-endian,\n"
        "GS_TYPE seconds, NAD27 to NAD83), from the pair BASE.las / BASE.los. The\n"
        "pair must be one TRAVOK opens. The subgrid is named after the pair's tag;\n"
        "the title has no place in NTv2 and is not kept.\n",
        stdout);
}

// Returns the status it is given, so that a caller can report and leave in one statement. The
// command is printed by its length because a string_view need not end in a null character.
int fail(std::string_view command, const std::string& message, int status = FAILED) {
    std::fprintf(stderr, "travok-grid %.*s: %s\n", static_cast<int>(command.size()), command.data(), message.c_str());
    return status;
}

// The datums are added only as a couple: if either is empty or holds a '?', the title stops after
// the subgrid's name. The cut at the end keeps the default within the limit that from_ntv2 sets
// for --title.
std::string default_title(const core::Ntv2File& f, const core::Ntv2Subgrid& g) {
    std::string title = "NTv2 subgrid " + core::ntv2_text(g.name);
    const std::string from = core::ntv2_text(f.system_f), to = core::ntv2_text(f.system_t);
    if (!from.empty() && !to.empty() && from.find('?') == std::string::npos && to.find('?') == std::string::npos)
        title += ", " + from + " to " + to;
    return title.substr(0, GRID_TITLE_BYTES);
}

// The subgrid's part of the base name of its pair: a subgrid name is the
// file's text, and no character of it may lead the pair into another folder.
std::string name_part(const core::Ntv2Subgrid& g, std::size_t number) {
    std::string s = core::ntv2_text(g.name);
    for (char& ch : s) {
        // Plain ASCII ranges keep the result independent of the locale. A name such as "ON/83"
        // becomes "ON_83".
        const bool kept = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                          ch == '.' || ch == '-' || ch == '_';
        if (!kept) ch = '_';
    }
    // The number stands in for an empty name; the caller counts from 1, so a nameless second
    // subgrid gives BASE_2.
    return s.empty() ? std::to_string(number) : s;
}

// One pair to be written from subgrid k of the file.
struct PairOut {
    // Index into both c.file.subgrids and c.grids.
    std::size_t k = 0;
    // Without .las or .los, which are added when the files are built.
    std::string base;
    // Serves both files of the pair, so the two cannot differ in shape or position.
    GridHeader header;
};

// Builds the header and refuses a subgrid that no pair can hold. A null title asks for the default
// one. It runs for every chosen subgrid before any bytes are made, so one refusal means that
// nothing is written.
PairOut pair_of(const core::Ntv2Contents& c, std::size_t k, const std::string& base, const std::string* title) {
    const core::Ntv2Subgrid& s = c.file.subgrids[k];
    const core::Grid& g = c.grids[k];
    const std::string sub = "subgrid '" + g.name + "'";
    if (g.ARNCOL < GRID_MIN_NCOL)
        throw ToolError(sub + " has " + std::to_string(g.ARNCOL) +
                        " columns; TRAVOK reads grids of at least 23 columns" +
                        (c.grids.size() > 1 ? " (travok -g FILE.gsb opens it as it is)" : ""));
    PairOut out;
    out.k = k;
    out.base = base;
    GridHeader& h = out.header;
    h.GTITLE = title ? *title : default_title(c.file, s);
    // to_ntv2 names its subgrid after the first 8 characters of this tag.
    h.GTAG = s.name;
    h.NCOL = g.ARNCOL;
    h.NROW = g.nrow;
    // Column 1 of the pair is the western edge, in degrees east-positive.
    h.XORIG = static_cast<float>(g.ARXMIN);
    h.XSPACE = static_cast<float>(g.ARDX);
    h.YORIG = static_cast<float>(g.ARYMIN);
    h.YSPACE = static_cast<float>(g.ARDY);
    // Tested after the narrowing to float, because that is the form the header keeps: an edge may
    // be finite in double precision and still not fit.
    for (const float v : {h.XORIG, h.XSPACE, h.YORIG, h.YSPACE})
        if (!std::isfinite(v)) throw ToolError(sub + ": its edges or spacing do not fit a grid header");
    // A positive spacing can become 0 when narrowed, as 1e-50 does, and would put all columns or
    // rows in one place.
    if (!(h.XSPACE > 0.0f && h.YSPACE > 0.0f)) throw ToolError(sub + ": its spacing is too fine for a grid header");
    return out;
}

// The core holds the grid from the south-west, as a pair does.
NodeValues node_values(const core::Grid& g, bool latitude) {
    const std::vector<float>& v = latitude ? g.las : g.los;
    const auto columns = static_cast<std::size_t>(g.ARNCOL);
    // i and j count from 1, column and row. With 23 columns, i = 1 and j = 2 give index 23, the
    // western node of the second row. The lambda keeps a reference to the grid's values, so the
    // grid must outlive it.
    return [&v, columns](std::int32_t i, std::int32_t j) {
        return v[static_cast<std::size_t>(j - 1) * columns + static_cast<std::size_t>(i - 1)];
    };
}

}  // namespace

// The arguments are judged before the file is opened, and their faults return USAGE. Later
// failures are thrown, and the handlers at the end turn them into a message and FAILED.
int from_ntv2(std::span<const std::string_view> args) {
    constexpr std::string_view me = "from-ntv2";
    std::vector<std::string> names;
    std::string subgrid, title;
    // Flags, and not a test for empty text, tell whether an option was given: --title "" asks for
    // an empty title, not for the default.
    bool has_subgrid = false, has_title = false;
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string_view a = args[k];
        if (a == "--help" || a == "-h") {
            from_usage();
            return OK;
        }
        if (a == "--subgrid" || a == "--title") {
            if (k + 1 == args.size()) return fail(me, "option " + std::string(a) + " needs a value", USAGE);
            // The next argument is the value even if it starts with "--"; stepping k keeps the
            // loop from reading it again.
            const std::string value(args[++k]);
            if (a == "--subgrid") {
                subgrid = core::ntv2_text(value);
                has_subgrid = true;
            } else {
                title = value;
                has_title = true;
            }
        } else if (a.starts_with("--")) {
            return fail(me, "unknown option " + std::string(a) + " (try --help)", USAGE);
        } else {
            // Only "--" marks an unknown option, so an argument such as "-x" is taken as a name.
            names.emplace_back(a);
        }
    }
    if (names.size() != 2) return fail(me, "needs FILE.gsb and BASE (try --help)", USAGE);
    const std::string base = std::string(core::pair_base(names[1]));
    if (title.size() > GRID_TITLE_BYTES) return fail(me, "the title holds at most 56 characters", USAGE);

    try {
        // The name alone decides which reader runs. Both give the same contents, so nothing below
        // depends on the format.
        const core::Ntv2Contents c =
            core::names_geotiff(names[0]) ? core::read_geotiff(names[0]).contents : core::read_ntv2(names[0]);
        const std::vector<core::Ntv2Subgrid>& subgrids = c.file.subgrids;
        const std::string* const given_title = has_title ? &title : nullptr;
        std::vector<PairOut> pairs;
        if (has_subgrid) {
            // Stops at the first match, so of two subgrids with one name the earlier in the file
            // is taken.
            for (std::size_t k = 0; k < subgrids.size() && pairs.empty(); ++k)
                if (c.grids[k].name == subgrid) pairs.push_back(pair_of(c, k, base, given_title));
            if (pairs.empty()) {
                std::string held;
                for (const core::Grid& g : c.grids) held += (held.empty() ? "'" : ", '") + g.name + "'";
                throw ToolError("no subgrid is named '" + core::ntv2_text(subgrid) + "'; the file holds " + held);
            }
        } else if (subgrids.size() == 1) {
            pairs.push_back(pair_of(c, 0, base, given_title));
        } else {
            // Different subgrid names can become alike in name_part: "A/B" and "A B" both give
            // "A_B". Without this check the second pair would take the place of the first.
            std::set<std::string> taken;
            for (std::size_t k = 0; k < subgrids.size(); ++k) {
                const std::string b = base + "_" + name_part(subgrids[k], k + 1);
                if (!taken.insert(b).second)
                    throw ToolError("two subgrids would both be written as the pair " + b +
                                    " (write them one at a time with --subgrid)");
                pairs.push_back(pair_of(c, k, b, given_title));
            }
        }

        std::vector<FileBytes> files;
        for (const PairOut& p : pairs) {
            const core::Grid& g = c.grids[p.k];
            files.push_back({std::filesystem::path(p.base + ".las"), grid_file_bytes(p.header, node_values(g, true))});
            files.push_back({std::filesystem::path(p.base + ".los"), grid_file_bytes(p.header, node_values(g, false))});
        }
        // What was written is said only once every file is in place.
        write_all_whole(files, {names[0]}, [&] {
            for (const PairOut& p : pairs) {
                const GridHeader& h = p.header;
                const std::string sub = "subgrid '" + c.grids[p.k].name + "'";
                std::printf("wrote %s.las and %s.los from %s: %d columns, %d rows, longitude %s to %s, latitude %s to "
                            "%s (degrees, east-positive)\n",
                            p.base.c_str(), p.base.c_str(), sub.c_str(), h.NCOL, h.NROW, shortest(h.XORIG).c_str(),
                            degrees7(grid_east_edge(h)).c_str(), shortest(h.YORIG).c_str(),
                            degrees7(grid_north_edge(h)).c_str());
                // Reported as a warning only: the pair is in place by now and the command still
                // returns OK.
                const Reach reach = reach_of(h.XORIG, grid_east_edge(h), h.YORIG, grid_north_edge(h), h.NROW);
                if (reach.kind == Reach::none)
                    std::fprintf(stderr,
                                 "travok-grid from-ntv2: warning: stations (formats 1 to 3 and the dialogue) cannot "
                                 "reach the pair %s: %s; the column formats, the library and the layers can\n",
                                 p.base.c_str(), reach.why.c_str());
            }
            if (pairs.size() > 1) {
                // Comment lines start with '*', so that the lines as printed are an area list.
                std::printf("* area list lines (AREA.PAR), each child subgrid before its parent:\n");
                // Here pairs[k] is the pair of subgrid k: more than one pair arises only in the
                // branch that adds every subgrid in file order.
                for (const std::size_t k : c.order) {
                    // The area name fills exactly 15 columns, cut or padded with blanks, so the
                    // base name starts in column 16.
                    std::string name = c.grids[k].name.substr(0, 15);
                    name.resize(15, ' ');
                    std::printf("%s%s\n", name.c_str(), pairs[k].base.c_str());
                }
                if (pairs.size() > 8)
                    std::printf("* an area list opens 8 areas at most; travok -g %s opens all %zu subgrids\n",
                                names[0].c_str(), pairs.size());
            }
        });
    } catch (const Error& e) {
        return fail(me, e.what());
    } catch (const ToolError& e) {
        // The errors thrown above speak of a subgrid or a pair, so the input's name is put before
        // them.
        return fail(me, names[0] + ": " + e.what());
    }
    return OK;
}

// The nodes and far edges come from the grid that check_pair opened; the tag, origin and spacing
// come from the header of the .las file.
int to_ntv2(std::span<const std::string_view> args) {
    constexpr std::string_view me = "to-ntv2";
    std::vector<std::string> names;
    for (const std::string_view a : args) {
        if (a == "--help" || a == "-h") {
            to_usage();
            return OK;
        }
        if (a.starts_with("--")) return fail(me, "unknown option " + std::string(a) + " (try --help)", USAGE);
        names.emplace_back(a);
    }
    if (names.size() != 2) return fail(me, "needs BASE and FILE.gsb (try --help)", USAGE);
    const std::string base = std::string(core::pair_base(names[0]));

    try {
        // This must come first: the grid used below is taken from the check's result, and only
        // once the pair is accepted.
        const PairCheck check = check_pair(base);
        if (!check.accepted) {
            std::string why = "TRAVOK does not open the pair " + base + ":";
            for (const std::string& line : check.box) why += "\n" + line;
            throw ToolError(why);
        }
        const FileLook las = look_at(with_suffix(base, ".las"));
        if (!las.has_header) throw ToolError("cannot read the header of " + base + ".las");
        const GridHeader& h = las.header;
        const core::Grid& a = *check.area.grid;
        // Written as a negation so that a NaN spacing is refused too.
        if (!(h.XSPACE > 0.0f && h.YSPACE > 0.0f))
            throw ToolError("the pair " + base + " has a spacing that is not positive; NTv2 has no such grid");
        if (a.nrow < 2) throw ToolError("the pair " + base + " has fewer than 2 rows: it holds no cell");
        // One factor is widened before the product is formed: 50000 columns by 50000 rows make
        // 2500000000 nodes, more than the 2147483647 an int32 can hold.
        if (static_cast<std::int64_t>(a.ARNCOL) * a.nrow > std::numeric_limits<std::int32_t>::max())
            throw ToolError("the pair " + base + " has more nodes than an NTv2 subgrid can count");

        Ntv2Out out;
        out.sub_name = h.GTAG.substr(0, 8);
        // Seconds of arc: a single-precision angle times 3600 is exact in double precision.
        out.S_LAT = static_cast<double>(h.YORIG) * 3600.0;
        out.N_LAT = a.ARYMAX * 3600.0;
        // Longitudes change sign here, so the western edge becomes the larger number: a pair from
        // -100 to -90 degrees gives W_LONG = 360000 and E_LONG = 324000.
        out.W_LONG = -static_cast<double>(h.XORIG) * 3600.0;
        out.E_LONG = -a.ARXMAX * 3600.0;
        out.LAT_INC = static_cast<double>(h.YSPACE) * 3600.0;
        out.LONG_INC = static_cast<double>(h.XSPACE) * 3600.0;
        const auto ncol = static_cast<std::size_t>(a.ARNCOL);
        const auto nrow = static_cast<std::size_t>(a.nrow);
        out.lat_shift.reserve(ncol * nrow);
        out.lon_shift.reserve(ncol * nrow);
        // Rows from the south; within a row from the east, the pair's last column.
        for (std::size_t r = 0; r < nrow; ++r)
            for (std::size_t c = 0; c < ncol; ++c) {
                // The same mirroring as in ntv2_file_bytes. The shifts themselves pass unchanged;
                // only their order within a row is turned.
                const std::size_t at = r * ncol + (ncol - 1 - c);
                out.lat_shift.push_back(a.las[at]);
                out.lon_shift.push_back(a.los[at]);
            }
        write_all_whole({{names[1], ntv2_bytes(out)}}, {base + ".las", base + ".los"}, [&] {
            std::printf("wrote %s from %s.las and %s.los: subgrid '%s', %zu columns, %zu rows\n", names[1].c_str(),
                        base.c_str(), base.c_str(), shown(out.sub_name).c_str(), ncol, nrow);
        });
    } catch (const ToolError& e) {
        return fail(me, e.what());
    }
    return OK;
}

}  // namespace travok::tool
