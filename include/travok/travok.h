/* TRAVOK's conversion core for C and other languages: grid areas opened from
 * shift-grid pairs (BASE.las / BASE.los), NTv2 files or an area list, and
 * points converted between the NAD 27 and NAD 83 datums in them.
 *
 * Conventions, for every declaration below:
 * - positions are decimal degrees, latitude positive north, longitude
 *   positive east (negative west);
 * - shifts are NAD 83 minus NAD 27 at the point, in arc-seconds and metres,
 *   the latitude shift positive north, the longitude shift positive east;
 * - a handle, once open, is read-only: any number of threads may convert with
 *   it at once. Every call checks its handle; travok_last_error() gives, for
 *   the calling thread, the words of the last failure.
 */
#ifndef TRAVOK_TRAVOK_H
#define TRAVOK_TRAVOK_H

#include <stddef.h>
#include <stdint.h>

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

/* "MAJOR.MINOR.PATCH" of the library. */
const char *travok_version(void);

/* Opens the areas of n sources, in order: a name ending in ".gsb" is an NTv2
 * file (every subgrid an area, children before parents), one ending in
 * ".las" or ".los" that pair, any other the base name of a pair. NULL on
 * failure: travok_last_error() says why. */
travok_areas *travok_open(const char *const *sources, size_t n);
/* Opens the areas of an area list as the program reads one, then the default
 * areas of its folder; NULL when none opens. */
travok_areas *travok_open_area_list(const char *path);
/* Closes a handle; NULL is allowed. */
void travok_close(travok_areas *areas);

/* The number of areas; 0 for a NULL handle. */
size_t travok_area_count(const travok_areas *areas);
/* The name of area k (0-based), NUL-terminated, valid while the handle is
 * open; NULL when k is not an area. */
const char *travok_area_name(const travok_areas *areas, size_t k);

/* Converts n points in a direction (TRAVOK_TO_NAD83 or TRAVOK_TO_NAD27) on
 * `threads` threads (0: every processor). lat_out/lon_out get the positions
 * (NaN where a point is not converted) and may be lat/lon themselves; status,
 * when not NULL, gets each point's status. Returns the number of points
 * converted, or -1 for a bad handle, direction or array (then nothing is
 * written). When a point is not converted, travok_last_error() names the
 * first such point and why. The bits are those of one point at a time. */
int64_t travok_convert(const travok_areas *areas, int direction, size_t n, const double *lat,
                       const double *lon, double *lat_out, double *lon_out, uint8_t *status,
                       unsigned threads);
/* The same with everything known about each point in out[0..n). */
int64_t travok_convert_points(const travok_areas *areas, int direction, size_t n, const double *lat,
                              const double *lon, travok_point *out, unsigned threads);

/* The words of the calling thread's last failure; "" when there was none. */
const char *travok_last_error(void);

#ifdef __cplusplus
}
#endif

#endif
