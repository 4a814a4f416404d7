// The extension beneath the Python package travok: travok::Areas for Python
// numbers, lists and NumPy arrays. Every conversion is the core's own, on the
// caller's points as float64; this file only moves numbers in and out.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "travok/travok.hpp"

namespace py = pybind11;

namespace {

// One coordinate argument as the core takes it: contiguous float64 values,
// with the shape they came in.
struct Coordinates {
    py::array_t<double, py::array::c_style> values;
    std::vector<py::ssize_t> shape;
    bool scalar = false;

    std::span<const double> span() const { return {values.data(), static_cast<std::size_t>(values.size())}; }
};

// Floats of every width and integers are taken; anything else (booleans,
// complex numbers, text, None in a list) is refused rather than guessed at.
Coordinates coordinates(py::handle given, const char* what) {
    py::array array = py::array::ensure(given);
    if (!array) throw py::type_error(std::string(what) + " must be a number, a list of numbers or a NumPy array");
    const char kind = array.dtype().kind();
    if (kind != 'f' && kind != 'i' && kind != 'u') {
        throw py::type_error(std::string(what) + " must hold real numbers, not values of dtype " +
                             py::str(array.dtype()).cast<std::string>());
    }
    Coordinates c;
    // Float16, float32 and integers to 2**53 become float64 exactly; a long
    // double is rounded to the nearest float64.
    c.values = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(array);
    if (!c.values) throw py::error_already_set();
    c.shape.assign(array.shape(), array.shape() + array.ndim());
    c.scalar = array.ndim() == 0;
    return c;
}

std::string shape_text(const std::vector<py::ssize_t>& shape) {
    if (shape.empty()) return "a single number";
    std::string text = "shape (";
    for (std::size_t k = 0; k < shape.size(); ++k) {
        if (k > 0) text += ", ";
        text += std::to_string(shape[k]);
    }
    return text + (shape.size() == 1 ? ",)" : ")");
}

// threads=None or 0: every processor; 1: the calling thread alone.
unsigned thread_count(const py::object& threads) {
    if (threads.is_none()) return 0;
    const long long n = threads.cast<long long>();
    if (n < 0) throw py::value_error("threads must be 0 or more (0: every processor), not " + std::to_string(n));
    return static_cast<unsigned>(n);
}

// Everything known about the points of one conversion, field by field: floats
// and ints for one point, NumPy arrays of the input's shape otherwise.
struct Details {
    py::object lat, lon, dlat_seconds, dlon_seconds, dlat_metres, dlon_metres, area, outcome;
};

template <typename T, typename Field>
py::object field(const std::vector<travok::Conversion>& points, const Coordinates& shape_of, Field get) {
    if (shape_of.scalar) return py::cast(static_cast<T>(get(points.front())));
    py::array_t<T> out(shape_of.shape);
    T* data = out.mutable_data();
    for (std::size_t k = 0; k < points.size(); ++k) data[k] = static_cast<T>(get(points[k]));
    return out;
}

// The sources a Grids was opened from, so that it can be opened again
// elsewhere (pickled to a worker process): a list of sources, or an area list.
struct Grids {
    travok::Areas areas;
    bool area_list = false;
    std::vector<std::string> sources;

    py::object convert(travok::Direction direction, py::handle lat_in, py::handle lon_in, bool details,
                       const py::object& threads_in) const {
        const Coordinates lat = coordinates(lat_in, "lat");
        const Coordinates lon = coordinates(lon_in, "lon");
        if (lat.shape != lon.shape) {
            throw py::value_error("lat and lon must be of one shape: lat is " + shape_text(lat.shape) +
                                  ", lon is " + shape_text(lon.shape));
        }
        const unsigned threads = thread_count(threads_in);
        const auto n = static_cast<std::size_t>(lat.values.size());
        if (details) {
            std::vector<travok::Conversion> points(n);
            {
                py::gil_scoped_release unlocked;
                areas.convert(direction, lat.span(), lon.span(), points, threads);
            }
            Details d;
            d.lat = field<double>(points, lat, [](const auto& p) { return p.lat; });
            d.lon = field<double>(points, lat, [](const auto& p) { return p.lon; });
            d.dlat_seconds = field<double>(points, lat, [](const auto& p) { return p.dlat_seconds; });
            d.dlon_seconds = field<double>(points, lat, [](const auto& p) { return p.dlon_seconds; });
            d.dlat_metres = field<double>(points, lat, [](const auto& p) { return p.dlat_metres; });
            d.dlon_metres = field<double>(points, lat, [](const auto& p) { return p.dlon_metres; });
            d.area = field<std::int32_t>(points, lat, [](const auto& p) { return p.area; });
            d.outcome = field<std::uint8_t>(points, lat, [](const auto& p) { return p.outcome; });
            return py::cast(std::move(d));
        }
        py::array_t<double> lat_out(lat.shape), lon_out(lat.shape);
        const std::span<double> lat_span(lat_out.mutable_data(), n), lon_span(lon_out.mutable_data(), n);
        {
            py::gil_scoped_release unlocked;
            areas.convert(direction, lat.span(), lon.span(), lat_span, lon_span, {}, threads);
        }
        if (lat.scalar) return py::make_tuple(lat_span[0], lon_span[0]);
        return py::make_tuple(lat_out, lon_out);
    }

    std::size_t area_index(std::ptrdiff_t k) const {
        if (k < 0 || static_cast<std::size_t>(k) >= areas.size()) {
            throw py::index_error("no area " + std::to_string(k) + ": areas are 0 to " +
                                  std::to_string(static_cast<long long>(areas.size()) - 1));
        }
        return static_cast<std::size_t>(k);
    }
};

// A path as Python gives it (str or os.PathLike). The core opens it as given,
// so that its words name the file as the caller did; the Grids keeps it made
// absolute, so that a worker process opens again what was opened here.
struct Source {
    std::string given, absolute;
};

Source source_path(py::handle source) {
    py::module_ os = py::module_::import("os");
    py::object path = os.attr("fspath")(source);
    if (!py::isinstance<py::str>(path)) throw py::type_error("a grid source must be a path given as text");
    return {path.cast<std::string>(), os.attr("path").attr("abspath")(path).cast<std::string>()};
}

Grids open_sources(const std::vector<Source>& sources) {
    if (sources.empty()) throw py::value_error("Grids needs at least one grid source");
    std::vector<std::string> given;
    for (const Source& s : sources) given.push_back(s.given);
    Grids g;
    {
        py::gil_scoped_release unlocked;
        g.areas = travok::Areas::open(given);
    }
    for (const Source& s : sources) g.sources.push_back(s.absolute);
    return g;
}

Grids open_area_list(const Source& list) {
    Grids g;
    {
        py::gil_scoped_release unlocked;
        g.areas.add_area_list(list.given);
    }
    g.area_list = true;
    g.sources = {list.absolute};
    return g;
}

const char* const convert_doc = R"(Converts points from the datum named by the method.

lat, lon: positions in degrees, latitude positive north, longitude positive
east (negative west); a longitude past 180 degrees, up to 360 either way,
converts as its meridian within -180 to 180 and comes back in its own range.
Each is a number, a list of numbers or a NumPy array;
both must have one shape. Integers and floats of every width (float16,
float32, float64, longdouble) are accepted: they are converted to float64
first (exactly, except a longdouble, which is rounded to the nearest float64).
Results are always float64, bit for bit those of the travok program.

Returns (lat, lon) in the target datum, degrees, north and east: two floats
for numbers, two float64 arrays of the input's shape otherwise. A point that
is not converted (outside every area, NaN or infinite, or, to NAD 27, an
iteration that did not settle) gives NaN in both.

details=True returns a Details instead: also the shifts, the area and the
outcome of each point.

threads: the number of threads that convert (None or 0: every processor; 1:
the calling thread alone). The results are the same bits on any number. The
GIL is released while the points are converted.)";

// Grids.to_nad83 and Grids.to_nad27: one binding, two directions.
void def_direction(py::class_<Grids>& grids, const char* name, travok::Direction direction, const char* how) {
    grids.def(name,
              [direction](const Grids& g, py::handle lat, py::handle lon, bool details, const py::object& threads) {
                  return g.convert(direction, lat, lon, details, threads);
              },
              py::arg("lat"), py::arg("lon"), py::kw_only(), py::arg("details") = false,
              py::arg("threads") = py::none(), (std::string(how) + "\n\n" + convert_doc).c_str());
}

}  // namespace

PYBIND11_MODULE(_travok, m) {
    m.doc() = "The conversion core of TRAVOK (NAD 27 <-> NAD 83) for Python; import travok instead.";
    m.attr("__version__") = std::string(travok::version());

    static py::exception<travok::Error> error(m, "Error", PyExc_OSError);
    error.attr("__module__") = "travok";
    error.doc() = "Grid areas did not open. str(error) holds the travok program's words for it; errno the\n"
                  "system's error number of a failed open or read (5 for a damaged file), or None.";
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) std::rethrow_exception(thrown);
        } catch (const travok::Error& e) {
            py::object raised = py::handle(error.ptr())(e.what());
            if (e.status() != 0) raised.attr("errno") = e.status();
            PyErr_SetObject(error.ptr(), raised.ptr());
        }
    });

    m.def("outcome_text", [](int outcome) {
        if (outcome < 0 || outcome > 3) throw py::value_error("no outcome " + std::to_string(outcome));
        return std::string(travok::outcome_text(static_cast<travok::Outcome>(outcome)));
    }, py::arg("outcome"), "The words of an outcome (0, 1, 2, 3): 'converted', 'out of bounds', 'not settled', 'not a number'.");

    py::class_<Details>(m, "Details", R"(Everything known about the points of one conversion.

Each field is a float or int for a single point, otherwise a NumPy array of the
input's shape:
  lat, lon      converted: the position in the target datum (degrees, north,
                east); not settled: the last trial NAD 27 position of the
                iteration; out of bounds: NaN (float64)
  dlat_seconds, dlon_seconds
                the shifts NAD 83 minus NAD 27 at the point, arc-seconds,
                positive north and east; NaN unless converted (float64)
  dlat_metres, dlon_metres
                the same shifts in metres on the GRS 80 ellipsoid (float64)
  area          the 0-based index into Grids.names of the area that converted
                the point (not settled: the area of the last pass); -1 when
                none holds it (int32)
  outcome       what became of the point: 0 converted, 1 out of bounds,
                2 not settled, 3 not a number, the values of travok.Outcome (uint8))")
        .def_readonly("lat", &Details::lat)
        .def_readonly("lon", &Details::lon)
        .def_readonly("dlat_seconds", &Details::dlat_seconds)
        .def_readonly("dlon_seconds", &Details::dlon_seconds)
        .def_readonly("dlat_metres", &Details::dlat_metres)
        .def_readonly("dlon_metres", &Details::dlon_metres)
        .def_readonly("area", &Details::area)
        .def_readonly("outcome", &Details::outcome)
        .def("__repr__", [](const Details& d) {
            return "Details(lat=" + py::repr(d.lat).cast<std::string>() + ", lon=" +
                   py::repr(d.lon).cast<std::string>() + ", outcome=" + py::repr(d.outcome).cast<std::string>() + ")";
        });

    py::class_<Grids> grids(m, "Grids", R"(An ordered set of open grid areas for converting points between NAD 27 and NAD 83.

Grids(sources) opens each source in order: a name ending in .gsb (any case) is
an NTv2 file (every subgrid an area of its own, answering by NTv2's rules: the
first top-level subgrid whose edges hold a point, boundary included, then the
finest child holding it, converts it where its nodes reach); one ending in .las
or .los means that pair; any other name is the base name of a pair
(BASE.las / BASE.los). Where areas overlap, the first that holds a point
converts it. Raises travok.Error, with the travok program's words, for the
first source that does not open.

A Grids is read-only and may be shared by any number of threads. It pickles as
its sources (absolute paths), which are opened again where it is unpickled.)");
    grids.attr("__module__") = "travok";
    def_direction(grids, "to_nad83", travok::Direction::to_nad83, "NAD 27 to NAD 83, directly.");
    def_direction(grids, "to_nad27", travok::Direction::to_nad27,
                  "NAD 83 to NAD 27, by iteration of the forward conversion.");
    grids
        .def(py::init([](py::iterable sources) {
                 std::vector<Source> paths;
                 if (py::isinstance<py::str>(sources)) {
                     paths.push_back(source_path(sources));
                 } else {
                     for (py::handle source : sources) paths.push_back(source_path(source));
                 }
                 return open_sources(paths);
             }),
             py::arg("sources"))
        .def_static("from_area_list", [](py::handle path) { return open_area_list(source_path(path)); },
                    py::arg("path"), R"(Opens the areas of an area list (such as AREA.PAR) as the travok program reads one:
at most 8 entries, the area name in columns 1-15, then the base name, relative
to the list's folder; "*" in column 1 a comment. The default areas of that
folder follow while fewer than 8 are open. An entry whose pair does not open
is skipped and its words kept in warnings. Raises travok.Error when the list
cannot be read or no area at all opens.)")
        .def_property_readonly("names", [](const Grids& g) {
            std::vector<std::string> names;
            for (std::size_t k = 0; k < g.areas.size(); ++k) names.emplace_back(g.areas.name(k));
            return names;
        }, "The names of the areas in the order they are tried (at most 15 characters each).")
        .def("bounds", [](const Grids& g, std::ptrdiff_t k) {
            const travok::Bounds b = g.areas.bounds(g.area_index(k));
            py::dict d;
            d["south"] = b.south, d["north"] = b.north, d["west"] = b.west, d["east"] = b.east;
            d["lat_spacing"] = b.lat_spacing, d["lon_spacing"] = b.lon_spacing;
            d["rows"] = b.rows, d["columns"] = b.columns;
            return d;
        }, py::arg("k"), R"(The edges of area k (0-based): south, north, west, east in degrees, longitude
east-positive (a pair converts a point only strictly inside them; an NTv2
subgrid gives its nodes' extent and converts on it too); lat_spacing and
lon_spacing in degrees; rows and columns of the grid.)")
        .def_property_readonly("warnings", [](const Grids& g) { return g.areas.warnings(); },
                               "The words about areas of an area list that were skipped.")
        .def_property_readonly("sources", [](const Grids& g) { return g.sources; },
                               "The sources opened, as absolute paths (an area list: its path alone).")
        .def("__len__", [](const Grids& g) { return g.areas.size(); })
        .def("__repr__", [](const Grids& g) {
            std::string text = "<travok.Grids of " + std::to_string(g.areas.size()) + " area" +
                               (g.areas.size() == 1 ? "" : "s");
            for (std::size_t k = 0; k < g.areas.size(); ++k) {
                text += (k == 0 ? ": " : ", ");
                text += g.areas.name(k);
            }
            return text + ">";
        })
        .def(py::pickle([](const Grids& g) { return py::make_tuple(g.area_list, g.sources); },
                        [](const py::tuple& state) {
                            std::vector<Source> sources;
                            for (auto& path : state[1].cast<std::vector<std::string>>()) sources.push_back({path, path});
                            if (state[0].cast<bool>()) return open_area_list(sources.at(0));
                            return open_sources(sources);
                        }));
}
