// Control-point files: *80* records taken apart in fixed columns, every
// other record passed through to the output, the seconds precision and the
// messages quoting the record.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/station_readers.hpp"
#include "support/reader_run.hpp"

namespace travok {
namespace {

using test::ReaderRun;
using Lines = std::vector<std::string>;

// Feeds RDCTRL station files built column by column and checks the three outcomes of a record:
// taken apart into a Station, refused with a message on the screen, or copied to the output file.
// control_point() joins a Fields value into one record, and its defaults are a valid point, so a
// test alters just the columns it is about. ReaderRun holds the files, the screen and the Station
// that next() hands back. message_P and message_X give the complete text of the two refusals.
const std::string kHead = "004560*80*096 KNOXVILLE CT HSE              ";  // columns 1-44

// Each string must keep the width of its default (2, 2, 7, 1, then 3, 2, 7, 1), because the fields
// are joined without padding and a shorter or longer one would move every column after it.
struct Fields {
    std::string lat_deg = "41", lat_min = "19", lat_sec = "06578  ", NS = "N";
    std::string lon_deg = "093", lon_min = "05", lon_sec = "48534  ", EW = "W";
};

// A *80* record of 80 columns from its fields.
std::string control_point(const Fields& f, const std::string& head = kHead) {
    // After the 44 columns of the head, latitude takes columns 45-56, longitude 57-69 and the tail
    // 70-73; seven blanks then complete the 80. A record longer than 80 would make the unsigned
    // subtraction below wrap round.
    std::string r = head + f.lat_deg + f.lat_min + f.lat_sec + f.NS + f.lon_deg + f.lon_min + f.lon_sec + f.EW + " 277";
    return r + std::string(80 - r.size(), ' ');
}

// Refusal for a direction letter other than N or W, or for negative degrees. The closing empty
// string is a blank line on the screen.
Lines message_P(const std::string& shown) {
    return {"ERROR - in the following record:", "        '" + shown + "'",
            "        Latitude and Longitudes must be positive!", "        Longitude is positive west.", ""};
}
// Refusal for values out of range and for columns that do not read as numbers.
Lines message_X(const std::string& shown) {
    return {"ERROR - Illogical values for latitude or longitude in the following record:", "        '" + shown + "'",
            "        This record will be skipped.", ""};
}

TEST(Rdctrl, ExampleRecordIsTakenApartAsRead) {
    ReaderRun run;
    const std::string record = control_point({});
    run.station_file(record.substr(0, 73));  // short, and without a final line end
    run.output_file();
    // Set beforehand to show that RDCTRL leaves the station name alone.
    run.st.STNAME.assign("KEPT");
    const Station& st = run.next(RDCTRL);
    ASSERT_FALSE(st.EOD || st.SKIP);
    EXPECT_EQ(st.IDLAT, 41);
    EXPECT_EQ(st.IMLAT, 19);
    EXPECT_EQ(st.SLAT, 6.578);
    EXPECT_EQ(st.IDLON, 93);
    EXPECT_EQ(st.IMLON, 5);
    EXPECT_EQ(st.SLON, 48.534);
    // Compared exactly, so the order of the sum matters: minutes are added to degrees first, then
    // the seconds. Another order could differ in the last bit.
    EXPECT_EQ(st.XLAT, (19.0 / 60.0 + 41.0) + 6.578 / 3600.0);
    EXPECT_NEAR(st.XLAT, 41.3184938888, 1e-10);
    EXPECT_EQ(st.XLON, (5.0 / 60.0 + 93.0) + 48.534 / 3600.0);
    EXPECT_NEAR(st.XLON, 93.096815, 1e-12);
    EXPECT_EQ(st.IPREC, 3);
    EXPECT_EQ(st.CHEAD, Text<44>(kHead));
    EXPECT_EQ(st.CTAIL, Text<30>(" 277"));
    EXPECT_EQ(st.STNAME, Text<80>("KEPT"));
    // The file held 73 columns, yet CARD equals the full 80-column record: a short line is filled
    // with blanks.
    EXPECT_EQ(run.sh.CARD, Text<80>(record));
    EXPECT_TRUE(run.next(RDCTRL).EOD);
    EXPECT_EQ(run.take_screen(), Lines{});
    EXPECT_EQ(run.output_records(), Lines{});  // a control point is not passed through
}

TEST(Rdctrl, SecondsPrecisionAndBlanksAsZeros) {
    struct Case {
        std::string lat_deg, lat_sec;
        std::int32_t IDLAT;
        double SLAT;
        std::int32_t IPREC;
    };
    // Without a point, the decimals start after the second digit: 1512345 reads as 15.12345.
    // Trailing blanks do not count towards IPREC, and it stops at 5 even where .123456 has six
    // decimals. The longitude seconds keep three decimals throughout, so an IPREC of 0 shows that
    // the latitude alone sets it.
    const std::vector<Case> cases = {
        {"41", "1512345", 41, 15.12345, 5},
        {"41", "15     ", 41, 15.0, 0},
        {"41", "15.12  ", 41, 15.12, 2},
        {"41", ".123456", 41, 0.123456, 5},
        {"41", "     5.", 41, 5.0, 0},
        {"41", "15.    ", 41, 15.0, 0},
        {"41", " 6.5   ", 41, 6.5, 1},
        {"41", "1.12345", 41, 1.12345, 5},
        {"41", "       ", 41, 0.0, 0},
        {"4 ", "06578  ", 40, 6.578, 3},  // a blank after a digit is a zero
        {" 4", "06578  ", 4, 6.578, 3},   // leading blanks are skipped
        {"  ", "06578  ", 0, 6.578, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.lat_deg + "' '" + c.lat_sec + "'");
        Fields f;
        f.lat_deg = c.lat_deg;
        f.lat_sec = c.lat_sec;
        ReaderRun run;
        run.station_file(control_point(f) + "\n");
        const Station& st = run.next(RDCTRL);
        ASSERT_FALSE(st.EOD || st.SKIP);
        EXPECT_EQ(st.IDLAT, c.IDLAT);
        EXPECT_EQ(st.SLAT, c.SLAT);
        EXPECT_EQ(st.IPREC, c.IPREC);
    }
}

TEST(Rdctrl, DirectionLettersAndRangesAreCheckedInOrder) {
    struct Case {
        std::string what;
        Fields f;
        char message;  // 0: accepted
    };
    const auto with = [](auto change) {
        Fields f;
        change(f);
        return f;
    };
    // Limits are inclusive and each field is checked by itself, so 360 degrees passes even with
    // minutes and seconds added. A blank inside a number counts as zero, which turns "9 3" into
    // 903. Negative degrees give message P, but negative seconds give X.
    const std::vector<Case> cases = {
        {"lower-case letters", with([](Fields& f) { f.NS = "n"; f.EW = "w"; }), 0},
        {"minutes and seconds of 60", with([](Fields& f) { f.lat_min = "60"; f.lat_sec = "6000000"; f.lon_min = "60"; }), 0},
        {"longitude degrees 360", with([](Fields& f) { f.lon_deg = "360"; }), 0},
        {"south", with([](Fields& f) { f.NS = "S"; }), 'P'},
        {"east", with([](Fields& f) { f.EW = "E"; }), 'P'},
        {"blank letter", with([](Fields& f) { f.NS = " "; }), 'P'},
        {"negative latitude", with([](Fields& f) { f.lat_deg = "-1"; }), 'P'},
        {"negative longitude", with([](Fields& f) { f.lon_deg = " -5"; }), 'P'},
        {"latitude degrees 91", with([](Fields& f) { f.lat_deg = "91"; }), 'X'},
        {"latitude minutes 61", with([](Fields& f) { f.lat_min = "61"; }), 'X'},
        {"latitude seconds 61", with([](Fields& f) { f.lat_sec = "6100000"; }), 'X'},
        {"negative seconds", with([](Fields& f) { f.lat_sec = "-100000"; }), 'X'},
        {"longitude degrees 361", with([](Fields& f) { f.lon_deg = "361"; }), 'X'},
        {"longitude degrees 9, blank, 3", with([](Fields& f) { f.lon_deg = "9 3"; }), 'X'},
        {"longitude minutes 61", with([](Fields& f) { f.lon_min = "61"; }), 'X'},
        {"longitude seconds 60.5", with([](Fields& f) { f.lon_sec = "60.5   "; }), 'X'},
        // The latitude is checked whole before the longitude's letter.
        {"south with degrees 91", with([](Fields& f) { f.NS = "S"; f.lat_deg = "91"; }), 'P'},
        {"degrees 91 and east", with([](Fields& f) { f.lat_deg = "91"; f.EW = "E"; }), 'X'},
        // Columns that do not read are refused before any letter is looked at.
        {"letter in the degrees", with([](Fields& f) { f.lat_deg = "4x"; f.NS = "S"; }), 'X'},
        {"two points in the seconds", with([](Fields& f) { f.lon_sec = "1.2.3  "; }), 'X'},
        {"sign after a digit", with([](Fields& f) { f.lon_min = "5-"; }), 'X'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string record = control_point(c.f);
        ReaderRun run;
        run.station_file(record + "\n");
        run.output_file();
        const Station& st = run.next(RDCTRL);
        EXPECT_FALSE(st.EOD);
        EXPECT_EQ(st.SKIP, c.message != 0);
        // The messages quote the record without its trailing blanks.
        const std::string shown(trimmed(record));
        const Lines screen = run.take_screen();
        const Lines want = c.message == 'P' ? message_P(shown) : c.message == 'X' ? message_X(shown) : Lines{};
        EXPECT_EQ(screen, want);
        EXPECT_EQ(run.output_records(), Lines{});  // a refused control point is not copied either
    }
}

TEST(Rdctrl, StoresValuesAsReadWithoutNormalising) {
    Fields f;
    f.lat_min = "60";
    f.lat_sec = "6000000";
    ReaderRun run;
    run.station_file(control_point(f));
    const Station& st = run.next(RDCTRL);
    ASSERT_FALSE(st.SKIP);
    EXPECT_EQ(st.IMLAT, 60);
    EXPECT_EQ(st.SLAT, 60.0);
    // 41 degrees, 60 minutes and 60 seconds give 42 + 1/60 degrees; the carry shows up in XLAT but
    // not in the stored fields.
    EXPECT_EQ(st.XLAT, (60.0 / 60.0 + 41.0) + 60.0 / 3600.0);
}

TEST(Rdctrl, OtherRecordsPassThroughAsEightyColumnsInOrder) {
    const std::string header = "004550*10*HEADER RECORD, CODE 10";
    const std::string long_line = std::string("000001*20*") + std::string(70, 'L') + "BEYOND80";
    const std::string station = control_point({});
    ReaderRun run;
    // Of these seven lines one is converted, five are copied and one is refused. The refused line
    // is cut after column 60 and given an S in column 61, so its longitude minutes read "0S".
    // "12345678" has an 8 in column 8 but a blank in column 9, so it is copied.
    run.station_file(header + "\r\n" + "\n" + station + "\r\n" + long_line + "\n" + "12345678" + "\n" +
                     station.substr(0, 60) + "S" + "\n" + "*80*");
    run.output_file();
    std::vector<std::string> converted;
    for (;;) {
        const Station& st = run.next(RDCTRL);
        // The end has to be tested before SKIP, since no record stands behind a Station with EOD
        // set.
        if (st.EOD) break;
        if (!st.SKIP) converted.push_back(run.sh.CARD.str());
    }
    EXPECT_EQ(converted, Lines{station});
    // Expected form of a copied record: cut at column 80 or filled with blanks up to it. The min
    // keeps the unsigned subtraction from wrapping for the 88-column line.
    const auto padded = [](const std::string& s) { return s.substr(0, 80) + std::string(80 - std::min<std::size_t>(s.size(), 80), ' '); };
    // "*80*" in columns 1-4 is not a control point: only columns 8-9 tell.
    EXPECT_EQ(run.output_records(),
              (Lines{padded(header), padded(""), padded(long_line), padded("12345678"), padded("*80*")}));
    const Lines screen = run.take_screen();
    ASSERT_FALSE(screen.empty());
    EXPECT_EQ(screen[0], "ERROR - Illogical values for latitude or longitude in the following record:");
}

}  // namespace
}  // namespace travok
