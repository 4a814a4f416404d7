// The extension beneath the Python package travok: travok::Areas for Python
// numbers, lists and NumPy arrays. Every conversion is the core's own, on the
// caller's points as float64; this file only moves numbers in and out.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <cstdint>
#include <limits>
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
    // When the argument is already a contiguous float64 array this may be the caller's own memory
    // rather than a copy. The reference held here keeps it alive while points are converted
    // without the GIL.
    py::array_t<double, py::array::c_style> values;
    // Empty for a single number. A 2 by 3 array gives {2, 3} while values holds its 6 numbers row
    // by row; the result arrays are built from this shape.
    std::vector<py::ssize_t> shape;
    // True for a Python number and for a zero-dimensional NumPy array, which then gives plain
    // floats; a list of one number has shape (1,) and gives arrays.
    bool scalar = false;

    // A view, valid as long as this object lives. It reads a pointer and a size and touches no
    // reference count, so convert can call it with the GIL released.
    std::span<const double> span() const { return {values.data(), static_cast<std::size_t>(values.size())}; }
};

// Floats of every width and integers are taken; anything else (booleans,
// complex numbers, text, None in a list) is refused rather than guessed at.
Coordinates coordinates(py::handle given, const char* what) {
    // On failure ensure clears NumPy's own error and returns an empty handle, so the message
    // below, which names the argument, takes its place.
    py::array array = py::array::ensure(given);
    if (!array) throw py::type_error(std::string(what) + " must be a number, a list of numbers or a NumPy array");
    const char kind = array.dtype().kind();
    // This test has to come before the cast: forcecast would quietly turn True into 1.0. An empty
    // list passes, since NumPy makes it float64.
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

// Writes a shape as Python prints a tuple: {} gives "a single number", {3} gives "shape (3,)" and
// {2, 3} gives "shape (2, 3)".
std::string shape_text(const std::vector<py::ssize_t>& shape) {
    if (shape.empty()) return "a single number";
    std::string text = "shape (";
    for (std::size_t k = 0; k < shape.size(); ++k) {
        if (k > 0) text += ", ";
        text += std::to_string(shape[k]);
    }
    return text + (shape.size() == 1 ? ",)" : ")");
}

// threads=None or 0: every processor; 1: the calling thread alone. Only a
// whole number is taken (an int or anything with __index__, not a bool); the
// core caps a count past the processors, so a huge one means all of them.
unsigned thread_count(const py::object& threads) {
    if (threads.is_none()) return 0;
    // A bool is an int to Python and would pass the index test, so it is ruled out first. A float
    // such as 2.0 has no __index__ and is refused as well.
    if (PyBool_Check(threads.ptr()) || !PyIndex_Check(threads.ptr())) {
        throw py::type_error("threads must be None or a whole number (0: every processor), not " +
                             py::repr(threads).cast<std::string>() + " of type " +
                             py::str(threads.get_type().attr("__name__")).cast<std::string>());
    }
    // PyNumber_Index returns a new reference, which steal takes over without counting it again. It
    // is null when the object's __index__ raised, and that exception is then passed on.
    const py::object n = py::reinterpret_steal<py::object>(PyNumber_Index(threads.ptr()));
    if (!n) throw py::error_already_set();
    int overflow = 0;
    // When the number does not fit, overflow is -1 or 1 and v is -1 whatever the sign. The tests
    // below therefore look at overflow before v: 2**70 gives overflow 1 and v -1, and must not be
    // refused as negative.
    const long long v = PyLong_AsLongLongAndOverflow(n.ptr(), &overflow);
    if (overflow < 0 || (overflow == 0 && v < 0)) {
        throw py::value_error("threads must be 0 or more (0: every processor), not " + py::repr(n).cast<std::string>());
    }
    // Clamped because a plain cast would wrap: with a 32-bit unsigned, 2**32 would become 0 (every
    // processor) and 2**32 + 1 would become 1 (the calling thread alone).
    if (overflow > 0 || v > static_cast<long long>(std::numeric_limits<unsigned>::max()))
        return std::numeric_limits<unsigned>::max();
    return static_cast<unsigned>(v);
}

// Everything known about the points of one conversion, field by field: floats
// and ints for one point, NumPy arrays of the input's shape otherwise.
struct Details {
    // Plain Python objects, because a field holds either a number or an array. Copying or
    // destroying a Details changes reference counts, so it needs the GIL.
    py::object lat, lon, dlat_seconds, dlon_seconds, dlat_metres, dlon_metres, area, outcome;
};


// The sources a Grids was opened from, so that it can be opened again
// elsewhere (pickled to a worker process): a list of sources, or an area list.
struct Grids {
    travok::Areas areas;
    // Tells unpickling how to read sources: true means a single entry, the path of an area list;
    // false means the grid sources in their order.
    bool area_list = false;
    std::vector<std::string> sources;

    // Checks and allocates with the GIL held, releases it while the core works on raw memory, and
    // takes it back before building the result. With details the core fills Conversion records
    // that are spread over eight arrays; without, it writes straight into the two result arrays.
    py::object convert(travok::Direction direction, py::handle lat_in, py::handle lon_in, bool details,
                       const py::object& threads_in) const {
        const Coordinates lat = coordinates(lat_in, "lat");
        const Coordinates lon = coordinates(lon_in, "lon");
        // Shapes are compared, not sizes, and nothing is broadcast: (2, 3) against (3, 2) is
        // refused though both hold 6 values, and so is a number against a list of one.
        if (lat.shape != lon.shape) {
            throw py::value_error("lat and lon must be of one shape: lat is " + shape_text(lat.shape) +
                                  ", lon is " + shape_text(lon.shape));
        }
        const unsigned threads = thread_count(threads_in);
        const auto n = static_cast<std::size_t>(lat.values.size());
        if (details) {
            // A piece at a time through a buffer that stays in the caches, each
            // field then into its array.
            constexpr std::size_t PIECE = 1 << 15;
            // Never empty: a single point needs one record, and with n = 0 the one record stays
            // unused. The upper limit is 32768 records, however many points there are.
            std::vector<travok::Conversion> points(std::max<std::size_t>(1, std::min(n, PIECE)));
            // A scalar has n = 1, so points holds exactly one record, matching the spans as the
            // core requires of its arrays.
            if (lat.scalar) {
                {
                    // The inner block ends the release before the Python floats and ints below are
                    // created, which needs the GIL.
                    py::gil_scoped_release unlocked;
                    areas.convert(direction, lat.span(), lon.span(), points, threads);
                }
                const travok::Conversion& p = points.front();
                return py::cast(Details{py::float_(p.lat), py::float_(p.lon), py::float_(p.dlat_seconds),
                                        py::float_(p.dlon_seconds), py::float_(p.dlat_metres),
                                        py::float_(p.dlon_metres), py::int_(p.area),
                                        py::int_(static_cast<int>(p.outcome))});
            }
            // All eight arrays are allocated here, and their raw pointers taken, while the GIL is
            // held; the loop below then uses no Python object beyond reading its data.
            py::array_t<double> f_lat(lat.shape), f_lon(lat.shape), f_dlats(lat.shape), f_dlons(lat.shape),
                f_dlatm(lat.shape), f_dlonm(lat.shape);
            py::array_t<std::int32_t> f_area(lat.shape);
            py::array_t<std::uint8_t> f_outcome(lat.shape);
            double* la = f_lat.mutable_data();
            double* lo = f_lon.mutable_data();
            double* ds = f_dlats.mutable_data();
            double* dl = f_dlons.mutable_data();
            double* ms = f_dlatm.mutable_data();
            double* ml = f_dlonm.mutable_data();
            std::int32_t* ar = f_area.mutable_data();
            std::uint8_t* oc = f_outcome.mutable_data();
            {
                py::gil_scoped_release unlocked;
                // With n = 70000 the pieces start at 0, 32768 and 65536 and hold 32768, 32768 and
                // 4464 points. The core's limit of one thread per 1024 points applies to each
                // piece, so a full piece uses at most 32 threads.
                for (std::size_t from = 0; from < n; from += PIECE) {
                    const std::size_t m = std::min(PIECE, n - from);
                    areas.convert(direction, lat.span().subspan(from, m), lon.span().subspan(from, m),
                                  std::span(points).first(m), threads);
                    // j counts within the piece and k within the whole array: in the second piece
                    // j = 5 is point 32773. The buffer is overwritten by the next piece, so it
                    // must be emptied here.
                    for (std::size_t j = 0; j < m; ++j) {
                        const travok::Conversion& p = points[j];
                        const std::size_t k = from + j;
                        la[k] = p.lat, lo[k] = p.lon, ds[k] = p.dlat_seconds, dl[k] = p.dlon_seconds;
                        ms[k] = p.dlat_metres, ml[k] = p.dlon_metres, ar[k] = p.area;
                        oc[k] = static_cast<std::uint8_t>(p.outcome);
                    }
                }
            }
            // Each field takes a reference to its array; the numbers are not copied.
            Details d{f_lat, f_lon, f_dlats, f_dlons, f_dlatm, f_dlonm, f_area, f_outcome};
            return py::cast(std::move(d));
        }
        py::array_t<double> lat_out(lat.shape), lon_out(lat.shape);
        const std::span<double> lat_span(lat_out.mutable_data(), n), lon_span(lon_out.mutable_data(), n);
        {
            // The empty braces ask for no outcomes, so on this path a point that was not converted
            // shows only as NaN. The output spans were taken before this release.
            py::gil_scoped_release unlocked;
            areas.convert(direction, lat.span(), lon.span(), lat_span, lon_span, {}, threads);
        }
        // For a single number the outputs are zero-dimensional arrays of one element, which is
        // unpacked here into two floats.
        if (lat.scalar) return py::make_tuple(lat_span[0], lon_span[0]);
        return py::make_tuple(lat_out, lon_out);
    }

    // The index is signed so that a negative one arrives as such and is refused: it does not count
    // from the end. With 3 areas, -1 gives "no area -1: areas are 0 to 2". Checking here raises
    // Python's IndexError instead of the core's Error.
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
    // os.fspath returns a str unchanged, asks a path object for its text and raises TypeError for
    // anything else. It lets bytes through, which the next test refuses.
    py::object path = os.attr("fspath")(source);
    if (!py::isinstance<py::str>(path)) throw py::type_error("a grid source must be a path given as text");
    const std::string given = path.cast<std::string>();
    // The system would end the name at the NUL and open another file.
    if (given.find('\0') != std::string::npos)
        throw py::value_error("a grid source must not hold a NUL character: " + py::repr(path).cast<std::string>());
    return {given, os.attr("path").attr("abspath")(path).cast<std::string>()};
}

// One source (a str or an os.PathLike) or an iterable of them.
std::vector<Source> source_paths(const py::object& sources) {
    std::vector<Source> paths;
    // A str is itself iterable, so it has to be recognised before the general case: "a.gsb" would
    // otherwise be read as five sources of one character each.
    if (py::isinstance<py::str>(sources) || py::hasattr(sources, "__fspath__")) {
        paths.push_back(source_path(sources));
        return paths;
    }
    if (!py::isinstance<py::iterable>(sources)) {
        throw py::type_error("Grids takes a grid source (str or os.PathLike) or a list of them, not " +
                             py::repr(sources).cast<std::string>());
    }
    // Every source is checked before any is opened, so one bad entry ends the call without a grid
    // file being read.
    for (py::handle source : sources) paths.push_back(source_path(source));
    return paths;
}

// Raises travok.Error for areas that did not open: the words of the core,
// the system's error number, and the file (the source or list) at fault.
[[noreturn]] void raise_error(const travok::Error& e, const std::string& filename) {
    // The Python function does the raising, and pybind11 turns that into a C++ exception at this
    // call. The GIL must be held here; an empty filename is passed as None.
    py::module_::import("travok._errors").attr("raise_error")(e.what(), e.status(),
                                                              filename.empty() ? py::object(py::none()) : py::object(py::str(filename)));
    throw py::error_already_set();
}

Grids open_sources(const std::vector<Source>& sources) {
    if (sources.empty()) throw py::value_error("Grids needs at least one grid source");
    // The names are copied into C++ strings so that the core can read them with the GIL released.
    std::vector<std::string> given;
    for (const Source& s : sources) given.push_back(s.given);
    Grids g;
    try {
        // An exception leaving this block destroys the release first, so the handler below runs
        // with the GIL held again and may call into Python.
        py::gil_scoped_release unlocked;
        g.areas = travok::Areas::open(given);
    } catch (const travok::Error& e) {
        // The source at fault: the first whose sources up to it do not open.
        std::string filename;
        {
            py::gil_scoped_release unlocked;
            // Opens the first source, then the first two, and so on: for a, b, c with b at fault,
            // {a} opens and {a, b} throws, which names b. Prefixes are used rather than single
            // files because a source can be refused for what came before it, such as an NTv2 file
            // already in the set. If everything opens this time, filename stays empty.
            for (std::size_t k = 1; k <= given.size() && filename.empty(); ++k) {
                try {
                    (void)travok::Areas::open(std::span(given).first(k));
                } catch (const travok::Error&) {
                    // The name as the caller wrote it, matching the words of the error.
                    filename = given[k - 1];
                }
            }
        }
        raise_error(e, filename);
    }
    for (const Source& s : sources) g.sources.push_back(s.absolute);
    return g;
}

Grids open_area_list(const Source& list) {
    Grids g;
    try {
        py::gil_scoped_release unlocked;
        // The names of skipped entries do not end the call: the core keeps their words in the
        // set's warnings, and an Error comes only when the list as a whole gives nothing.
        g.areas.add_area_list(list.given);
    } catch (const travok::Error& e) {
        raise_error(e, list.given);
    }
    g.area_list = true;
    g.sources = {list.absolute};
    return g;
}

// The Grids behind `self`. One made by Grids.__new__ alone was never
// constructed: its memory holds no Grids at all, which pybind11 would hand
// over all the same.
const Grids& opened(py::handle self) {
    // Only a change of pointer type; nothing is read through it until isinstance below has
    // confirmed that the object is a Grids. The order of the two tests matters for that reason.
    auto* inst = reinterpret_cast<py::detail::instance*>(self.ptr());
    if (!py::isinstance<Grids>(self) || !inst->get_value_and_holder().holder_constructed()) {
        throw py::type_error("this travok.Grids holds no grids: it was made without opening any (make one with "
                             "travok.Grids(sources) or travok.Grids.from_area_list(path))");
    }
    // The reference points into the Python object and is valid as long as that object lives.
    // Methods take a plain handle and come through here so that the check runs before any member
    // is read.
    return self.cast<const Grids&>();
}

// Shared by both directions; def_direction puts the sentence that tells them apart in front.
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
    // The direction is captured by value because the lambda outlives this call. The joined help
    // text can be a temporary, since pybind11 copies it while defining the method.
    grids.def(name,
              [direction](py::handle g, py::handle lat, py::handle lon, bool details, const py::object& threads) {
                  return opened(g).convert(direction, lat, lon, details, threads);
              },
              py::arg("lat"), py::arg("lon"), py::kw_only(), py::arg("details") = false,
              py::arg("threads") = py::none(), (std::string(how) + "\n\n" + convert_doc).c_str());
}

}  // namespace

// The name here must match the file name of the built extension, or Python cannot import it.
PYBIND11_MODULE(_travok, m) {
    m.doc() = "The conversion core of TRAVOK (NAD 27 <-> NAD 83) for Python; import travok instead.";
    m.attr("__version__") = std::string(travok::version());

    // travok.Error and its kinds are Python classes (travok/_errors.py), so
    // that they pickle and sort under the OSError kinds as Python's own do.
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            // An exception of another type leaves this function again, and pybind11 then offers it
            // to the translators registered earlier.
            if (thrown) std::rethrow_exception(thrown);
        } catch (const travok::Error& e) {
            try {
                raise_error(e, "");
            } catch (py::error_already_set& raised) {
                // raise_error leaves by throwing, but a translator has to finish with Python's
                // error indicator set; restore puts the caught exception back there.
                raised.restore();
            }
        }
    });

    m.def("outcome_text", [](int outcome) {
        // The range is tested before the cast because Outcome is stored in 8 bits: 256 would wrap
        // to 0 and be reported as converted.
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
        .def(py::init([](py::object lat, py::object lon, py::object dlat_seconds, py::object dlon_seconds,
                         py::object dlat_metres, py::object dlon_metres, py::object area, py::object outcome) {
                 return Details{lat, lon, dlat_seconds, dlon_seconds, dlat_metres, dlon_metres, area, outcome};
             }),
             py::kw_only(), py::arg("lat"), py::arg("lon"), py::arg("dlat_seconds"), py::arg("dlon_seconds"),
             py::arg("dlat_metres"), py::arg("dlon_metres"), py::arg("area"), py::arg("outcome"))
        .def_readonly("lat", &Details::lat)
        .def_readonly("lon", &Details::lon)
        .def_readonly("dlat_seconds", &Details::dlat_seconds)
        .def_readonly("dlon_seconds", &Details::dlon_seconds)
        .def_readonly("dlat_metres", &Details::dlat_metres)
        .def_readonly("dlon_metres", &Details::dlon_metres)
        .def_readonly("area", &Details::area)
        .def_readonly("outcome", &Details::outcome)
        .def("__repr__", [](const Details& d) {
            // A short form: the shifts and the area are left out and are read from their fields.
            return "Details(lat=" + py::repr(d.lat).cast<std::string>() + ", lon=" +
                   py::repr(d.lon).cast<std::string>() + ", outcome=" + py::repr(d.outcome).cast<std::string>() + ")";
        });

    py::class_<Grids> grids(m, "Grids", R"(An ordered set of open grid areas for converting points between NAD 27 and NAD 83.

Grids(sources) opens each source in order: a name ending in .gsb (any case) is
an NTv2 file (every subgrid an area of its own, answering by NTv2's rules: the
first top-level subgrid whose edges hold a point, boundary included, then the
finest child holding it, converts it where its nodes reach); one ending in .tif
or .tiff a GeoTIFF grid file of the PROJ tools, whose grids answer as the
subgrids of an NTv2 file; one ending in .las or .los means that pair; any other
name is the base name of a pair (BASE.las / BASE.los). A name not found as given
is looked for as travok -g looks: TRAVOK_GRIDS, PROJ_DATA, PROJ_LIB,
~/.local/share/proj, /usr/share/proj. Where areas overlap, the first that holds a point
converts it. Raises travok.Error, with the travok program's words, for the
first source that does not open.

A Grids is read-only and may be shared by any number of threads. It pickles as
its sources (absolute paths), which are opened again where it is unpickled.)");
    // pickle finds a class by its module and name, so instances are stored as travok.Grids, and
    // the package has to offer the class under that name.
    grids.attr("__module__") = "travok";
    def_direction(grids, "to_nad83", travok::Direction::to_nad83, "NAD 27 to NAD 83, directly.");
    def_direction(grids, "to_nad27", travok::Direction::to_nad27,
                  "NAD 83 to NAD 27, by iteration of the forward conversion.");
    grids
        .def(py::init([](const py::object& sources) { return open_sources(source_paths(sources)); }),
             py::arg("sources"))
        .def_static("from_area_list", [](py::handle path) { return open_area_list(source_path(path)); },
                    py::arg("path"), R"(Opens the areas of an area list (such as AREA.PAR) as the travok program reads one:
at most 8 entries, the area name in columns 1-15, then the base name, relative
to the list's folder; "*" in column 1 a comment. The default areas of that
folder follow while fewer than 8 are open. An entry whose pair does not open
is skipped and its words kept in warnings. Raises travok.Error when the list
cannot be read or no area at all opens.)")
        .def_property_readonly("names", [](py::handle self) {
            const Grids& g = opened(self);
            std::vector<std::string> names;
            // Each name is copied into a string, because the view returned by the core is valid
            // only while a set holding the area lives.
            for (std::size_t k = 0; k < g.areas.size(); ++k) names.emplace_back(g.areas.name(k));
            return names;
        }, "The names of the areas in the order they are tried (at most 15 characters each).")
        .def("bounds", [](py::handle self, std::ptrdiff_t k) {
            const Grids& g = opened(self);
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
        .def_property_readonly("warnings", [](py::handle g) { return opened(g).areas.warnings(); },
                               "The words about areas of an area list that were skipped.")
        .def_property_readonly("sources", [](py::handle g) { return opened(g).sources; },
                               "The sources opened, as absolute paths (an area list: its path alone).")
        .def("__len__", [](py::handle g) { return opened(g).areas.size(); })
        .def("__repr__", [](py::handle self) {
            // Does its own test instead of calling opened, which would throw: printing an object
            // made by __new__ alone gives a text rather than an error.
            auto* inst = reinterpret_cast<py::detail::instance*>(self.ptr());
            if (!inst->get_value_and_holder().holder_constructed()) return std::string("<travok.Grids holding no grids>");
            const Grids& g = self.cast<const Grids&>();
            // Two areas named A and B give "<travok.Grids of 2 areas: A, B>"; a single one gives
            // "1 area".
            std::string text = "<travok.Grids of " + std::to_string(g.areas.size()) + " area" +
                               (g.areas.size() == 1 ? "" : "s");
            for (std::size_t k = 0; k < g.areas.size(); ++k) {
                text += (k == 0 ? ": " : ", ");
                text += g.areas.name(k);
            }
            return text + ">";
        })
        .def(py::pickle([](py::handle self) {
                            // The state is the flag and the paths, not the grid data, so the files
                            // must be readable where the object is unpickled. The order of the
                            // pair is what the function below reads by position.
                            const Grids& g = opened(self);
                            return py::make_tuple(g.area_list, g.sources);
                        },
                        [](const py::tuple& state) {
                            std::vector<Source> sources;
                            // The stored path serves as both names, so an error while unpickling
                            // shows the stored path, and pickling again starts from it.
                            for (auto& path : state[1].cast<std::vector<std::string>>()) sources.push_back({path, path});
                            if (state[0].cast<bool>()) return open_area_list(sources.at(0));
                            return open_sources(sources);
                        }));
}
