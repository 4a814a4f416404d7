// The C interface over travok::Areas: opaque handles, plain and strided
// arrays, a status per point, and the words and number of the calling
// thread's last failure.

#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/area_set.hpp"
#include "travok/travok.h"
#include "travok/travok.hpp"

// Carries C++ results and exceptions across a C boundary. Opening calls build the areas inside a
// lambda, so that a throw there becomes NULL plus words in a per-thread string. The conversion
// calls first pass one shared argument check, then let the areas convert the whole batch and copy
// the outcomes to the caller's arrays. They return -1 when the call itself fails. A point that was
// not converted does not fail the call, but the first such point still leaves its words.
struct travok_areas {
    travok::Areas areas;
};

namespace {

// Each thread's own: a call on one thread never changes what another was told.
struct LastError {
    std::string words;
    int code = 0;
};
thread_local LastError last_error;

void forget() {
    last_error.words.clear();
    last_error.code = 0;
}

void fail(std::string words, int code) {
    last_error.words = std::move(words);
    last_error.code = code;
}

// The number of a refusal of the C++ interface.
int code_of(const travok::Error& e) { return e.status() != 0 ? e.status() : EINVAL; }

// Runs a call that may throw: the value it gives, or `failed` with the words
// and the number of what went wrong.
template <typename T, typename Call>
T guarded(T failed, Call call) {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        fail("There is not enough memory for the grid areas' call!", ENOMEM);
    } catch (const travok::Error& e) {
        fail(e.what(), code_of(e));
    } catch (const std::invalid_argument& e) {
        fail(e.what(), EINVAL);
    } catch (const std::exception& e) {
        fail(e.what(), EIO);
    }
    return failed;
}

// Runs an opening call: the handle, or NULL with the words of the failure.
template <typename Open>
travok_areas* opened(Open open) {
    forget();
    return guarded<travok_areas*>(nullptr, [&] { return new travok_areas{open()}; });
}

// Gives the shortest digits that read back as the same double, whatever the locale. The longest
// such text has 24 characters, as in -2.2250738585072014e-308, so 32 suffice. to_chars writes no
// terminating zero, hence the length taken from r.ptr.
std::string number(double v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// The words about the first point of a call that was not converted; the
// point is named by its place alone when its input is no longer at hand.
void point_failed(std::size_t i, bool shown, double lat, double lon, travok::Outcome outcome) {
    std::string words = "Point " + std::to_string(i);
    if (shown) words += " (latitude " + number(lat) + ", longitude " + number(lon) + ")";
    if (outcome == travok::Outcome::out_of_bounds) words += " is out of bounds: no open area holds it.";
    else if (outcome == travok::Outcome::not_a_number) words += " is not a number: its latitude or longitude is NaN or infinite.";
    else words += " was not converted: the iteration to NAD 27 did not settle.";
    fail(std::move(words), EDOM);
}

// Checks what every conversion call takes; false with the words of what is wrong.
bool usable(const travok_areas* areas, int direction, std::size_t n, const void* lat, const void* lon,
            const void* out1, const void* out2) {
    forget();
    if (!areas) {
        fail("The handle of the grid areas is NULL!", EINVAL);
        return false;
    }
    if (direction != TRAVOK_TO_NAD83 && direction != TRAVOK_TO_NAD27) {
        fail("The direction " + std::to_string(direction) + " is neither TRAVOK_TO_NAD83 nor TRAVOK_TO_NAD27!",
             EINVAL);
        return false;
    }
    if (n > 0 && (!lat || !lon || !out1 || !out2)) {
        fail("An array of the points is NULL!", EINVAL);
        return false;
    }
    return true;
}

// Positions into the caller's arrays from a conversion made into our own, so
// that a call that fails writes nothing of its output.
int64_t positions(const travok_areas* areas, int direction, std::size_t n, const double* lat, const double* lon,
                  double* lat_out, double* lon_out, uint8_t* status, unsigned threads, bool inputs_kept) {
    return guarded<int64_t>(-1, [&] {
        std::vector<travok::Outcome> outcomes(n);
        const std::size_t done = areas->areas.convert(static_cast<travok::Direction>(direction), {lat, n}, {lon, n},
                                                      {lat_out, n}, {lon_out, n}, outcomes, threads);
        std::size_t first = n;
        for (std::size_t i = 0; i < n; ++i) {
            if (status) status[i] = static_cast<uint8_t>(outcomes[i]);
            if (first == n && outcomes[i] != travok::Outcome::converted) first = i;
        }
        if (first < n) point_failed(first, inputs_kept, lat[first], lon[first], outcomes[first]);
        return static_cast<int64_t>(done);
    });
}

// One strided array as proj_trans_generic takes it.
struct Strided {
    const unsigned char* at;
    std::size_t stride, count;
    double get(std::size_t i) const {
        double v;
        std::memcpy(&v, at + (count == 1 ? 0 : i * stride), sizeof v);
        return v;
    }
};

}  // namespace

extern "C" {

travok_areas* travok_open(const char* const* sources, size_t n) {
    return opened([&] {
        std::vector<std::string> names;
        if (n > 0 && !sources) throw travok::Error("The list of grid sources is NULL!", EINVAL);
        for (size_t i = 0; i < n; ++i) {
            if (!sources[i]) throw travok::Error("Grid source " + std::to_string(i) + " is NULL!", EINVAL);
            names.emplace_back(sources[i]);
        }
        return travok::Areas::open(names);
    });
}

travok_areas* travok_open_area_list(const char* path) {
    return opened([&] {
        if (!path) throw travok::Error("The name of the area list is NULL!", EINVAL);
        travok::Areas a;
        a.add_area_list(path);
        return a;
    });
}

// A NULL handle is fine, as deleting a null pointer does nothing.
void travok_close(travok_areas* areas) { delete areas; }

size_t travok_area_count(const travok_areas* areas) { return areas ? areas->areas.size() : 0; }

const char* travok_area_name(const travok_areas* areas, size_t k) {
    if (!areas || k >= areas->areas.size()) return nullptr;
    return travok::core::AreasAccess::set(areas->areas).grids[k]->name.c_str();
}

int travok_area_bounds(const travok_areas* areas, size_t k, travok_bounds* out) {
    if (!areas || !out || k >= areas->areas.size()) return -1;
    const travok::Bounds b = areas->areas.bounds(k);
    *out = {b.south, b.north, b.west, b.east, b.lat_spacing, b.lon_spacing, b.rows, b.columns};
    return 0;
}

size_t travok_warning_count(const travok_areas* areas) { return areas ? areas->areas.warnings().size() : 0; }

const char* travok_warning(const travok_areas* areas, size_t k) {
    if (!areas || k >= areas->areas.warnings().size()) return nullptr;
    return areas->areas.warnings()[k].c_str();
}

int64_t travok_convert(const travok_areas* areas, int direction, size_t n, const double* lat, const double* lon,
                       double* lat_out, double* lon_out, uint8_t* status, unsigned threads) {
    if (!usable(areas, direction, n, lat, lon, lat_out, lon_out)) return -1;
    // Outputs written over the inputs hold NaN there now: the point is then named by its place alone.
    return positions(areas, direction, n, lat, lon, lat_out, lon_out, status, threads,
                     lat_out != lat && lon_out != lon);
}

int64_t travok_convert_points(const travok_areas* areas, int direction, size_t n, const double* lat,
                              const double* lon, travok_point* out, unsigned threads) {
    if (!usable(areas, direction, n, lat, lon, out, out)) return -1;
    return guarded<int64_t>(-1, [&] {
        // A piece at a time through a buffer that stays in the caches.
        constexpr std::size_t PIECE = 1 << 15;
        std::vector<travok::Conversion> got(std::min(n, PIECE));
        std::size_t done = 0;
        bool told = false;
        for (std::size_t from = 0; from < n; from += PIECE) {
            const std::size_t m = std::min(PIECE, n - from);
            done += areas->areas.convert(static_cast<travok::Direction>(direction), {lat + from, m},
                                         {lon + from, m}, std::span(got).first(m), threads);
            for (std::size_t j = 0; j < m; ++j) {
                const travok::Conversion& c = got[j];
                const std::size_t i = from + j;
                if (!told && c.outcome != travok::Outcome::converted) {
                    point_failed(i, true, lat[i], lon[i], c.outcome);
                    told = true;
                }
                out[i] = {c.lat, c.lon, c.dlat_seconds, c.dlon_seconds, c.dlat_metres, c.dlon_metres, c.area,
                          static_cast<uint8_t>(c.outcome)};
            }
        }
        return static_cast<int64_t>(done);
    });
}

int64_t travok_convert_strided(const travok_areas* areas, int direction, const double* lat, size_t lat_stride,
                               size_t lat_count, const double* lon, size_t lon_stride, size_t lon_count,
                               double* lat_out, size_t lat_out_stride, size_t lat_out_count, double* lon_out,
                               size_t lon_out_stride, size_t lon_out_count, uint8_t* status, unsigned threads) {
    const std::size_t n = std::max(lat_count, lon_count);
    if (!usable(areas, direction, n, lat, lon, lat_out, lon_out)) return -1;
    const auto fits = [n](std::size_t count) { return count == n || count == 1; };
    if (n > 0 && (!fits(lat_count) || !fits(lon_count) || lat_out_count != n || lon_out_count != n)) {
        fail("The counts of the strided arrays do not agree: latitudes " + std::to_string(lat_count) +
                 ", longitudes " + std::to_string(lon_count) + ", latitudes out " + std::to_string(lat_out_count) +
                 ", longitudes out " + std::to_string(lon_out_count) + "; each input must hold " +
                 std::to_string(n) + " or 1, each output " + std::to_string(n) + "!",
             EINVAL);
        return -1;
    }
    return guarded<int64_t>(-1, [&] {
        // Every input is gathered before anything is written: the outputs may
        // lie over the inputs, interleaved with them.
        std::vector<double> buffer(4 * n);
        double* la = buffer.data();
        double* lo = la + n;
        double* la_out = lo + n;
        double* lo_out = la_out + n;
        const Strided in_lat{reinterpret_cast<const unsigned char*>(lat), lat_stride, lat_count};
        const Strided in_lon{reinterpret_cast<const unsigned char*>(lon), lon_stride, lon_count};
        for (std::size_t i = 0; i < n; ++i) {
            la[i] = in_lat.get(i);
            lo[i] = in_lon.get(i);
        }
        const int64_t done = positions(areas, direction, n, la, lo, la_out, lo_out, status, threads, true);
        if (done < 0) return done;
        auto* out_lat = reinterpret_cast<unsigned char*>(lat_out);
        auto* out_lon = reinterpret_cast<unsigned char*>(lon_out);
        for (std::size_t i = 0; i < n; ++i) {
            std::memcpy(out_lat + i * lat_out_stride, &la_out[i], sizeof(double));
            std::memcpy(out_lon + i * lon_out_stride, &lo_out[i], sizeof(double));
        }
        return done;
    });
}

const char* travok_last_error(void) { return last_error.words.c_str(); }

int travok_last_error_code(void) { return last_error.code; }

}  // extern "C"
