/*
 * Reads and writes NTv2 grid-shift files and carries one subgrid either way between NTv2 and a
 * grid pair. from_ntv2 lets read_ntv2 check the headers and note where the nodes lie, then picks a
 * subgrid, derives its shape, loads its nodes and decodes them one by one for the pair's two
 * files. to_ntv2 has the pair opened by check_pair, fills an Ntv2Out and has ntv2_bytes lay it
 * out. NTv2 counts longitude positive west and columns from the east, a pair the reverse, so both
 * directions flip sign and column order. A ToolError ends either conversion with a message and
 * FAILED.
 */
#include "ntv2.hpp"

#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "commands.hpp"
#include "grid/grid_writer.hpp"
#include "pair_check.hpp"
#include "tool_io.hpp"

namespace travok::tool {

namespace {

// The records of the overview and of a subgrid header, by position.
enum Overview { NUM_OREC, NUM_SREC, NUM_FILE, GS_TYPE, VERSION, SYSTEM_F, SYSTEM_T, MAJOR_F, MINOR_F, MAJOR_T, MINOR_T };
// read_ntv2 uses these values as indices into its list of keys, so the two orders must stay the
// same.
enum SubHeader { SUB_NAME, PARENT, CREATED, UPDATED, S_LAT, N_LAT, E_LONG, W_LONG, LAT_INC, LONG_INC, GS_COUNT };

// 11 records of 16 bytes, 176 in all. The overview and a subgrid header have the same length, so
// one constant serves both.
constexpr std::size_t HEADER_BYTES = NTV2_HEADER_RECORDS * NTV2_RECORD_BYTES;
constexpr std::int32_t MIN_ROWS = 2;  // a point needs a cell of 2 x 2 nodes

// The bytes of a file in its own byte order.
class Reader {
public:
    // Keeps a view, not a copy: the bytes must outlive the Reader. The offsets given to its
    // methods are not checked, so the caller must have loaded enough bytes.
    Reader(std::span<const unsigned char> bytes, bool big_endian) : b_(bytes), big_(big_endian) {}

    // Put together by shifts, so the result does not depend on the byte order of the machine. The
    // bytes 00 00 00 0B give 11 when big_ is set and 184549376 when it is not, which is how
    // read_ntv2 tells the two orders apart.
    std::uint32_t u32(std::size_t at) const {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) v |= static_cast<std::uint32_t>(b_[at + k]) << (8 * (big_ ? 3 - k : k));
        return v;
    }
    std::uint64_t u64(std::size_t at) const {
        std::uint64_t v = 0;
        for (std::size_t k = 0; k < 8; ++k) v |= static_cast<std::uint64_t>(b_[at + k]) << (8 * (big_ ? 7 - k : k));
        return v;
    }
    // The bit pattern is reinterpreted, not converted, so negative integers come out right and a
    // float keeps its exact bits.
    std::int32_t i32(std::size_t at) const { return std::bit_cast<std::int32_t>(u32(at)); }
    float f32(std::size_t at) const { return std::bit_cast<float>(u32(at)); }
    double f64(std::size_t at) const { return std::bit_cast<double>(u64(at)); }
    // The full 8 characters, padding included; callers that compare or print them strip them first
    // or pass them through shown().
    std::string text(std::size_t at) const { return std::string(reinterpret_cast<const char*>(&b_[at]), 8); }

    // The key of record k of the block at `at`, without its trailing blanks and NULs.
    std::string key(std::size_t at, int k) const {
        std::string s = text(at + static_cast<std::size_t>(k) * NTV2_RECORD_BYTES);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
        return s;
    }
    // The value follows the 8-byte key of its record: for NUM_FILE, record 2 counted from 0, of a
    // block at 0 that is byte 2 * 16 + 8 = 40.
    std::size_t value_at(std::size_t at, int k) const { return at + static_cast<std::size_t>(k) * NTV2_RECORD_BYTES + 8; }

private:
    std::span<const unsigned char> b_;
    bool big_;
};

// k counts from 0, the message from 1. Trailing padding is ignored, but a leading blank or a
// lower-case letter makes the key a mismatch.
void expect_key(const Reader& r, std::size_t at, int k, std::string_view key, std::string_view where) {
    const std::string found = r.key(at, k);
    if (found != key)
        throw ToolError("not an NTv2 grid-shift file: record " + std::to_string(k + 1) + " of " + std::string(where) +
                        " should be " + std::string(key) + " but is '" + shown(found) + "'");
}

// A stored 8-character text with its trailing blanks and NULs left off.
std::string stripped(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// Bytes from 0x80 up are refused whether char is signed or not: they are then either negative,
// below 0x20, or above 0x7E. An empty text passes, so default_title tests for that separately.
bool printable(std::string_view s) {
    for (const char ch : s)
        if (ch < 0x20 || ch > 0x7E) return false;
    return true;
}

// An angle in GS_TYPE units as degrees, dividing once so that whole seconds
// give the nearest degrees.
double degrees_of(double v, double seconds_per) {
    // seconds_per comes from seconds_per_unit and is exactly 1, 60 or 3600, so comparing with ==
    // is sound. With seconds, 180000 / 3600 gives 50; multiplying by a rounded 1/3600 would round
    // twice.
    if (seconds_per == 3600.0) return v;
    if (seconds_per == 60.0) return v / 60.0;
    return v / 3600.0;
}

// Writes little-endian on any machine. The vector must already reach past at + 3, for nothing here
// makes it grow.
void put32(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v) {
    for (std::size_t k = 0; k < 4; ++k) b[at + k] = static_cast<unsigned char>(v >> (8 * k));
}
void put64(std::vector<unsigned char>& b, std::size_t at, std::uint64_t v) {
    for (std::size_t k = 0; k < 8; ++k) b[at + k] = static_cast<unsigned char>(v >> (8 * k));
}
// Fills exactly 8 bytes: "END" gets five blanks after it, and a longer text loses everything past
// its eighth character.
void put_text(std::vector<unsigned char>& b, std::size_t at, std::string_view s) {
    for (std::size_t k = 0; k < 8; ++k) b[at + k] = static_cast<unsigned char>(k < s.size() ? s[k] : ' ');
}

// Appends one 16-byte record.
class Writer {
public:
    // Refers to the caller's vector, which must outlive the Writer. Records land in the order of
    // the calls, so that order is the layout of the file.
    explicit Writer(std::vector<unsigned char>& b) : b_(b) {}
    void integer(std::string_view key, std::int32_t v) {
        const std::size_t at = start(key);
        put32(b_, at, std::bit_cast<std::uint32_t>(v));
    }
    // start() enlarges the vector while the arguments are evaluated. That is harmless because
    // put64 takes the vector by reference and an offset, not a pointer that a reallocation would
    // leave dangling.
    void real(std::string_view key, double v) { put64(b_, start(key), std::bit_cast<std::uint64_t>(v)); }
    void text(std::string_view key, std::string_view v) { put_text(b_, start(key), v); }
    // Four floats without a key: latitude shift, longitude shift and the two accuracies, in the
    // order ntv2_node expects.
    void node(float a, float b, float c, float d) {
        const std::size_t at = b_.size();
        b_.resize(at + NTV2_NODE_BYTES, 0);
        const float v[] = {a, b, c, d};
        for (std::size_t k = 0; k < 4; ++k) put32(b_, at + 4 * k, std::bit_cast<std::uint32_t>(v[k]));
    }

private:
    // Puts the key and makes room for the value, zeroed (the padding after an integer).
    std::size_t start(std::string_view key) {
        const std::size_t at = b_.size();
        // An integer fills 4 of the 8 value bytes; the zeros keep the other 4 the same from run to
        // run.
        b_.resize(at + NTV2_RECORD_BYTES, 0);
        put_text(b_, at, key);
        return at + 8;
    }
    std::vector<unsigned char>& b_;
};

// Appends the ending instead of replacing one, so a base "a.b" gives "a.b.las" and not "a.las".
std::filesystem::path with_suffix(std::string_view base, const char* suffix) {
    std::filesystem::path p(base);
    p += suffix;
    return p;
}

}  // namespace

// The factor that turns a value in this unit into seconds of arc. Padding is ignored, other
// spellings throw, so the call also serves as a check of the unit.
double seconds_per_unit(std::string_view gs_type) {
    const std::string t = stripped(std::string(gs_type));
    if (t == "SECONDS") return 1.0;
    if (t == "MINUTES") return 60.0;
    if (t == "DEGREES") return 3600.0;
    throw ToolError("unknown GS_TYPE '" + shown(t) + "' (SECONDS, MINUTES or DEGREES)");
}

// Reads the headers alone. The nodes are skipped and their place kept in nodes_at, so a caller
// loads just the subgrid it wants with read_ntv2_nodes.
Ntv2File read_ntv2(const InputFile& in, const std::string& path) {
    // Every size is checked against the file's own before a byte of it is read.
    const auto size = static_cast<std::uint64_t>(in.size);
    if (size < HEADER_BYTES)
        throw ToolError("not an NTv2 grid-shift file: " + std::to_string(size) + " bytes are too few for its overview");
    const std::vector<unsigned char> overview = read_bytes(in, path, 0, HEADER_BYTES);
    Ntv2File f;
    {
        // The byte order is not stored as such. Keys are single-byte text and read alike in both
        // orders, so the key is checked first and the number 11 after it then decides.
        const Reader le(overview, false), be(overview, true);
        expect_key(le, 0, NUM_OREC, "NUM_OREC", "the overview");
        if (le.i32(le.value_at(0, NUM_OREC)) == NTV2_HEADER_RECORDS) {
            f.big_endian = false;
        } else if (be.i32(be.value_at(0, NUM_OREC)) == NTV2_HEADER_RECORDS) {
            f.big_endian = true;
        } else {
            throw ToolError("not an NTv2 grid-shift file: NUM_OREC is not 11 in either byte order");
        }
    }
    const Reader r(overview, f.big_endian);
    expect_key(r, 0, NUM_SREC, "NUM_SREC", "the overview");
    expect_key(r, 0, NUM_FILE, "NUM_FILE", "the overview");
    expect_key(r, 0, GS_TYPE, "GS_TYPE", "the overview");
    // A header of another length would shift the nodes and all subgrids after it, so such a file
    // is refused instead of read at wrong offsets.
    if (const std::int32_t n = r.i32(r.value_at(0, NUM_SREC)); n != NTV2_HEADER_RECORDS)
        throw ToolError("cannot read this NTv2 file: its subgrid headers have " + std::to_string(n) +
                        " records, not 11");
    const std::int32_t subgrids = r.i32(r.value_at(0, NUM_FILE));
    if (subgrids < 1) throw ToolError("the NTv2 file holds no subgrid (NUM_FILE " + std::to_string(subgrids) + ")");
    f.gs_type = r.text(r.value_at(0, GS_TYPE));
    // Called for its check: an unknown unit stops the reading here, before any subgrid header is
    // loaded.
    seconds_per_unit(f.gs_type);
    // Informative records: their keys vary between producers and are not checked.
    f.version = r.text(r.value_at(0, VERSION));
    f.system_f = r.text(r.value_at(0, SYSTEM_F));
    f.system_t = r.text(r.value_at(0, SYSTEM_T));
    f.MAJOR_F = r.f64(r.value_at(0, MAJOR_F));
    f.MINOR_F = r.f64(r.value_at(0, MINOR_F));
    f.MAJOR_T = r.f64(r.value_at(0, MAJOR_T));
    f.MINOR_T = r.f64(r.value_at(0, MINOR_T));

    // at never passes size: it starts at the overview's length, checked above, and moves on only
    // after the bytes it skips were compared with what is left. The unsigned size - at below
    // therefore cannot wrap around.
    std::uint64_t at = HEADER_BYTES;
    // The list grows as headers are found, with no room reserved from NUM_FILE, so an exaggerated
    // count ends at the first missing header and not in a huge allocation.
    for (std::int32_t k = 1; k <= subgrids; ++k) {
        const std::string which = "subgrid " + std::to_string(k) + " of " + std::to_string(subgrids);
        if (size - at < HEADER_BYTES) throw ToolError("the NTv2 file ends inside the header of " + which);
        const std::vector<unsigned char> header = read_bytes(in, path, static_cast<std::int64_t>(at), HEADER_BYTES);
        const Reader h(header, f.big_endian);
        const char* const keys[] = {"SUB_NAME", "PARENT", "CREATED", "UPDATED", "S_LAT", "N_LAT",
                                    "E_LONG",   "W_LONG", "LAT_INC", "LONG_INC", "GS_COUNT"};
        for (int key = SUB_NAME; key <= GS_COUNT; ++key) expect_key(h, 0, key, keys[key], "the header of " + which);
        Ntv2Subgrid g;
        g.name = h.text(h.value_at(0, SUB_NAME));
        g.parent = h.text(h.value_at(0, PARENT));
        g.created = h.text(h.value_at(0, CREATED));
        g.updated = h.text(h.value_at(0, UPDATED));
        g.S_LAT = h.f64(h.value_at(0, S_LAT));
        g.N_LAT = h.f64(h.value_at(0, N_LAT));
        g.E_LONG = h.f64(h.value_at(0, E_LONG));
        g.W_LONG = h.f64(h.value_at(0, W_LONG));
        g.LAT_INC = h.f64(h.value_at(0, LAT_INC));
        g.LONG_INC = h.f64(h.value_at(0, LONG_INC));
        g.GS_COUNT = h.i32(h.value_at(0, GS_COUNT));
        // Tested before the cast to unsigned below, which would turn a negative count into an
        // enormous one.
        if (g.GS_COUNT < 0) throw ToolError("GS_COUNT of " + which + " is negative");
        g.nodes_at = at + HEADER_BYTES;
        // At most 2^31 - 1 nodes of 16 bytes, below 2^35, so the product fits easily.
        const std::uint64_t node_bytes = static_cast<std::uint64_t>(g.GS_COUNT) * NTV2_NODE_BYTES;
        if (size - g.nodes_at < node_bytes)
            throw ToolError("the NTv2 file ends inside the nodes of " + which + " ('" + shown(g.name) + "')");
        // The next header follows the nodes directly. After the last subgrid nothing more is read,
        // so the END record is not looked at.
        at = g.nodes_at + node_bytes;
        f.subgrids.push_back(std::move(g));
    }
    return f;
}

// grid must come from read_ntv2 on the same file, which has checked that this range lies inside
// it.
std::vector<unsigned char> read_ntv2_nodes(const InputFile& in, const std::string& path, const Ntv2Subgrid& grid) {
    return read_bytes(in, path, static_cast<std::int64_t>(grid.nodes_at),
                      static_cast<std::size_t>(grid.GS_COUNT) * NTV2_NODE_BYTES);
}

// Works out columns and rows from the edges and spacing, which NTv2 does not store as counts, and
// confirms them against GS_COUNT. Throws when they disagree.
Ntv2Shape ntv2_shape(const Ntv2Subgrid& g) {
    const std::string name = "subgrid '" + shown(g.name) + "'";
    // Must come first: a NaN edge would pass the < comparisons of the edges further down, since
    // they are all false for it.
    for (const double v : {g.S_LAT, g.N_LAT, g.E_LONG, g.W_LONG, g.LAT_INC, g.LONG_INC})
        if (!std::isfinite(v)) throw ToolError(name + ": an edge or a spacing is not a number");
    if (!(g.LAT_INC > 0.0 && g.LONG_INC > 0.0)) throw ToolError(name + ": LAT_INC and LONG_INC must be positive");
    if (g.N_LAT < g.S_LAT || g.W_LONG < g.E_LONG)
        throw ToolError(name + ": its northern edge lies south of its southern edge or its western edge east of its "
                               "eastern edge");
    // Cells, not nodes. W_LONG is the larger longitude because west is positive: 360000 to 356400
    // at a spacing of 300 is 12 cells.
    const double spans[] = {(g.W_LONG - g.E_LONG) / g.LONG_INC, (g.N_LAT - g.S_LAT) / g.LAT_INC};
    // More nodes than a GS_COUNT can count is no subgrid of a readable file.
    for (const double s : spans)
        if (!(s < static_cast<double>(std::numeric_limits<std::int32_t>::max())))
            throw ToolError(name + ": its edges and spacing give more nodes than GS_COUNT " +
                            std::to_string(g.GS_COUNT));
    Ntv2Shape shape;
    // Rounding absorbs the error of a spacing such as a third of a second, and the + 1 turns 12
    // cells into 13 columns. Equal edges give one column or row. Both counts are at most 2^31, so
    // their product fits in 64 bits.
    shape.columns = std::llround(spans[0]) + 1;
    shape.rows = std::llround(spans[1]) + 1;
    // Once this holds, an index below columns * rows lies inside the bytes read_ntv2_nodes loads,
    // on which ntv2_node relies.
    if (shape.columns * shape.rows != g.GS_COUNT)
        throw ToolError(name + ": GS_COUNT " + std::to_string(g.GS_COUNT) + " is not the " +
                        std::to_string(shape.columns) + " columns by " + std::to_string(shape.rows) +
                        " rows of its edges and spacing");
    return shape;
}

// c counts from 0 at the eastern edge and r from 0 at the southern one; neither is checked against
// the grid.
Ntv2Node ntv2_node(std::span<const unsigned char> nodes, const Ntv2File& file, std::int64_t c, std::int64_t r,
                   std::int64_t columns) {
    const Reader rd(nodes, file.big_endian);
    // Nodes run along a row first: with 13 columns, c = 2 and r = 1 is node 15, at byte 240.
    const std::size_t at = static_cast<std::size_t>(r * columns + c) * NTV2_NODE_BYTES;
    // The first two floats of the node are its shifts; the two accuracies behind them are left
    // unread, as a pair has no place for them.
    return Ntv2Node{rd.f32(at), rd.f32(at + 4)};
}

// The angles and shifts in g are written as they stand and labelled SECONDS, so the caller must
// already have them in seconds and in NTv2 order.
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
    // Fits because to_ntv2 refuses more than 2^31 - 1 nodes. lon_shift must be as long as
    // lat_shift, whose length governs the loop below.
    w.integer("GS_COUNT", static_cast<std::int32_t>(g.lat_shift.size()));
    // A pair holds no accuracies: they are written as 0.
    for (std::size_t k = 0; k < g.lat_shift.size(); ++k) w.node(g.lat_shift[k], g.lon_shift[k], 0.0f, 0.0f);
    w.real("END", 0.0);
    return b;
}

namespace {

void from_usage() {
    std::fputs(
        "usage: travok-grid from-ntv2 FILE.gsb BASE [--subgrid NAME] [--title TEXT]\n"
        "\n"
        "Writes BASE.las and BASE.los, a TRAVOK grid pair, from one subgrid of an\n"
        "NTv2 grid-shift file (either byte order; GS_TYPE seconds, minutes or\n"
        "degrees). The NTv2 file's source datum takes the place of NAD 27 and its\n"
        "target datum that of NAD 83. Both files are written under temporary names\n"
        "and renamed only when both are whole.\n"
        "\n"
        "options:\n"
        "  --subgrid NAME   the subgrid to take (default: the first top-level one)\n"
        "  --title TEXT     header title, at most 56 characters (default: the\n"
        "                   subgrid's name and datums)\n"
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

// Returns the status so that a caller can report and leave in one statement; mistakes on the
// command line pass USAGE in place of FAILED.
int fail(std::string_view command, const std::string& message, int status = FAILED) {
    std::fprintf(stderr, "travok-grid %.*s: %s\n", static_cast<int>(command.size()), command.data(), message.c_str());
    return status;
}

// A null wanted asks for the first subgrid whose parent is NONE. Names are compared without
// padding but with case, and the first of several equal names wins. The result refers into f,
// which must outlive it.
const Ntv2Subgrid& pick_subgrid(const Ntv2File& f, const std::string* wanted) {
    for (const Ntv2Subgrid& g : f.subgrids) {
        if (wanted ? stripped(g.name) == *wanted : stripped(g.parent) == "NONE") return g;
    }
    std::string names;
    for (const Ntv2Subgrid& g : f.subgrids) names += (names.empty() ? "'" : ", '") + shown(g.name) + "'";
    if (wanted) throw ToolError("no subgrid is named '" + shown(*wanted) + "'; the file holds " + names);
    throw ToolError("no subgrid has the parent NONE; the file holds " + names + " (choose one with --subgrid)");
}

std::string default_title(const Ntv2File& f, const Ntv2Subgrid& g) {
    std::string title = "NTv2 subgrid " + shown(g.name);
    const std::string from = stripped(f.system_f), to = stripped(f.system_t);
    // The datums are added only when both are present and printable; otherwise the title names the
    // subgrid alone.
    if (!from.empty() && !to.empty() && printable(from) && printable(to)) title += ", " + from + " to " + to;
    return title.substr(0, GRID_TITLE_BYTES);
}

}  // namespace

int from_ntv2(std::span<const std::string_view> args) {
    constexpr std::string_view me = "from-ntv2";
    std::vector<std::string> names;
    std::string subgrid, title;
    bool has_subgrid = false, has_title = false;
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string_view a = args[k];
        if (a == "--help" || a == "-h") {
            from_usage();
            return OK;
        }
        if (a == "--subgrid" || a == "--title") {
            if (k + 1 == args.size()) return fail(me, "option " + std::string(a) + " needs a value", USAGE);
            // The next argument is taken as the value whatever it looks like, even if it starts
            // with two dashes.
            const std::string value(args[++k]);
            if (a == "--subgrid") {
                // Stripped like the stored names in pick_subgrid, so a name typed with its padding
                // still matches.
                subgrid = stripped(value);
                has_subgrid = true;
            } else {
                title = value;
                // Kept apart from the text itself, so an explicitly empty title is written as
                // empty and not replaced by the default.
                has_title = true;
            }
        } else if (a.starts_with("--")) {
            return fail(me, "unknown option " + std::string(a) + " (try --help)", USAGE);
        } else {
            names.emplace_back(a);
        }
    }
    if (names.size() != 2) return fail(me, "needs FILE.gsb and BASE (try --help)", USAGE);
    const std::string base = base_of(names[1]);
    if (title.size() > GRID_TITLE_BYTES) return fail(me, "the title holds at most 56 characters", USAGE);

    try {
        const InputFile in = open_input(names[0]);
        const Ntv2File f = read_ntv2(in, names[0]);
        const Ntv2Subgrid& g = pick_subgrid(f, has_subgrid ? &subgrid : nullptr);
        const Ntv2Shape shape = ntv2_shape(g);
        const std::string sub = "subgrid '" + shown(g.name) + "'";
        if (shape.columns < GRID_MIN_NCOL)
            throw ToolError(sub + " has " + std::to_string(shape.columns) +
                            " columns; TRAVOK reads grids of at least 23 columns");
        if (shape.rows < MIN_ROWS) throw ToolError(sub + " has a single row: no point could fall inside it");
        if (shape.columns * shape.rows > GRID_MAX_NODES)
            throw ToolError(sub + " has " + std::to_string(shape.columns * shape.rows) +
                            " nodes; TRAVOK holds at most " + std::to_string(GRID_MAX_NODES) + " nodes of a pair");
        const double per = seconds_per_unit(f.gs_type);

        GridHeader h;
        h.GTITLE = has_title ? title : default_title(f, g);
        h.GTAG = g.name;
        h.NCOL = static_cast<std::int32_t>(shape.columns);
        h.NROW = static_cast<std::int32_t>(shape.rows);
        // Column 1 of the pair is the western edge, in degrees east-positive.
        h.XORIG = static_cast<float>(-degrees_of(g.W_LONG, per));
        h.XSPACE = static_cast<float>(degrees_of(g.LONG_INC, per));
        h.YORIG = static_cast<float>(degrees_of(g.S_LAT, per));
        h.YSPACE = static_cast<float>(degrees_of(g.LAT_INC, per));
        // The values were finite in double precision, but may be too large for the
        // single-precision fields.
        for (const float v : {h.XORIG, h.XSPACE, h.YORIG, h.YSPACE})
            if (!std::isfinite(v)) throw ToolError(sub + ": its edges or spacing do not fit a grid header");
        // ntv2_shape found the spacing positive, yet a tiny one can become 0 when narrowed to
        // float.
        if (!(h.XSPACE > 0.0f && h.YSPACE > 0.0f)) throw ToolError(sub + ": its spacing is too fine for a grid header");

        // Column i of the pair counts from the west, NTv2 columns from the east.
        const std::vector<unsigned char> nodes = read_ntv2_nodes(in, names[0], g);
        const auto shift = [&](bool latitude) {
            // i and j count from 1, in the west and south. i = 1 asks for NTv2 column columns - 1,
            // the westernmost, and i = columns for column 0. latitude is captured by value because
            // the outer call that owns it has returned by the time this runs; the other captures
            // refer to locals of from_ntv2.
            return [&, latitude](std::int32_t i, std::int32_t j) {
                const Ntv2Node n = ntv2_node(nodes, f, shape.columns - i, j - 1, shape.columns);
                const float v = latitude ? n.lat_shift : n.lon_shift;
                // Seconds are copied as they are, bit for bit.
                return per == 1.0 ? v : static_cast<float>(static_cast<double>(v) * per);
            };
        };
        // A pair that stations cannot reach is still a valid result, so that case gives a warning
        // on stderr and leaves the exit status at OK.
        const auto report = [&] {
            const Reach reach = reach_of(h.XORIG, grid_east_edge(h), h.YORIG, grid_north_edge(h), h.NROW);
            std::printf("wrote %s.las and %s.los from %s: %d columns, %d rows, longitude %s to %s, latitude %s to %s "
                        "(degrees, east-positive)\n",
                        base.c_str(), base.c_str(), sub.c_str(), h.NCOL, h.NROW, shortest(h.XORIG).c_str(),
                        degrees7(grid_east_edge(h)).c_str(), shortest(h.YORIG).c_str(),
                        degrees7(grid_north_edge(h)).c_str());
            if (reach.kind == Reach::none)
                std::fprintf(stderr, "travok-grid from-ntv2: warning: no station can reach the pair %s: %s\n",
                             base.c_str(), reach.why.c_str());
        };
        // Both files are complete in memory before write_all_whole is called, so an error while
        // building the second cannot leave the first written alone.
        write_all_whole({{with_suffix(base, ".las"), grid_file_bytes(h, shift(true))},
                         {with_suffix(base, ".los"), grid_file_bytes(h, shift(false))}},
                        {names[0]}, report);
    } catch (const ToolError& e) {
        return fail(me, names[0] + ": " + e.what());
    }
    return OK;
}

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
    const std::string base = base_of(names[0]);

    try {
        const PairCheck check = check_pair(base);
        if (!check.accepted) {
            std::string why = "TRAVOK does not open the pair " + base + ":";
            for (const std::string& line : check.box) why += "\n" + line;
            throw ToolError(why);
        }
        // The tag, origin and spacing are taken from the header as stored; the far edges, counts
        // and shifts come from the opened grid.
        const FileLook las = look_at(with_suffix(base, ".las"));
        if (!las.has_header) throw ToolError("cannot read the header of " + base + ".las");
        const GridHeader& h = las.header;
        const core::Grid& a = *check.area.grid;
        // Written as a negated test so that a NaN spacing is refused too.
        if (!(h.XSPACE > 0.0f && h.YSPACE > 0.0f))
            throw ToolError("the pair " + base + " has a spacing that is not positive; NTv2 has no such grid");
        if (a.nrow < MIN_ROWS) throw ToolError("the pair " + base + " has fewer than 2 rows: it holds no cell");
        // Widened before multiplying, so the product cannot overflow ahead of the comparison.
        if (static_cast<std::int64_t>(a.ARNCOL) * a.nrow > std::numeric_limits<std::int32_t>::max())
            throw ToolError("the pair " + base + " has more nodes than an NTv2 subgrid can count");

        Ntv2Out out;
        out.sub_name = h.GTAG.substr(0, 8);
        // Seconds of arc: a single-precision angle times 3600 is exact in double precision.
        out.S_LAT = static_cast<double>(h.YORIG) * 3600.0;
        out.N_LAT = a.ARYMAX * 3600.0;
        // The pair's western origin, negated, is the larger NTv2 longitude and its eastern edge
        // the smaller: an XORIG of -100 gives a W_LONG of 360000.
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
                // The pair's rows run from west to east, so each is walked backwards. With 23
                // columns, r = 1 starts at 23 + 22 = 45 and ends at 23.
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
