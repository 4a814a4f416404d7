// travok::Areas: areas opened from pairs, NTv2 files and area lists, and
// points converted in them one at a time or in arrays on threads.

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>

#include "core/grid_name.hpp"
#include "core/area_list.hpp"
#include "core/area_set.hpp"
#include "core/batch.hpp"
#include "core/files.hpp"
#include "core/geotiff.hpp"
#include "core/grid_search.hpp"
#include "core/lookup.hpp"
#include "core/metres.hpp"
#include "common/text.hpp"
#include "core/ntv2.hpp"
#include "core/pair.hpp"
#include "travok/travok.hpp"

namespace travok {

namespace {

// A refused pair: its words and its status; words empty when accepted.
struct PairOutcome {
    std::shared_ptr<const core::Grid> grid;
    std::string words;
    int status = 0;
    core::PairFault fault = core::PairFault::none;
};

// Reads the pair BASE.las / BASE.los of a folder (dirfd) as an area named
// `name`, refusing a pair the set holds already.
PairOutcome read_pair_into(const core::AreaSet& set, int dirfd, std::string_view base, std::string_view name,
                           std::string_view record) {
    const std::string b(right_trimmed(base));
    const std::string LASNAM = b + ".las", LOSNAM = b + ".los";
    core::DescriptorPair files(dirfd, [&](const std::string& n) { return set.holds(dirfd, n); });
    core::PairRead r = core::read_pair(files, LASNAM, LOSNAM);
    PairOutcome out;
    out.fault = r.fault;
    if (r.fault != core::PairFault::none) {
        out.words = core::pair_fault_words(r, trimmed(LASNAM), trimmed(LOSNAM), trimmed(record));
        out.status = core::pair_fault_status(r);
        return out;
    }
    r.grid.name = std::string(right_trimmed(name.substr(0, core::AREA_NAME_CHARS)));
    out.grid = std::make_shared<const core::Grid>(std::move(r.grid));
    return out;
}

void hold(core::AreaSet& set, int dirfd, std::string_view base) {
    const std::string b(right_trimmed(base));
    set.hold(dirfd, b + ".las");
    set.hold(dirfd, b + ".los");
}

// The lines of a text file as records: the first 80 characters of each line;
// a "\r" just before the "\n" belongs to the line end, and the last line
// counts without one.
class RecordReader {
public:
    int open(const std::string& path) {
        struct stat st {};
        return core::open_regular(AT_FDCWD, path, fd_, st);
    }
    core::LineRead next(std::string& record) {
        record.clear();
        bool any = false;
        for (;;) {
            if (pos_ == len_) {
                // The end of the file closes a record only if the line had characters: "A\nB" and
                // "A\nB\n" both give two records, without a blank third one.
                if (end_) return any ? finish(record) : core::LineRead::end;
                std::size_t got = 0;
                if (core::read_at(fd_.get(), at_, buf_, got) != 0) return core::LineRead::error;
                at_ += static_cast<std::int64_t>(got);
                pos_ = 0;
                len_ = got;
                // A read that leaves the buffer part empty marks the end of the file. A file of
                // exactly 65536 bytes fills it, so its end is found by a second read that gives 0
                // bytes.
                end_ = got < buf_.size();
                continue;
            }
            const char c = static_cast<char>(buf_[pos_++]);
            if (c == '\n') return finish(record);
            any = true;
            // Keeps up to 81 characters, one more than a record holds, so that finish can tell a
            // longer line from one of 80; the rest is read and dropped.
            if (record.size() <= core::AREA_RECORD_CHARS) record += c;
        }
    }

private:
    static core::LineRead finish(std::string& record) {
        // With 79 characters and "\r" the size is 80 and the "\r" is popped. With 80 and "\r" it
        // is 81, and resize cuts the "\r" off. A "\r" in column 80 of a longer line stays, as it
        // is not the line end.
        if (record.size() <= core::AREA_RECORD_CHARS && !record.empty() && record.back() == '\r') record.pop_back();
        record.resize(core::AREA_RECORD_CHARS, ' ');
        return core::LineRead::record;
    }
    core::Descriptor fd_;
    std::array<unsigned char, 1 << 16> buf_{};
    std::size_t pos_ = 0, len_ = 0;
    std::int64_t at_ = 0;
    bool end_ = false;
};

core::Settled settle(Direction direction, const core::AreaSet& set, core::Lookup& c, double lat, double lon,
                     Conversion& out) {
    const core::Grids grids(set.grids);
    double DLATM = 0.0, DLONM = 0.0;
    if (direction == Direction::to_nad83) {
        double XLON2 = 0.0, XLAT2 = 0.0, DLATS = 0.0, DLONS = 0.0;
        const std::int32_t k = core::forward(grids, c, lon, lat, XLON2, XLAT2, DLATS, DLONS);
        if (k < 0) return core::Settled::out_of_bounds;
        core::SHFMTR(lat, lon, XLAT2, XLON2, DLATM, DLONM);
        out = {Outcome::converted, XLAT2, XLON2, DLATS, -DLONS, DLATM, -DLONM, k};
        return core::Settled::converted;
    }
    if (direction != Direction::to_nad27) return core::Settled::out_of_bounds;
    core::Inverse r;
    const core::Settled s = core::inverse(grids, c, lon, lat, r);
    if (s == core::Settled::out_of_bounds) return s;
    if (s == core::Settled::not_settled) {
        out.outcome = Outcome::not_settled;
        out.lat = r.YT;
        out.lon = r.XT;
        out.area = r.area;
        return s;
    }
    // The metres of the last pass, from the very values its lookup had.
    core::SHFMTR(r.YT, r.XT, r.XLAT2, r.XLON2, DLATM, DLONM);
    out = {Outcome::converted, r.YT, r.XT, r.DLATS, -r.DLONS, DLATM, -DLONM, r.area};
    return s;
}

// A point that is no number lies in no area; it has an outcome of its own.
bool is_number(double lat, double lon) { return std::isfinite(lat) && std::isfinite(lon); }

// The same meridian 360 degrees the other way: a longitude past 180 degrees
// (data kept in 0 to 360, or -185 near the date line) within -180 to 180,
// where grids hold it, and one within them past 180, where a grid that reaches
// over the date line holds it (Alaska's reaches 194 W, -194: 173 E is there
// as -187; -180 is the 180 of a grid's east edge); NaN for 0 and for a
// longitude beyond 360, which have none.
double other_meridian(double lon) {
    if (lon > 0.0 && lon <= 360.0) return lon - 360.0;
    if (lon < 0.0 && lon >= -360.0) return lon + 360.0;
    return std::numeric_limits<double>::quiet_NaN();
}

Conversion convert_in(Direction direction, const core::AreaSet& set, core::Lookup& c, double lat,
                      double lon) noexcept {
    Conversion out;
    if (!is_number(lat, lon)) {
        out.outcome = Outcome::not_a_number;
        return out;
    }
    // A point that converts as it is given keeps its bits; one that no area
    // holds as given is converted as its meridian 360 degrees the other way
    // and given back in its own range.
    if (settle(direction, set, c, lat, lon, out) != core::Settled::out_of_bounds) return out;
    const double inside = other_meridian(lon);
    if (std::isnan(inside) || settle(direction, set, c, lat, inside, out) == core::Settled::out_of_bounds) return out;
    out.lon += lon - inside;
    return out;
}

// Whether a point that the batch kernel found in no area may convert all the
// same, by convert_in(): its longitude has a meridian 360 degrees the other way.
bool has_other_meridian(double lat, double lon) { return is_number(lat, lon) && !std::isnan(other_meridian(lon)); }

// The processors this process may run on, read once: its CPU affinity
// (taskset, cgroups' cpusets), which may be fewer than the machine has.
unsigned processors() noexcept {
    static const unsigned count = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
            return static_cast<unsigned>(CPU_COUNT(&set));
        return std::max(1u, std::thread::hardware_concurrency());
    }();
    return count;
}

// The points of the batch kernels' calls.
constexpr std::size_t PIECE = 1024;

// Runs each(begin, end, lookup) over [0, n) in pieces on up to `threads`
// threads (0: every processor), the calling thread among them. The pieces are
// handed out in turn rather than fixed per thread, so that where the system
// refuses to start a thread the threads that did start, down to the calling
// thread alone, convert every point all the same.
template <typename Each>
void on_threads(std::size_t n, unsigned threads, Each each) {
    const unsigned most = processors();
    const std::size_t wanted = threads == 0 ? most : std::min(threads, most);
    // No more threads than pieces of the kernels' size: a thread beyond them would find nothing to do.
    const std::size_t pieces = std::max<std::size_t>(1, (n + PIECE - 1) / PIECE);
    const std::size_t parts = std::min<std::size_t>(std::max<std::size_t>(wanted, 1), pieces);
    if (parts == 1) {
        core::Lookup c;
        each(0, n, c);
        return;
    }
    // About eight pieces per thread, each a whole number of kernel calls.
    const std::size_t step = std::max<std::size_t>(1, n / (parts * 8 * PIECE)) * PIECE;
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        core::Lookup c;
        for (;;) {
            const std::size_t from = next.fetch_add(step, std::memory_order_relaxed);
            if (from >= n) return;
            each(from, std::min(n, from + step), c);
        }
    };
    std::vector<std::jthread> workers;
    for (std::size_t p = 1; p < parts; ++p) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    work();
}

// Run by the array forms before any thread starts, so that a bad call throws on the calling thread
// and writes nothing.
void check_lengths(Direction direction, std::size_t n, std::initializer_list<std::size_t> others) {
    if (direction != Direction::to_nad83 && direction != Direction::to_nad27)
        throw std::invalid_argument("travok::Areas::convert: the direction is neither to_nad83 nor to_nad27");
    for (const std::size_t m : others)
        if (m != n) throw std::invalid_argument("travok::Areas::convert: the arrays differ in length");
}

// Used for an Areas that was moved from, whose set_ is null, so that the noexcept readers need no
// check of their own.
const core::AreaSet& empty_set() {
    static const core::AreaSet none;
    return none;
}

}  // namespace

std::string_view outcome_text(Outcome outcome) noexcept {
    switch (outcome) {
    case Outcome::converted: return "converted";
    case Outcome::out_of_bounds: return "out of bounds";
    case Outcome::not_settled: return "not settled";
    case Outcome::not_a_number: return "not a number";
    }
    return "unknown";
}

Error::~Error() = default;

Areas::Areas() : set_(std::make_shared<core::AreaSet>()) {}
Areas::~Areas() = default;
Areas::Areas(const Areas&) noexcept = default;
Areas& Areas::operator=(const Areas&) noexcept = default;
Areas::Areas(Areas&&) noexcept = default;
Areas& Areas::operator=(Areas&&) noexcept = default;

namespace {

// The set to add to: the caller's own, copied first when others share it.
core::AreaSet& own(std::shared_ptr<core::AreaSet>& set) {
    // Copying the set copies pointers, not grids. Without the copy, an area added to one Areas
    // would appear in the others that share its set. A null set_, as after a move, is replaced by
    // an empty set.
    if (!set) set = std::make_shared<core::AreaSet>();
    else if (set.use_count() > 1) set = std::make_shared<core::AreaSet>(*set);
    return *set;
}

}  // namespace

Areas Areas::open(std::span<const std::string> sources) {
    Areas a;
    for (const std::string& s : sources) {
        if (core::names_grid_file(s)) a.add_ntv2(s);
        else a.add_pair(core::pair_base(s));
    }
    return a;
}

namespace {

// The areas of an NTv2 or GeoTIFF file, found at `file` or, when not found,
// as named; the words of a file found nowhere say where it was looked for.
std::vector<core::Grid> read_subgrids(std::string_view path, const std::string& file, bool found) {
    try {
        return core::names_geotiff(file) ? core::read_geotiff_grids(file) : core::read_ntv2_grids(file);
    } catch (const Error& e) {
        if (found || !core::searched(path)) throw;
        throw Error(std::string(e.what()) + " (nor in " + core::grid_search_words() + ")", e.status());
    }
}

}  // namespace

void Areas::add_pair(std::string_view base, std::string_view name) {
    if (trimmed(base).empty()) throw Error("The base name of the grid pair is blank!", 0);
    core::AreaSet& set = own(set_);
    const std::string b(right_trimmed(base));
    const std::string file = std::filesystem::path(b).filename().string();
    // A pair neither of whose files is found as named is looked for where grids are kept.
    const auto found = core::find_grid({b + ".las", b + ".los"});
    const std::string at = found ? found->path.substr(0, found->path.size() - 4) : b;
    const PairOutcome r = read_pair_into(set, AT_FDCWD, at, name.empty() ? std::string_view(file) : name, {});
    if (!r.grid) throw Error(r.words, r.status);
    set.grids.push_back(r.grid);
    hold(set, AT_FDCWD, at);
}

void Areas::add_ntv2(std::string_view path) {
    const auto found = core::find_grid({path});
    const std::string file = found ? found->path : std::string(path);
    if (core::AreasAccess::set(*this).holds(AT_FDCWD, file))
        throw Error(std::string(path) + (core::names_geotiff(file) ? ": the GeoTIFF file" : ": the NTv2 file") +
                        " has already been opened! It will not be reopened.",
                    EBUSY);
    std::vector<core::Grid> grids = read_subgrids(path, file, found.has_value());
    core::AreaSet& set = own(set_);
    for (core::Grid& g : grids) set.grids.push_back(std::make_shared<const core::Grid>(std::move(g)));
    set.hold(AT_FDCWD, file);
}

void Areas::add_area_list(std::string_view path) {
    const std::string list(path);
    RecordReader reader;
    if (const int err = reader.open(list))
        throw Error("The area list " + single_quoted(list) + " cannot be opened! (status " + std::to_string(err) + ")", err);
    const std::string folder = std::filesystem::path(list).parent_path().string();
    core::Folder dir;
    if (const int err = dir.open(folder))
        throw Error("The folder " + single_quoted(folder) + " of the area list cannot be opened! (status " +
                        std::to_string(err) + ")",
                    err);
    // Work on a copy, so that a list that opens nothing leaves the set as it was.
    core::AreaSet set = set_ ? *set_ : core::AreaSet();
    const std::size_t before = set.grids.size();
    const auto enter = [&](std::string_view base, std::string_view name, std::string_view record, bool report) {
        // An entry neither of whose files is in the list's folder is looked
        // for where grids are kept; a default area only in the list's folder.
        const std::string b(right_trimmed(base));
        const auto found = report ? core::find_grid({b + ".las", b + ".los"}, dir.fd()) : std::nullopt;
        const bool elsewhere = found && !found->folder.empty();
        const std::string at = elsewhere ? found->path.substr(0, found->path.size() - 4) : b;
        const int in = elsewhere ? AT_FDCWD : dir.fd();
        const PairOutcome r = read_pair_into(set, in, at, name, record);
        if (r.grid) {
            set.grids.push_back(r.grid);
            hold(set, in, at);
            return;
        }
        // Headers that disagree and a pair too large are told of even for a
        // default area: the files are there, and the area is missing.
        if (report || r.fault == core::PairFault::disagree || r.fault == core::PairFault::too_large)
            set.warnings.push_back(r.words);
    };
    std::string record;
    core::walk_area_list(
        [&](std::string_view& rec) {
            const core::LineRead got = reader.next(record);
            rec = record;
            return got;
        },
        [&](std::string_view rec, const core::AreaLine& line) {
            if (line.kind == core::AreaLine::Kind::entry) enter(line.base, line.name, right_trimmed(rec), true);
        });
    core::walk_default_areas([&] { return set.grids.size(); },
                             [&](const core::DefaultArea& d) { enter(d.base, d.name, {}, false); });
    if (set.grids.size() == before)
        throw Error("No grid files were opened from the area list " + single_quoted(list) + " or its folder!", ENOENT);
    set_ = std::make_shared<core::AreaSet>(std::move(set));
}

const core::AreaSet& core::AreasAccess::set(const Areas& areas) noexcept {
    return areas.set_ ? *areas.set_ : empty_set();
}

namespace {

const core::AreaSet& set_of(const Areas& areas) noexcept { return core::AreasAccess::set(areas); }

// Area k of a set, or the words of an index it does not have.
const core::Grid& area_at(const core::AreaSet& set, std::size_t k) {
    const std::size_t n = set.grids.size();
    if (k >= n) {
        std::string words = "There is no area " + std::to_string(k) + ": the set holds " + std::to_string(n) +
                            (n == 1 ? " area" : " areas");
        words += n == 0 ? "." : n == 1 ? " (area 0)." : " (0 to " + std::to_string(n - 1) + ").";
        throw Error(words, 0);
    }
    return *set.grids[k];
}

}  // namespace

const std::vector<std::string>& Areas::warnings() const noexcept { return set_of(*this).warnings; }

std::size_t Areas::size() const noexcept { return set_of(*this).grids.size(); }

std::string_view Areas::name(std::size_t k) const { return area_at(set_of(*this), k).name; }

Bounds Areas::bounds(std::size_t k) const {
    const core::Grid& g = area_at(set_of(*this), k);
    return {g.ARYMIN, g.ARYMAX, g.ARXMIN, g.ARXMAX, g.ARDY, g.ARDX, g.nrow, g.ARNCOL};
}

Conversion Areas::convert(Direction direction, double lat, double lon) const noexcept {
    core::Lookup c;
    return convert_in(direction, set_of(*this), c, lat, lon);
}

std::size_t Areas::convert(Direction direction, std::span<const double> lat, std::span<const double> lon,
                           std::span<double> lat_out, std::span<double> lon_out, std::span<Outcome> outcomes,
                           unsigned threads) const {
    const std::size_t n = lat.size();
    check_lengths(direction, n, {lon.size(), lat_out.size(), lon_out.size()});
    if (!outcomes.empty()) check_lengths(direction, n, {outcomes.size()});
    const core::Grids grids(set_of(*this).grids);
    std::atomic<std::size_t> converted{0};
    const bool in_place = lat_out.data() == lat.data() || lat_out.data() == lon.data() ||
                          lon_out.data() == lat.data() || lon_out.data() == lon.data();
    // Only positions are asked for: no metres, and the points go through the
    // batch kernel, a piece at a time.
    on_threads(n, threads, [&](std::size_t from, std::size_t to, core::Lookup& c) {
        std::array<std::int32_t, PIECE> area;
        std::array<core::Settled, PIECE> settled;
        std::array<double, PIECE> lat_in, lon_in;
        std::size_t done = 0;
        for (std::size_t i = from; i < to; i += PIECE) {
            const std::size_t m = std::min(PIECE, to - i);
            // The inputs of a point not converted are asked again after the
            // kernel; where the outputs are the inputs, the kernel overwrites
            // them: they are kept first.
            if (in_place) {
                std::copy_n(&lat[i], m, lat_in.begin());
                std::copy_n(&lon[i], m, lon_in.begin());
            }
            if (direction == Direction::to_nad83) {
                core::forward_many(grids, m, &lon[i], &lat[i], &lon_out[i], &lat_out[i], area.data());
                for (std::size_t j = 0; j < m; ++j)
                    settled[j] = area[j] < 0 ? core::Settled::out_of_bounds : core::Settled::converted;
            } else {
                core::inverse_many(grids, m, &lon[i], &lat[i], &lon_out[i], &lat_out[i], settled.data());
            }
            for (std::size_t j = 0; j < m; ++j) {
                Outcome o = settled[j] == core::Settled::converted     ? Outcome::converted
                            : settled[j] == core::Settled::not_settled ? Outcome::not_settled
                                                                       : Outcome::out_of_bounds;
                if (o == Outcome::out_of_bounds) {
                    const double la = in_place ? lat_in[j] : lat[i + j], lo = in_place ? lon_in[j] : lon[i + j];
                    if (!is_number(la, lo)) o = Outcome::not_a_number;
                    if (has_other_meridian(la, lo)) {
                        const Conversion one = convert_in(direction, set_of(*this), c, la, lo);
                        o = one.outcome;
                        if (o == Outcome::converted) {
                            lat_out[i + j] = one.lat;
                            lon_out[i + j] = one.lon;
                        }
                    }
                }
                if (!outcomes.empty()) outcomes[i + j] = o;
                done += o == Outcome::converted;
            }
        }
        converted += done;
    });
    return converted;
}

std::size_t Areas::convert(Direction direction, std::span<const double> lat, std::span<const double> lon,
                           std::span<Conversion> out, unsigned threads) const {
    const std::size_t n = lat.size();
    check_lengths(direction, n, {lon.size(), out.size()});
    const core::Grids grids(set_of(*this).grids);
    std::atomic<std::size_t> converted{0};
    // The batch kernels give the shifts beside the positions, and for the
    // inverse what the one-point iteration leaves of its last pass: each
    // point gets the very values convert() gives it, the metres from them.
    on_threads(n, threads, [&](std::size_t from, std::size_t to, core::Lookup& c) {
        std::array<double, PIECE> x, y, dlat, dlon, dlatm, dlonm;
        std::array<std::int32_t, PIECE> area;
        std::array<core::Settled, PIECE> settled;
        std::array<core::Inverse, PIECE> last;
        std::size_t done = 0;
        for (std::size_t i = from; i < to; i += PIECE) {
            const std::size_t m = std::min(PIECE, to - i);
            if (direction == Direction::to_nad83) {
                core::forward_many(grids, m, &lon[i], &lat[i], x.data(), y.data(), area.data(), dlat.data(),
                                   dlon.data());
                // The metres of the whole piece at once; those of a point
                // not converted are not used.
                core::SHFMTR_many(m, &lat[i], &lon[i], y.data(), x.data(), dlatm.data(), dlonm.data());
                for (std::size_t j = 0; j < m; ++j) {
                    Conversion& o = out[i + j];
                    if (area[j] < 0) {
                        o = Conversion{};
                        if (!is_number(lat[i + j], lon[i + j])) o.outcome = Outcome::not_a_number;
                        if (has_other_meridian(lat[i + j], lon[i + j]))
                            o = convert_in(direction, set_of(*this), c, lat[i + j], lon[i + j]);
                        done += o.outcome == Outcome::converted;
                        continue;
                    }
                    o = {Outcome::converted, y[j], x[j], dlat[j], -dlon[j], dlatm[j], -dlonm[j], area[j]};
                    ++done;
                }
                continue;
            }
            std::fill_n(last.begin(), m, core::Inverse{});
            core::inverse_many(grids, m, &lon[i], &lat[i], x.data(), y.data(), settled.data(), last.data());
            // The metres of the piece at once, from each point's last pass;
            // those of a point not converted are not used.
            std::array<double, PIECE>&yt = dlat, &xt = dlon, &y2 = y, &x2 = x;
            for (std::size_t j = 0; j < m; ++j) {
                yt[j] = last[j].YT;
                xt[j] = last[j].XT;
                y2[j] = last[j].XLAT2;
                x2[j] = last[j].XLON2;
            }
            core::SHFMTR_many(m, yt.data(), xt.data(), y2.data(), x2.data(), dlatm.data(), dlonm.data());
            for (std::size_t j = 0; j < m; ++j) {
                const core::Inverse& r = last[j];
                Conversion& o = out[i + j];
                o = Conversion{};
                if (!is_number(lat[i + j], lon[i + j])) {
                    o.outcome = Outcome::not_a_number;
                } else if (settled[j] == core::Settled::out_of_bounds && has_other_meridian(lat[i + j], lon[i + j])) {
                    o = convert_in(direction, set_of(*this), c, lat[i + j], lon[i + j]);
                    done += o.outcome == Outcome::converted;
                } else if (settled[j] == core::Settled::not_settled) {
                    o.outcome = Outcome::not_settled;
                    o.lat = r.YT;
                    o.lon = r.XT;
                    o.area = r.area;
                } else if (settled[j] == core::Settled::converted) {
                    o = {Outcome::converted, r.YT, r.XT, r.DLATS, -r.DLONS, dlatm[j], -dlonm[j], r.area};
                    ++done;
                }
            }
        }
        converted += done;
    });
    return converted;
}

}  // namespace travok
