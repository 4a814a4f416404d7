/* TRAVOK's conversion core for C and other languages: grid areas opened from
 * shift-grid pairs (BASE.las / BASE.los), NTv2 files or an area list, and
 * points converted between the NAD 27 and NAD 83 datums in them.
 *
 * Conventions, for every declaration below:
 * - positions are decimal degrees, latitude positive north, longitude
 *   positive east (negative west); a longitude past 180 degrees, up to 360
 *   either way, converts as its meridian within -180 to 180 and comes back
 *   in its own range;
 * - shifts are NAD 83 minus NAD 27 at the point, in arc-seconds and metres,
 *   the latitude shift positive north, the longitude shift positive east;
 * - a handle, once open, is read-only: any number of threads may convert with
 *   it at once. Every call checks its handle; travok_last_error() and
 *   travok_last_error_code() give, for the calling thread, the words and the
 *   number of its last failure (see there how long the words stay valid).
 */
#ifndef TRAVOK_TRAVOK_H
#define TRAVOK_TRAVOK_H

#include <stddef.h>
#include <stdint.h>

#include "travok/export.h"
#include "travok/version.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct travok_areas travok_areas;

/* Directions, as the program's run direction. */
#define TRAVOK_TO_NAD83 1  /* NAD 27 to NAD 83 */
#define TRAVOK_TO_NAD27 (-1) /* NAD 83 to NAD 27, by iteration */

/* The status of one point. */
#define TRAVOK_CONVERTED 0
#define TRAVOK_OUT_OF_BOUNDS 1 /* no open area holds the point */
#define TRAVOK_NOT_SETTLED 2   /* the iteration to NAD 27 did not settle */
#define TRAVOK_NOT_A_NUMBER 3  /* the latitude or the longitude is NaN or infinite */

/* Everything known about one point after its conversion: as lat/lon the
 * position in the target datum (NaN unless converted; for NOT_SETTLED the
 * last trial NAD 27 position), the shifts (NaN unless converted) and the
 * 0-based index of the area that converted it (-1 when none). */
typedef struct travok_point {
    double lat, lon;                 /* degrees, north, east */
    double dlat_seconds, dlon_seconds; /* arc-seconds, north, east */
    double dlat_metres, dlon_metres;   /* metres, north, east */
    int32_t area;
    uint8_t status;                  /* TRAVOK_CONVERTED, ... */
} travok_point;

/* The edges of one area: degrees, longitude east-positive; a point converts
 * only strictly inside them. */
typedef struct travok_bounds {
    double south, north, west, east;
    double lat_spacing, lon_spacing; /* degrees */
    int32_t rows, columns;
} travok_bounds;

/* "MAJOR.MINOR.PATCH" of the library the program runs with; the headers it
 * was built with say theirs in TRAVOK_VERSION_STRING (travok/version.h). */
TRAVOK_API const char *travok_version(void);

/* Opens the areas of n sources, in order: a name ending in ".gsb" (any case)
 * is an NTv2 file (every subgrid an area, children before parents, answering
 * by NTv2's rules as Areas::add_ntv2 says), one ending in
 * ".las" or ".los" that pair, any other the base name of a pair. NULL on
 * failure: travok_last_error() says why. */
TRAVOK_API travok_areas *travok_open(const char *const *sources, size_t n);
/* Opens the areas of an area list as the program reads one, then the default
 * areas of its folder; NULL when none opens. */
TRAVOK_API travok_areas *travok_open_area_list(const char *path);
/* Closes a handle; NULL is allowed. Every text the handle gave
 * (travok_area_name, travok_warning) is freed with it. */
TRAVOK_API void travok_close(travok_areas *areas);

/* The number of areas; 0 for a NULL handle. */
TRAVOK_API size_t travok_area_count(const travok_areas *areas);
/* The name of area k (0-based), NUL-terminated, valid while the handle is
 * open; NULL when k is not an area. */
TRAVOK_API const char *travok_area_name(const travok_areas *areas, size_t k);

/* The edges of area k (0-based) into *out: 0, or -1 when the handle or out
 * is NULL or k is not an area (then *out is left as it was). */
TRAVOK_API int travok_area_bounds(const travok_areas *areas, size_t k, travok_bounds *out);

/* The words about the areas skipped while an area list was opened
 * (travok_open_area_list opens what it can and skips the rest): their number
 * (0 for a NULL handle), and warning k, NUL-terminated, valid while the handle
 * is open (NULL when k is not a warning). */
TRAVOK_API size_t travok_warning_count(const travok_areas *areas);
TRAVOK_API const char *travok_warning(const travok_areas *areas, size_t k);

/* Converts n points in a direction (TRAVOK_TO_NAD83 or TRAVOK_TO_NAD27) on
 * `threads` threads (0: every processor). lat_out/lon_out get the positions
 * (NaN where a point is not converted) and may be lat/lon themselves; status,
 * when not NULL, gets each point's status. Returns the number of points
 * converted, or -1 for a bad handle, direction or array, or when memory runs
 * out (then nothing is written). When a point is not converted,
 * travok_last_error() names the first such point and why. The bits are those
 * of one point at a time.
 *
 * threads is capped at the processors the process may run on (its CPU
 * affinity, read once) and at one thread per 1024 points; 0 means all of
 * those processors. Where the system refuses to start a thread, the points
 * are converted on the threads started, down to the calling thread alone,
 * with the same results. */
TRAVOK_API int64_t travok_convert(const travok_areas *areas, int direction, size_t n,
                                  const double *lat, const double *lon, double *lat_out,
                                  double *lon_out, uint8_t *status, unsigned threads);
/* The same with everything known about each point in out[0..n). It costs
 * little more than travok_convert: the points go through the same kernels. */
TRAVOK_API int64_t travok_convert_points(const travok_areas *areas, int direction, size_t n,
                                         const double *lat, const double *lon, travok_point *out,
                                         unsigned threads);

/* travok_convert for interleaved or spaced arrays, as PROJ's
 * proj_trans_generic takes them: for each of the latitudes and longitudes in
 * and out, a pointer, the distance in bytes from one value to the next, and a
 * count. The number of points n is the largest of the counts of lat and lon;
 * an input of count 1 is used for every point, and the outputs must have a
 * count of n. An output may overlap any input (lat_out may be lat, or both
 * pointers fields of one array of structures): every input is read before any
 * output is written. A stride is any distance in bytes (the values need not
 * be aligned). Returns as travok_convert does; counts that disagree, or an
 * input of count 0 with points to convert, are -1 with EINVAL. status, when
 * not NULL, is a plain array of n statuses. */
TRAVOK_API int64_t travok_convert_strided(const travok_areas *areas, int direction,
                                          const double *lat, size_t lat_stride, size_t lat_count,
                                          const double *lon, size_t lon_stride, size_t lon_count,
                                          double *lat_out, size_t lat_out_stride, size_t lat_out_count,
                                          double *lon_out, size_t lon_out_stride, size_t lon_out_count,
                                          uint8_t *status, unsigned threads);

/* The words of the calling thread's last failure; "" when there was none.
 * The calls that can fail (travok_open, travok_open_area_list and the three
 * conversions) first forget the calling thread's last failure: the text
 * stays valid, unchanged, until the same thread's next such call; calls on
 * other threads never touch it. Copy it to keep it longer. */
TRAVOK_API const char *travok_last_error(void);
/* The number of the calling thread's last failure; 0 when there was none:
 * the system's error number of a grid file that did not open or read
 * (ENOENT, EACCES, ...), EIO for a damaged grid file, EINVAL for a bad
 * argument (a NULL handle or array, an unknown direction, counts that do not
 * agree), ENOMEM when memory ran out, EDOM when a point was not converted. */
TRAVOK_API int travok_last_error_code(void);

#ifdef __cplusplus
}
#endif

#endif
