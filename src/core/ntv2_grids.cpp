#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <new>
#include <span>
#include <sys/stat.h>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "core/files.hpp"
#include "core/grid_file.hpp"
#include "core/grid.hpp"
#include "core/ntv2.hpp"
#include "travok/travok.hpp"

namespace travok::core {

namespace {

// A file that is no NTv2 file or is damaged has the status of a damaged grid file.
constexpr int DAMAGED = GRID_DAMAGED;

// The records of the overview and of a subgrid header, by position.
enum Overview { NUM_OREC, NUM_SREC, NUM_FILE, GS_TYPE, VERSION, SYSTEM_F, SYSTEM_T, MAJOR_F, MINOR_F, MAJOR_T, MINOR_T };
enum SubHeader { SUB_NAME, PARENT, CREATED, UPDATED, S_LAT, N_LAT, E_LONG, W_LONG, LAT_INC, LONG_INC, GS_COUNT };

constexpr std::size_t HEADER_BYTES = NTV2_HEADER_RECORDS * NTV2_RECORD_BYTES;
// Nodes read at a time: a subgrid's nodes are never held twice in memory.
constexpr std::size_t NODES_PER_READ = 4096;

// The words of a failure: the path, then what is wrong.
struct Fault {
    std::string path;
    [[noreturn]] void damaged(const std::string& why) const { throw Error(path + ": " + why, DAMAGED); }
    [[noreturn]] void system(int err, const std::string& what) const {
        throw Error(path + ": " + what + ": " + std::error_code(err, std::generic_category()).message(), err);
    }
};

// An NTv2 file open for reading by position, with its size when it opened.
class File {
public:
    File(const Fault& f, int dirfd) : f_(f) {
        struct stat st {};
        // A FIFO or a device is never opened: it could make the open wait or
        // feed the reader without end.
        if (const int err = open_regular(dirfd, f.path, fd_, st)) {
            if (err == ENOENT) throw Error(f.path + ": the NTv2 file does not exist", err);
            if (err == EISDIR || err == not_regular_status())
                throw Error(f.path + ": it is a " + file_kind(st.st_mode) + ", not a regular file", err);
            f.system(err, "cannot read the NTv2 file");
        }
        size_ = static_cast<std::uint64_t>(st.st_size);
    }

    std::uint64_t size() const { return size_; }

    // Exactly dst.size() bytes from byte `at`, which the caller has checked
    // lie inside the file's size.
    void read(std::uint64_t at, std::span<unsigned char> dst) const {
        std::size_t got = 0;
        if (const int err = read_at(fd_.get(), static_cast<std::int64_t>(at), dst, got))
            f_.system(err, "cannot read the NTv2 file");
        if (got < dst.size()) f_.damaged("the file has become shorter while read");
    }
    std::vector<unsigned char> read(std::uint64_t at, std::size_t n) const {
        std::vector<unsigned char> b(n);
        read(at, b);
        return b;
    }

private:
    const Fault& f_;
    Descriptor fd_;
    std::uint64_t size_ = 0;
};

// The bytes of a file in its own byte order.
class Reader {
public:
    Reader(std::span<const unsigned char> bytes, bool big_endian) : b_(bytes), big_(big_endian) {}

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
    std::int32_t i32(std::size_t at) const { return std::bit_cast<std::int32_t>(u32(at)); }
    float f32(std::size_t at) const { return std::bit_cast<float>(u32(at)); }
    double f64(std::size_t at) const { return std::bit_cast<double>(u64(at)); }
    std::string text(std::size_t at) const { return std::string(reinterpret_cast<const char*>(&b_[at]), 8); }

    // The key of record k, without its trailing blanks and NULs.
    std::string key(int k) const {
        std::string s = text(static_cast<std::size_t>(k) * NTV2_RECORD_BYTES);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
        return s;
    }
    std::size_t value_at(int k) const { return static_cast<std::size_t>(k) * NTV2_RECORD_BYTES + 8; }
    std::int32_t integer(int k) const { return i32(value_at(k)); }
    double real(int k) const { return f64(value_at(k)); }
    std::string value_text(int k) const { return text(value_at(k)); }

private:
    std::span<const unsigned char> b_;
    bool big_;
};

void expect_key(const Fault& f, const Reader& r, int k, std::string_view key, std::string_view where) {
    const std::string found = r.key(k);
    if (found != key)
        f.damaged("not an NTv2 grid-shift file: record " + std::to_string(k + 1) + " of " + std::string(where) +
                  " should be " + std::string(key) + " but is '" + ntv2_text(found) + "'");
}

// An angle in GS_TYPE units as degrees, dividing once so that whole seconds
// give the nearest degrees.
double degrees_of(double v, double seconds_per) {
    if (seconds_per == 3600.0) return v;
    if (seconds_per == 60.0) return v / 60.0;
    return v / 3600.0;
}

// The columns and rows of a subgrid's edges and spacing, checked against its
// GS_COUNT and against what an area can hold.
void shape(const Fault& f, Ntv2Subgrid& g) {
    const std::string name = "subgrid '" + ntv2_text(g.name) + "'";
    for (const double v : {g.S_LAT, g.N_LAT, g.E_LONG, g.W_LONG, g.LAT_INC, g.LONG_INC})
        if (!std::isfinite(v)) f.damaged(name + ": an edge or a spacing is not a number");
    if (!(g.LAT_INC > 0.0 && g.LONG_INC > 0.0)) f.damaged(name + ": LAT_INC and LONG_INC must be positive");
    if (g.N_LAT < g.S_LAT || g.W_LONG < g.E_LONG)
        f.damaged(name + ": its northern edge lies south of its southern edge or its western edge east of its "
                         "eastern edge");
    const double spans[] = {(g.W_LONG - g.E_LONG) / g.LONG_INC, (g.N_LAT - g.S_LAT) / g.LAT_INC};
    // More nodes than a GS_COUNT can count is no subgrid of a readable file.
    for (const double s : spans)
        if (!(s < static_cast<double>(std::numeric_limits<std::int32_t>::max())))
            f.damaged(name + ": its edges and spacing give more nodes than GS_COUNT " + std::to_string(g.GS_COUNT));
    const long long columns = std::llround(spans[0]) + 1, rows = std::llround(spans[1]) + 1;
    if (columns * rows != g.GS_COUNT)
        f.damaged(name + ": GS_COUNT " + std::to_string(g.GS_COUNT) + " is not the " + std::to_string(columns) +
                  " columns by " + std::to_string(rows) + " rows of its edges and spacing");
    // Interpolation needs a cell of 2 x 2 nodes.
    if (rows < 2) f.damaged(name + " has a single row: no point could fall inside it");
    if (columns < 2) f.damaged(name + " has a single column: no point could fall inside it");
    if (columns * rows > GRID_MAX_NODES)
        f.damaged(name + " has " + std::to_string(columns * rows) + " nodes; TRAVOK holds at most " +
                  std::to_string(GRID_MAX_NODES) + " nodes of an area");
    g.columns = static_cast<std::int32_t>(columns);
    g.rows = static_cast<std::int32_t>(rows);
}

// The overview and every subgrid header, each only after its size was checked
// against the file's, and every subgrid's nodes checked to lie inside the file.
Ntv2File read_headers(const Fault& f, const File& in) {
    const std::uint64_t size = in.size();
    if (size < HEADER_BYTES)
        f.damaged("not an NTv2 grid-shift file: " + std::to_string(size) + " bytes are too few for its overview");
    const std::vector<unsigned char> overview = in.read(0, HEADER_BYTES);
    Ntv2File file;
    {
        const Reader le(overview, false), be(overview, true);
        expect_key(f, le, NUM_OREC, "NUM_OREC", "the overview");
        if (le.integer(NUM_OREC) == NTV2_HEADER_RECORDS) {
            file.big_endian = false;
        } else if (be.integer(NUM_OREC) == NTV2_HEADER_RECORDS) {
            file.big_endian = true;
        } else {
            f.damaged("not an NTv2 grid-shift file: NUM_OREC is not 11 in either byte order");
        }
    }
    const Reader r(overview, file.big_endian);
    expect_key(f, r, NUM_SREC, "NUM_SREC", "the overview");
    expect_key(f, r, NUM_FILE, "NUM_FILE", "the overview");
    expect_key(f, r, GS_TYPE, "GS_TYPE", "the overview");
    if (const std::int32_t n = r.integer(NUM_SREC); n != NTV2_HEADER_RECORDS)
        f.damaged("cannot read this NTv2 file: its subgrid headers have " + std::to_string(n) + " records, not 11");
    const std::int32_t subgrids = r.integer(NUM_FILE);
    if (subgrids < 1) f.damaged("the NTv2 file holds no subgrid (NUM_FILE " + std::to_string(subgrids) + ")");
    file.gs_type = r.value_text(GS_TYPE);
    if (seconds_per_unit(file.gs_type) == 0.0)
        f.damaged("unknown GS_TYPE '" + ntv2_text(file.gs_type) + "' (SECONDS, MINUTES or DEGREES)");
    // Informative records: their keys vary between producers and are not checked.
    file.version = r.value_text(VERSION);
    file.system_f = r.value_text(SYSTEM_F);
    file.system_t = r.value_text(SYSTEM_T);
    file.MAJOR_F = r.real(MAJOR_F);
    file.MINOR_F = r.real(MINOR_F);
    file.MAJOR_T = r.real(MAJOR_T);
    file.MINOR_T = r.real(MINOR_T);

    static constexpr const char* KEYS[] = {"SUB_NAME", "PARENT", "CREATED", "UPDATED", "S_LAT", "N_LAT",
                                           "E_LONG",   "W_LONG", "LAT_INC", "LONG_INC", "GS_COUNT"};
    std::uint64_t at = HEADER_BYTES;
    for (std::int32_t k = 1; k <= subgrids; ++k) {
        const std::string which = "subgrid " + std::to_string(k) + " of " + std::to_string(subgrids);
        if (size - at < HEADER_BYTES) f.damaged("the NTv2 file ends inside the header of " + which);
        const std::vector<unsigned char> header = in.read(at, HEADER_BYTES);
        const Reader h(header, file.big_endian);
        for (int key = SUB_NAME; key <= GS_COUNT; ++key) expect_key(f, h, key, KEYS[key], "the header of " + which);
        Ntv2Subgrid g;
        g.name = h.value_text(SUB_NAME);
        g.parent = h.value_text(PARENT);
        g.created = h.value_text(CREATED);
        g.updated = h.value_text(UPDATED);
        g.S_LAT = h.real(S_LAT);
        g.N_LAT = h.real(N_LAT);
        g.E_LONG = h.real(E_LONG);
        g.W_LONG = h.real(W_LONG);
        g.LAT_INC = h.real(LAT_INC);
        g.LONG_INC = h.real(LONG_INC);
        g.GS_COUNT = h.integer(GS_COUNT);
        if (g.GS_COUNT < 0) f.damaged("GS_COUNT of " + which + " is negative");
        g.nodes_at = at + HEADER_BYTES;
        const std::uint64_t node_bytes = static_cast<std::uint64_t>(g.GS_COUNT) * NTV2_NODE_BYTES;
        if (size - g.nodes_at < node_bytes)
            f.damaged("the NTv2 file ends inside the nodes of " + which + " ('" + ntv2_text(g.name) + "')");
        shape(f, g);
        at = g.nodes_at + node_bytes;
        file.subgrids.push_back(std::move(g));
    }
    return file;
}

bool is_top_level(const Ntv2Subgrid& g) {
    std::string p = ntv2_text(g.parent);
    for (char& ch : p) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
    return p == "NONE";
}

// The order in which the subgrids are tried: each top-level subgrid in file
// order, its subtree depth first, each child (in file order) before its
// parent. Walked with a stack of its own: a file's chain of parents can be as
// long as the file has subgrids.
std::vector<std::size_t> area_order(const Fault& f, const Ntv2File& file,
                                    std::vector<std::vector<std::size_t>>& children, std::vector<std::size_t>& tops) {
    const std::vector<Ntv2Subgrid>& g = file.subgrids;
    std::unordered_map<std::string, std::size_t> by_name;
    for (std::size_t k = 0; k < g.size(); ++k)
        if (!by_name.emplace(ntv2_text(g[k].name), k).second)
            f.damaged("two subgrids are named '" + ntv2_text(g[k].name) + "': a child could not tell its parent");
    children.assign(g.size(), {});
    tops.clear();
    for (std::size_t k = 0; k < g.size(); ++k) {
        if (is_top_level(g[k])) {
            tops.push_back(k);
            continue;
        }
        const auto p = by_name.find(ntv2_text(g[k].parent));
        if (p == by_name.end())
            f.damaged("subgrid '" + ntv2_text(g[k].name) + "' names the parent '" + ntv2_text(g[k].parent) +
                      "', which the file does not hold");
        children[p->second].push_back(k);
    }
    std::vector<std::size_t> order;
    order.reserve(g.size());
    std::vector<std::pair<std::size_t, std::size_t>> stack;  // a subgrid and its next child to visit
    for (const std::size_t top : tops) {
        stack.emplace_back(top, 0);
        while (!stack.empty()) {
            auto& [k, next] = stack.back();
            if (next < children[k].size()) {
                const std::size_t child = children[k][next++];
                stack.emplace_back(child, 0);
            } else {
                order.push_back(k);
                stack.pop_back();
            }
        }
    }
    // Parents that lead round in a circle never reach a top-level subgrid.
    if (order.size() != g.size()) {
        std::vector<bool> reached(g.size(), false);
        for (const std::size_t k : order) reached[k] = true;
        const auto lost = static_cast<std::size_t>(std::find(reached.begin(), reached.end(), false) - reached.begin());
        f.damaged("the parents of subgrid '" + ntv2_text(g[lost].name) + "' never lead to a subgrid of parent NONE");
    }
    return order;
}

// The nodes of one subgrid in the core's layout: rows from the south, columns
// from the west (NTv2 counts them from the east), arc-seconds.
Grid read_grid(const Fault& f, const File& in, const Ntv2File& file, const Ntv2Subgrid& s) {
    const double per = seconds_per_unit(file.gs_type);
    Grid g = ntv2_frame(file, s);
    const auto count = static_cast<std::size_t>(s.GS_COUNT);
    const auto columns = static_cast<std::size_t>(s.columns);
    std::vector<unsigned char> bytes;
    try {
        g.las.resize(count);
        g.los.resize(count);
        bytes.resize(std::min(count, NODES_PER_READ) * NTV2_NODE_BYTES);
    } catch (const std::bad_alloc&) {
        throw Error(f.path + ": not enough memory for the " + std::to_string(count) + " nodes of subgrid '" + g.name +
                        "'",
                    ENOMEM);
    }
    // Seconds are taken as they are, bit for bit.
    const auto seconds = [per](float v) { return per == 1.0 ? v : static_cast<float>(static_cast<double>(v) * per); };
    for (std::size_t first = 0; first < count; first += NODES_PER_READ) {
        const std::size_t n = std::min(NODES_PER_READ, count - first);
        const std::span<unsigned char> chunk(bytes.data(), n * NTV2_NODE_BYTES);
        in.read(s.nodes_at + first * NTV2_NODE_BYTES, chunk);
        const Reader r(chunk, file.big_endian);
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t node = first + k, row = node / columns, c = node % columns;
            const std::size_t at = row * columns + (columns - 1 - c);
            g.las[at] = seconds(r.f32(k * NTV2_NODE_BYTES));
            g.los[at] = seconds(r.f32(k * NTV2_NODE_BYTES + 4));
        }
    }
    return g;
}

}  // namespace

Grid ntv2_frame(const Ntv2File& file, const Ntv2Subgrid& s) {
    const double per = seconds_per_unit(file.gs_type);
    Grid g;
    g.name = ntv2_text(s.name);
    // The edges in degrees east-positive: the western edge is -W_LONG.
    g.ntv2 = true;
    g.place.west = -degrees_of(s.W_LONG, per);
    g.place.east = -degrees_of(s.E_LONG, per);
    g.place.south = degrees_of(s.S_LAT, per);
    g.place.north = degrees_of(s.N_LAT, per);
    // The nodes' extent: the header's edges where they are a whole number of
    // spacings apart, else where the last column and row of nodes lie.
    const double E_NODES = s.W_LONG - (s.columns - 1) * s.LONG_INC, N_NODES = s.S_LAT + (s.rows - 1) * s.LAT_INC;
    g.ARXMIN = g.place.west;
    g.ARXMAX = E_NODES == s.E_LONG ? g.place.east : -degrees_of(E_NODES, per);
    g.ARYMIN = g.place.south;
    g.ARYMAX = N_NODES == s.N_LAT ? g.place.north : degrees_of(N_NODES, per);
    g.ARDX = degrees_of(s.LONG_INC, per);
    g.ARDY = degrees_of(s.LAT_INC, per);
    g.ARNCOL = s.columns;
    g.nrow = s.rows;
    return g;
}

double seconds_per_unit(std::string_view gs_type) {
    const std::string t = ntv2_text(std::string(gs_type));
    if (t == "SECONDS") return 1.0;
    if (t == "MINUTES") return 60.0;
    if (t == "DEGREES") return 3600.0;
    return 0.0;
}

std::string ntv2_text(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    for (char& ch : s)
        if (ch < 0x20 || ch > 0x7E) ch = '?';
    return s;
}

Ntv2Contents read_ntv2(std::string_view path, int dirfd) {
    const Fault f{std::string(path)};
    const File in(f, dirfd);
    Ntv2Contents c;
    c.file = read_headers(f, in);
    c.order = area_order(f, c.file, c.children, c.tops);
    c.grids.reserve(c.file.subgrids.size());
    for (const Ntv2Subgrid& s : c.file.subgrids) c.grids.push_back(read_grid(f, in, c.file, s));
    return c;
}

void ntv2_tree(std::string_view path, Ntv2Contents& c) {
    c.order = area_order(Fault{std::string(path)}, c.file, c.children, c.tops);
}

std::vector<Grid> read_ntv2_grids(std::string_view path, int dirfd) { return ntv2_areas(read_ntv2(path, dirfd)); }

std::vector<Grid> ntv2_areas(Ntv2Contents c) {
    std::vector<Grid> grids;
    grids.reserve(c.order.size());
    std::vector<std::int32_t> at(c.order.size());  // a subgrid's place in the list
    for (const std::size_t k : c.order) {
        at[k] = static_cast<std::int32_t>(grids.size());
        grids.push_back(std::move(c.grids[k]));
    }
    // The links of the search, each from one grid of the list to another.
    const auto link = [&](const std::vector<std::size_t>& chain) {
        for (std::size_t i = 0; i + 1 < chain.size(); ++i)
            grids[static_cast<std::size_t>(at[chain[i]])].place.sibling = at[chain[i + 1]] - at[chain[i]];
    };
    link(c.tops);
    for (std::size_t k = 0; k < c.children.size(); ++k) {
        if (c.children[k].empty()) continue;
        grids[static_cast<std::size_t>(at[k])].place.child = at[c.children[k].front()] - at[k];
        link(c.children[k]);
    }
    if (!grids.empty()) {
        grids.front().place.count = static_cast<std::int32_t>(grids.size());
        grids.front().place.top = at[c.tops.front()];
    }
    return grids;
}

}  // namespace travok::core
