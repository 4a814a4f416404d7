#pragma once
// The data of one run: channel table, run state, station record and the
// statistics accumulators. Routines take these structs by reference and each
// reads and sets only the members its description names.

#include <array>
#include <cstdint>

#include "common/text.hpp"

namespace travok {

// Unit numbers of the keyboard, the screen and every file of the run.
struct Channels {
    std::int32_t IUKEY = 0;  // keyboard
    std::int32_t IUSCR = 0;  // screen
    std::int32_t IUOUT = 0;  // output file
    std::int32_t IUIN = 0;   // input data file
    std::int32_t IUAPR = 0;  // area list file AREA.PAR
    // Entries 2k-1 and 2k (index 2k-2 and 2k-1 here) hold the units of the
    // ".las" and ".los" files of area k.
    std::array<std::int32_t, 16> IUGRID{};
};

struct RunState {
    std::int32_t IDIR = 0;   // 1 = NAD 27 to NAD 83, -1 = NAD 83 to NAD 27
    std::int32_t ISRC = 0;   // 0 keyboard, 1 Type 1, 2 Type 2, 3 control-point records
    bool ECHO = true;        // results also go to the screen
    std::int32_t NDONE = 0;  // stations converted so far
    std::int32_t NPAGE = 0;  // report page counter
    bool NEWPAG = false;     // this station starts a report page
    double PGMVER = 2.0;     // program version
    bool NOGRID = false;     // no grid area could be opened
};

// One station on its way through the conversion loop. Degrees and minutes are
// 32-bit integers, seconds doubles; longitudes positive west wherever the user
// sees them, positive east inside the shift computation.
struct Station {
    Text<80> STNAME;
    std::int32_t IDLAT = 0, IMLAT = 0;
    double SLAT = 0.0;
    std::int32_t IDLON = 0, IMLON = 0;
    double SLON = 0.0;
    std::int32_t IDLAT2 = 0, IMLAT2 = 0;
    double SLAT2 = 0.0;
    std::int32_t IDLON2 = 0, IMLON2 = 0;
    double SLON2 = 0.0;
    double XLAT = 0.0, XLON = 0.0;    // NAD 27 (or the input) in decimal degrees
    double XLAT2 = 0.0, XLON2 = 0.0;  // NAD 83 in decimal degrees
    // Shifts NAD 83 minus NAD 27, the longitude shift positive west.
    double DLATM = 0.0, DLONM = 0.0;  // metres
    double DLATS = 0.0, DLONS = 0.0;  // arc-seconds
    Text<15> AREA;
    bool BADPT = false;
    bool EOD = false;
    bool SKIP = false;
    Text<44> CHEAD;  // columns 1-44 of a control-point record
    Text<30> CTAIL;  // columns 70-80 of a control-point record, then blanks
    std::int32_t IPREC = 0;  // seconds precision of a control-point record
    std::int32_t KFORM = 0;  // latitude form of a Free Format Type 2 record
};

struct Accumulators {
    double SUMLAM = 0.0, SQLAM = 0.0;
    double SUMLOM = 0.0, SQLOM = 0.0;
    double SUMLAS = 0.0, SQLAS = 0.0;
    double SUMLOS = 0.0, SQLOS = 0.0;
    double MINLAM = 0.0, MAXLAM = 0.0;
    double MINLOM = 0.0, MAXLOM = 0.0;
    double MINLAS = 0.0, MAXLAS = 0.0;
    double MINLOS = 0.0, MAXLOS = 0.0;
    double MINLON = 0.0, MAXLON = 0.0;
    double MINLAT = 0.0, MAXLAT = 0.0;
    double AVGLAM = 0.0, VARLAM = 0.0;
    double AVGLOM = 0.0, VARLOM = 0.0;
    double AVGLAS = 0.0, VARLAS = 0.0;
    double AVGLOS = 0.0, VARLOS = 0.0;
};

// The stations of a run that were not converted, for a caller that must
// know whether every station came through: records a reader refused with a
// message, and points that were dropped (out of bounds, or an iteration that
// did not settle). Records passed through unchanged are neither.
struct Tally {
    std::int64_t refused = 0;
    std::int64_t dropped = 0;
    // Records passed through to the output as they are (those of a control
    // point file that are no control points): a run of nothing else read a
    // file that is not in its format.
    std::int64_t passed = 0;
};

}  // namespace travok
