// The C interface over travok::Areas: opaque handles, plain arrays, a status
// per point, and the words of the calling thread's last failure.

#include <charconv>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "core/area_set.hpp"
#include "travok/travok.h"
#include "travok/travok.hpp"

struct travok_areas {
    travok::Areas areas;
};

namespace {

thread_local std::string last_error;

void fail(std::string words) { last_error = std::move(words); }

// Runs an opening call: the handle, or NULL with the words of the failure.
template <typename Open>
travok_areas* opened(Open open) {
    last_error.clear();
    try {
        return new travok_areas{open()};
    } catch (const std::bad_alloc&) {
        fail("There is not enough memory to open the grid areas!");
    } catch (const std::exception& e) {
        fail(e.what());
    }
    return nullptr;
}

std::string number(double v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// The words about the first point of a call that was not converted.
void point_failed(std::size_t i, bool shown, double lat, double lon, travok::Outcome outcome) {
    std::string words = "Point " + std::to_string(i);
    if (shown) words += " (latitude " + number(lat) + ", longitude " + number(lon) + ")";
    if (outcome == travok::Outcome::out_of_bounds) words += " is out of bounds: no open area holds it.";
    else if (outcome == travok::Outcome::not_a_number) words += " is not a number: its latitude or longitude is NaN or infinite.";
    else words += " was not converted: the iteration to NAD 27 did not settle.";
    fail(std::move(words));
}

// Checks what every conversion call takes; false with the words of what is wrong.
bool usable(const travok_areas* areas, int direction, std::size_t n, const void* lat, const void* lon,
            const void* out1, const void* out2) {
    last_error.clear();
    if (!areas) {
        fail("The handle of the grid areas is NULL!");
        return false;
    }
    if (direction != TRAVOK_TO_NAD83 && direction != TRAVOK_TO_NAD27) {
        fail("The direction " + std::to_string(direction) + " is neither TRAVOK_TO_NAD83 nor TRAVOK_TO_NAD27!");
        return false;
    }
    if (n > 0 && (!lat || !lon || !out1 || !out2)) {
        fail("An array of the points is NULL!");
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

travok_areas* travok_open(const char* const* sources, size_t n) {
    return opened([&] {
        std::vector<std::string> names;
        if (n > 0 && !sources) throw travok::Error("The list of grid sources is NULL!", 0);
        for (size_t i = 0; i < n; ++i) {
            if (!sources[i]) throw travok::Error("Grid source " + std::to_string(i) + " is NULL!", 0);
            names.emplace_back(sources[i]);
        }
        return travok::Areas::open(names);
    });
}

travok_areas* travok_open_area_list(const char* path) {
    return opened([&] {
        if (!path) throw travok::Error("The name of the area list is NULL!", 0);
        travok::Areas a;
        a.add_area_list(path);
        return a;
    });
}

void travok_close(travok_areas* areas) { delete areas; }

size_t travok_area_count(const travok_areas* areas) { return areas ? areas->areas.size() : 0; }

const char* travok_area_name(const travok_areas* areas, size_t k) {
    if (!areas || k >= areas->areas.size()) return nullptr;
    return areas->areas.set().grids[k]->name.c_str();
}

int64_t travok_convert(const travok_areas* areas, int direction, size_t n, const double* lat, const double* lon,
                       double* lat_out, double* lon_out, uint8_t* status, unsigned threads) {
    if (!usable(areas, direction, n, lat, lon, lat_out, lon_out)) return -1;
    try {
        std::vector<travok::Outcome> outcomes(n);
        std::size_t first = n;
        const std::size_t done = areas->areas.convert(static_cast<travok::Direction>(direction), {lat, n}, {lon, n},
                                                      {lat_out, n}, {lon_out, n}, outcomes, threads);
        for (std::size_t i = 0; i < n; ++i) {
            if (status) status[i] = static_cast<uint8_t>(outcomes[i]);
            if (first == n && outcomes[i] != travok::Outcome::converted) first = i;
        }
        // Outputs written over the inputs hold NaN there now: the point is then named by its place alone.
        const bool inputs_kept = lat_out != lat && lon_out != lon;
        if (first < n) point_failed(first, inputs_kept, lat[first], lon[first], outcomes[first]);
        return static_cast<int64_t>(done);
    } catch (const std::exception& e) {
        fail(e.what());
    }
    return -1;
}

int64_t travok_convert_points(const travok_areas* areas, int direction, size_t n, const double* lat,
                              const double* lon, travok_point* out, unsigned threads) {
    if (!usable(areas, direction, n, lat, lon, out, out)) return -1;
    try {
        std::vector<travok::Conversion> got(n);
        const std::size_t done =
            areas->areas.convert(static_cast<travok::Direction>(direction), {lat, n}, {lon, n}, got, threads);
        bool told = false;
        for (std::size_t i = 0; i < n; ++i) {
            const travok::Conversion& c = got[i];
            if (!told && c.outcome != travok::Outcome::converted) {
                point_failed(i, true, lat[i], lon[i], c.outcome);
                told = true;
            }
            out[i] = {c.lat, c.lon, c.dlat_seconds, c.dlon_seconds, c.dlat_metres, c.dlon_metres, c.area,
                      static_cast<uint8_t>(c.outcome)};
        }
        return static_cast<int64_t>(done);
    } catch (const std::exception& e) {
        fail(e.what());
    }
    return -1;
}

const char* travok_last_error(void) { return last_error.c_str(); }

}  // extern "C"
