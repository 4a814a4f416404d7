#pragma once
// TRAVOK's conversion core for C++ programs: grid areas opened from shift-grid
// pairs (BASE.las / BASE.los), from NTv2 files or from an area list, and
// points converted between the NAD 27 and NAD 83 datums in them, one at a
// time or in arrays on any number of threads, with the same bits either way.
//
// Conventions, for every declaration below:
// - positions are decimal degrees, latitude positive north, longitude
//   positive east (negative west), as in other geodetic libraries; a
//   longitude past 180 degrees, up to 360 either way (data kept in 0 to 360,
//   or -185 near the date line), converts as the same meridian within -180
//   to 180 and comes back in its own range;
// - shifts are NAD 83 minus NAD 27 at the point: arc-seconds and metres,
//   the latitude shift positive north, the longitude shift positive east;
// - nothing here writes a message or keeps global state. A set of areas is
//   read-only once open and shared by any number of threads without a lock;
// - what a call may throw is said at its declaration: travok::Error for what
//   the library refuses, with its own words, std::invalid_argument for arrays
//   that do not fit together, std::bad_alloc when memory runs out. A call
//   that throws leaves the set of areas as it was.

#if __cplusplus < 202002L
#error "travok/travok.hpp needs C++20 (std::span): compile with -std=c++20 or later; C programs include travok/travok.h"
#endif

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "travok/export.h"
#include "travok/version.h"

namespace travok {

// The version of the library the program runs with, "MAJOR.MINOR.PATCH";
// the headers' own is TRAVOK_VERSION_STRING (travok/version.h).
TRAVOK_API std::string_view version() noexcept;

// The way a point goes. The values are those of the program's run direction.
enum class Direction : std::int8_t {
    to_nad83 = 1,   // NAD 27 to NAD 83, directly
    to_nad27 = -1,  // NAD 83 to NAD 27, by iteration of the forward conversion
};

// What became of one point.
enum class Outcome : std::uint8_t {
    converted = 0,
    out_of_bounds = 1,  // no open area holds the point (or a trial point of the iteration)
    not_settled = 2,    // the iteration to NAD 27 did not settle within its passes
    not_a_number = 3,   // the latitude or the longitude is NaN or infinite
};

// The words of an outcome, for messages: "converted", "out of bounds",
// "not settled", "not a number".
TRAVOK_API std::string_view outcome_text(Outcome outcome) noexcept;

// Everything known about one point after its conversion.
struct Conversion {
    static constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    Outcome outcome = Outcome::out_of_bounds;
    // converted: the position in the target datum (degrees, north, east).
    // not_settled: the last trial NAD 27 position of the iteration.
    // out_of_bounds, not_a_number: NaN.
    double lat = nan, lon = nan;
    // The shifts at the point, NAD 83 minus NAD 27 (NaN unless converted):
    double dlat_seconds = nan, dlon_seconds = nan;  // arc-seconds, north and east
    double dlat_metres = nan, dlon_metres = nan;    // metres on the GRS 80 ellipsoid, north and east
    // The area that converted the point (for not_settled: the area of the
    // last pass), an index into Areas; -1 when none holds it.
    std::int32_t area = -1;
};

// What the library refuses: areas that do not open, or an area asked for by
// an index the set does not have. what() holds the words the program shows
// for it (for instance that a grid file does not exist, cannot be opened with
// the system's error number, that the headers of a pair do not agree, or the
// index asked for and the number of areas).
class TRAVOK_API Error : public std::runtime_error {
public:
    Error(const std::string& words, int status) : std::runtime_error(words), status_(status) {}
    ~Error() override;
    // The system's error number of a failed open or read, 5 (EIO) for a
    // damaged file, 0 where no number applies (a bad index among them).
    int status() const noexcept { return status_; }

private:
    int status_;
};

// The edges of one area: degrees, longitude east-positive. A pair converts a
// point only strictly inside them; a subgrid of an NTv2 file gives its nodes'
// extent, and converts on it too where the file's search selects it (see
// add_ntv2).
struct Bounds {
    double south = 0.0, north = 0.0, west = 0.0, east = 0.0;
    double lat_spacing = 0.0, lon_spacing = 0.0;  // degrees
    std::int32_t rows = 0, columns = 0;
};

namespace core {
struct AreaSet;  // the grids themselves, opaque outside the library
struct AreasAccess;
}  // namespace core

// An ordered set of open grid areas. Where areas overlap, the first one in
// the set that holds a point converts it. Copies share the same grids.
class TRAVOK_API Areas {
public:
    // An empty set, to which areas are added before it is shared.
    // Throws std::bad_alloc.
    Areas();
    ~Areas();
    Areas(const Areas&) noexcept;
    Areas& operator=(const Areas&) noexcept;
    Areas(Areas&&) noexcept;
    Areas& operator=(Areas&&) noexcept;

    // Opens each source in order and adds its areas: a name ending in ".gsb"
    // (any case) is an NTv2 file, one ending in ".tif" or ".tiff" (any case)
    // a GeoTIFF grid file; a name ending in ".las" or ".los" means that pair;
    // any other name is the base name of a pair. Throws Error for the first
    // source that does not open, std::bad_alloc.
    //
    // Here and in add_pair and add_ntv2, a file not found as named (and not
    // named from "/", "./" or "../") is looked for in the folders of
    // TRAVOK_GRIDS, PROJ_DATA and PROJ_LIB (each a list separated by ':'),
    // then $XDG_DATA_HOME/proj (~/.local/share/proj) and /usr/share/proj.
    static Areas open(std::span<const std::string> sources);

    // Adds the pair base.las / base.los as one area. Its name is `name`, or,
    // when empty, the file name of the base cut to 15 characters. Throws
    // Error when the pair does not open, std::bad_alloc.
    void add_pair(std::string_view base, std::string_view name = {});
    // Adds every subgrid of an NTv2 file, or every grid of a GeoTIFF grid
    // file (a name ending in ".tif" or ".tiff"), as an area of its own, each
    // child subgrid before its parent, named after its subgrid (a GeoTIFF
    // grid without a grid_name after its file). The file answers by NTv2's
    // rules, as other geodetic libraries apply them: the first top-level
    // subgrid whose edges hold a point (boundary included), then down the
    // chain of its children that hold it, to the finest, converts the point
    // where its nodes reach, boundary included; else no subgrid of the file
    // does. Throws Error when the file does not open, is damaged or is in the
    // set already under any name, std::bad_alloc.
    void add_ntv2(std::string_view path);
    // Adds the areas of an area list as the program reads one (at most 8
    // entries; columns 1-15 the area name, then the base name; "*" in column
    // 1 a comment; base names relative to the list's folder), then the default
    // areas from that folder while fewer than 8 are open. An entry whose
    // pair does not open is skipped, its words kept in warnings(). Throws
    // Error when the list cannot be read or no area at all opens,
    // std::bad_alloc.
    void add_area_list(std::string_view path);

    // The words about areas that were skipped while adding an area list.
    const std::vector<std::string>& warnings() const noexcept;

    std::size_t size() const noexcept;
    bool empty() const noexcept { return size() == 0; }
    // Area k (0-based): its name (at most 15 characters, trailing blanks
    // left off; valid while a set holding the area lives) and its edges.
    // Throws Error, naming k and the number of areas, when k is not an area.
    std::string_view name(std::size_t k) const;
    Bounds bounds(std::size_t k) const;

    // One point: latitude and longitude in the datum the direction starts
    // from (degrees, north, east). Throws nothing; a direction that is
    // neither value of Direction gives out_of_bounds.
    Conversion convert(Direction direction, double lat, double lon) const noexcept;

    // Arrays of points, all of one length. lat_out/lon_out get the converted
    // positions, NaN where a point is not converted; outcomes, when not
    // empty, gets each point's outcome. The output arrays may be the input
    // arrays. threads: 0 for every processor the process may run on, 1 for
    // the calling thread alone; any number is capped at those processors (the
    // CPU affinity, read once) and at one thread per 1024 points, and where the
    // system refuses a thread the points go to those started, down to the
    // calling thread. The results are those of convert() for each point, bit
    // for bit, whatever the number of threads. Returns the number of points
    // converted. Throws std::invalid_argument, before writing anything, for
    // arrays of different lengths or a direction that is neither value of
    // Direction; nothing else.
    std::size_t convert(Direction direction, std::span<const double> lat, std::span<const double> lon,
                        std::span<double> lat_out, std::span<double> lon_out,
                        std::span<Outcome> outcomes = {}, unsigned threads = 1) const;
    // The same with everything known about each point, at little more cost:
    // the points go through the same kernels. Throws as the call above.
    std::size_t convert(Direction direction, std::span<const double> lat, std::span<const double> lon,
                        std::span<Conversion> out, unsigned threads = 1) const;

private:
    friend struct core::AreasAccess;
    std::shared_ptr<core::AreaSet> set_;
};

}  // namespace travok
