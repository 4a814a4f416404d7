// The free-format station files: Type 1 (name, then coordinates) and Type 2
// (coordinates, then name), their splitting, the latitude form and the
// messages quoting the record.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/station_readers.hpp"
#include "support/reader_run.hpp"

namespace travok {
namespace {

using test::ReaderRun;
using Lines = std::vector<std::string>;

// The text must not be longer than 40 characters: the subtraction is unsigned, so a longer one
// would wrap to a huge count and the string constructor would throw.
std::string pad40(const std::string& s) { return s + std::string(40 - s.size(), ' '); }
// The name fills columns 1 to 40 and the coordinates start in column 41. Type 2 swaps the two
// halves at the same column.
std::string type1(const std::string& name, const std::string& coords) { return pad40(name) + coords; }
std::string type2(const std::string& coords, const std::string& name) { return pad40(coords) + name; }

// Latitude and longitude, each as degrees, minutes and seconds, in the order in which the tests
// list them.
struct Triples {
    std::int32_t IDLAT, IMLAT;
    double SLAT;
    std::int32_t IDLON, IMLON;
    double SLON;
};

void expect_triples(const Station& st, const Triples& t) {
    EXPECT_EQ(st.IDLAT, t.IDLAT);
    EXPECT_EQ(st.IMLAT, t.IMLAT);
    EXPECT_NEAR(st.SLAT, t.SLAT, 0.5e-5);  // as shown at five decimals
    EXPECT_EQ(st.IDLON, t.IDLON);
    EXPECT_EQ(st.IMLON, t.IMLON);
    EXPECT_NEAR(st.SLON, t.SLON, 0.5e-5);
}

// Builds the whole screen text of one refusal: the heading, the record in quotes behind eight
// blanks, the explanation and a closing blank line. The tests compare it line for line, so a
// changed blank in a message fails too.
Lines quoted(const std::string& heading, const std::string& record, const Lines& explanation) {
    Lines out = {heading, "        '" + record + "'"};
    out.insert(out.end(), explanation.begin(), explanation.end());
    out.push_back("");
    return out;
}
Lines message_N(const std::string& shown) {
    return quoted("ERROR - The following record does not have a decimal point in the latitude.", shown,
                  {"        In the free format a decimal point is used to determine what is",
                   "        the last number in the latitude.  Please correct this record",
                   "        and check all of the data in this file to ensure that it follows",
                   "        the correct format."});
}
Lines message_P(const std::string& shown) {
    return quoted("ERROR - in the following record:", shown,
                  {"        Latitude and Longitudes must be positive!", "        Longitude is positive west."});
}
// Expected for a latitude out of range and also for one with a number that does not read, such as
// "3x". The longitude message covers the same two cases on its side.
Lines message_T(const std::string& shown) {
    return quoted("ERROR - Illogical values for latitude in the following record:", shown,
                  {"        Latitude must be between 0 and 90 degrees.",
                   "        Minutes and seconds must be between 0 and 60."});
}
Lines message_G(const std::string& shown) {
    return quoted("ERROR - Illogical values for longitude in the following record:", shown,
                  {"        Longitude must be between 0 and 360 degrees.",
                   "        Minutes and seconds must be between 0 and 60."});
}

TEST(Rdfre1, ExampleRecordsFromAFileWithCrLfAndNoFinalLineEnd) {
    ReaderRun run;
    // The first two records end in CR LF and the last has no line end at all. A carriage return
    // left on a record, or a last line dropped, would show in the checks below.
    run.station_file(type1("AAA", "34.4444444      98.8888888") + "\r\n" +
                     type1("BBB", "25 55.55555     76 56.66666") + "\r\n" +
                     type1("CCC", "45 45 45.555   111 11 11.111"));
    // The seconds come from splitting the decimals: 0.4444444 degrees is 26.666664 minutes, and
    // 0.666664 minutes is 39.99984 seconds. A latitude given as 25 55.55555 needs just the second
    // step, 0.55555 * 60 = 33.333.
    const std::vector<std::pair<std::string, Triples>> want = {
        {"AAA", {34, 26, 39.99984, 98, 53, 19.99968}},
        {"BBB", {25, 55, 33.333, 76, 56, 39.9996}},
        {"CCC", {45, 45, 45.555, 111, 11, 11.111}},
    };
    for (const auto& [name, triples] : want) {
        SCOPED_TRACE(name);
        const Station& st = run.next(RDFRE1);
        ASSERT_FALSE(st.EOD || st.SKIP);
        EXPECT_EQ(st.STNAME, Text<80>(name));
        expect_triples(st, triples);
    }
    // CARD still holds the last record read, without any line end.
    EXPECT_EQ(run.sh.CARD, Text<80>(type1("CCC", "45 45 45.555   111 11 11.111")));
    EXPECT_TRUE(run.next(RDFRE1).EOD);
    EXPECT_EQ(run.take_screen(), Lines{});
}

TEST(Rdfre1, BlankRecordsAreSkippedSilently) {
    ReaderRun run;
    // Blank records of different lengths stand before and after the one station. Those in front
    // are passed over within a single call, and those behind it lead to the end of the data, not
    // to a skipped record.
    run.station_file("\n" + std::string(80, ' ') + "\r\n   \n" + type1("X", "45.5 120.5") + "\n\n \n");
    const Station& st = run.next(RDFRE1);
    ASSERT_FALSE(st.EOD || st.SKIP);
    EXPECT_EQ(st.XLAT, 45.5);
    EXPECT_EQ(st.XLON, 120.5);
    EXPECT_TRUE(run.next(RDFRE1).EOD);
    EXPECT_FALSE(run.st.SKIP);
    EXPECT_EQ(run.take_screen(), Lines{});

    // A file without any station ends at the first call, whether it is empty or holds blank lines,
    // one of them longer than 80 columns.
    for (const std::string& blank_only : Lines{"", "\n", "\r\n\r\n", std::string(80, ' ') + "\n" + std::string(90, ' ')}) {
        ReaderRun empty;
        empty.station_file(blank_only);
        EXPECT_TRUE(empty.next(RDFRE1).EOD);
        EXPECT_FALSE(empty.st.SKIP);
        EXPECT_EQ(empty.take_screen(), Lines{});
    }
}

// The latitude runs up to the first blank after the first point in the coordinate columns, and
// what follows is the longitude. "45 30.5  120 15 10.5" therefore gives 45 30.5 and 120 15 10.5.
// With commas no blank comes before the padding, so all six numbers fall to the latitude, which
// uses the first three.
TEST(Rdfre1, CoordinatesAreReadAsTheLatitudesPointDividesThem) {
    struct Case {
        std::string coords;
        double XLAT, XLON;
    };
    // The sums are written out in this order, minutes and seconds first and degrees last, because
    // the comparison is exact and another order could round differently in the last bit.
    const std::vector<Case> cases = {
        // A comma does not end the latitude: the longitude is missing and reads as 0.
        {"45,30,15.5,120,30,15.5", (30.0 / 60.0 + 15.5 / 3600.0) + 45.0, 0.0},
        {"45.5", 45.5, 0.0},
        {"0.0 0.0", 0.0, 0.0},  // zeros are ordinary values in a file
        {"45 30.5  120 15 10.5", (30.5 / 60.0 + 0.0) + 45.0, (15.0 / 60.0 + 10.5 / 3600.0) + 120.0},
        // A latitude without a point takes the longitude's numbers and the longitude reads as 0.
        {"45 30 15 120 30 15.5", (30.0 / 60.0 + 15.0 / 3600.0) + 45.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coords);
        ReaderRun run;
        // The point in the name must not be taken for the latitude's, so the search has to start
        // behind column 40.
        run.station_file(type1("P.1 with a point", c.coords) + "\n");
        const Station& st = run.next(RDFRE1);
        ASSERT_FALSE(st.EOD || st.SKIP);
        EXPECT_EQ(st.XLAT, c.XLAT);
        EXPECT_EQ(st.XLON, c.XLON);
        EXPECT_EQ(run.take_screen(), Lines{});
    }
    ReaderRun run;
    // The padded coordinates fill the record up to column 80, so the 9.9 starts in column 81. Were
    // it read, it would join the longitude as minutes and XLON would no longer be 120.5.
    run.station_file(type1("BEYOND", pad40("45.5 120.5")) + "9.9 column 81 on\n");
    EXPECT_EQ(run.next(RDFRE1).XLON, 120.5);
}

TEST(FreeFormat, RefusedRecordsAreQuotedFromTheirFirstNonBlank) {
    struct Case {
        bool type2;
        std::string record;
        Lines screen;
    };
    const std::string no_point = "45 30 15 120 30 15";
    // Blanks in front of a record are dropped from the quotation, but those inside it stay: "X"
    // keeps the 39 blanks that fill its name field, while a blank name vanishes with all 40. Every
    // case expects exactly one message, even where a record is refused for a number that does not
    // read.
    const std::vector<Case> cases = {
        {false, type1("X", no_point), message_N("X" + std::string(39, ' ') + no_point)},
        {false, type1("", no_point), message_N(no_point)},  // a blank name is not shown
        {false, type1("A.B", no_point), message_N("A.B" + std::string(37, ' ') + no_point)},
        {false, type1("", "95.5 120.5"), message_T("95.5 120.5")},
        {false, type1("", "45 3x 15.5 120.5"), message_T("45 3x 15.5 120.5")},
        {false, type1("", "45 61.5 120.5"), message_T("45 61.5 120.5")},
        {false, type1("", "-45.5 120.5"), message_P("-45.5 120.5")},
        {false, type1("", "45.5 -120.5"), message_P("45.5 -120.5")},
        {false, type1("", "45.5 361.0"), message_G("45.5 361.0")},
        {false, type1("", "45.5 120 x"), message_G("45.5 120 x")},
        {true, type2(no_point, "N.A.ME"), message_N(pad40(no_point) + "N.A.ME")},  // a point in the name does not count
        {true, type2("95.5 120.5", "NAME"), message_T(pad40("95.5 120.5") + "NAME")},
        {true, type2("-45.5 120.5", ""), message_P("-45.5 120.5")},
        {true, type2("45.5 361.0", ""), message_G("45.5 361.0")},
        // A number longer than its field (21 characters) is one that does not read.
        {false, type1("", "45.5 " + std::string(21, '1')), message_G("45.5 " + std::string(21, '1'))},
        {true, type2(std::string(19, '1') + ".5 120.5", ""), message_T(std::string(19, '1') + ".5 120.5")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        ReaderRun run;
        const auto reader = c.type2 ? RDFRE2 : RDFRE1;
        // A good record follows the bad one, in the same layout as the reader under test, to show
        // that a refusal uses up its own record and nothing more.
        run.station_file(c.record + "\n" + (c.type2 ? type2("1.0 2.0", "NEXT") : type1("NEXT", "1.0 2.0")));
        const Station& st = run.next(reader);
        // A refusal is reported as SKIP and never together with EOD, so the caller can tell a bad
        // record from the end of the file.
        EXPECT_TRUE(st.SKIP);
        EXPECT_FALSE(st.EOD);
        EXPECT_EQ(run.take_screen(), c.screen);
        // The run goes on with the next record.
        EXPECT_FALSE(run.next(reader).SKIP || run.st.EOD);
        // The name proves that the second call returned the following station and not leftovers of
        // the refused one.
        EXPECT_EQ(run.st.STNAME, Text<80>("NEXT"));
    }
}

// KFORM follows from how many numbers the latitude has: three give 1, two give 2 and one gives 3.
// The longitude has no say: "four" has three numbers there and stays form 2, and "five" does too
// and stays form 3. The empty line after "two" must not yield a station.
TEST(Rdfre2, EachRecordKeepsTheFormOfItsLatitude) {
    ReaderRun run;
    run.station_file(type2("45 45 45.55555 111 11 11.11111", "one") + "\n" +
                     type2("25 55.5555555   76 56.6666666", "two") + "\n" + "\n" +
                     type2("34.444444444    98.888888888", "three") + "\n" +
                     type2("45 30.5 120 15 10.5", "four") + "\r\n" +
                     type2("12.5 45 30 15.5", "five") + "\n");
    struct Want {
        std::string name;
        std::int32_t KFORM;
        double XLAT, XLON;
    };
    // As the values are compared exactly, they repeat the reader's order of adding, with 0.0
    // standing for absent seconds.
    const std::vector<Want> want = {
        {"one", 1, (45.0 / 60.0 + 45.55555 / 3600.0) + 45.0, (11.0 / 60.0 + 11.11111 / 3600.0) + 111.0},
        {"two", 2, (55.5555555 / 60.0 + 0.0) + 25.0, (56.6666666 / 60.0 + 0.0) + 76.0},
        {"three", 3, 34.444444444, 98.888888888},
        {"four", 2, (30.5 / 60.0 + 0.0) + 45.0, (15.0 / 60.0 + 10.5 / 3600.0) + 120.0},
        {"five", 3, 12.5, (30.0 / 60.0 + 15.5 / 3600.0) + 45.0},
    };
    for (const Want& w : want) {
        SCOPED_TRACE(w.name);
        const Station& st = run.next(RDFRE2);
        ASSERT_FALSE(st.EOD || st.SKIP);
        EXPECT_EQ(st.STNAME, Text<80>(w.name));
        EXPECT_EQ(st.KFORM, w.KFORM);
        EXPECT_EQ(st.XLAT, w.XLAT);
        EXPECT_EQ(st.XLON, w.XLON);
    }
    // The last station read is "five". Its 12.5 is split into 12 30 0 although its form is 3, so
    // the form records how the latitude was written and does not change the stored values.
    expect_triples(run.st, {12, 30, 0.0, 45, 30, 15.5});
    EXPECT_TRUE(run.next(RDFRE2).EOD);
    EXPECT_EQ(run.take_screen(), Lines{});
}

TEST(Rdfre2, LatitudeEndingInColumn40IsDividedAtItsPoint) {
    // No blank follows the point inside the field: the latitude stops before
    // the point and what follows the point is the longitude.
    ReaderRun run;
    // Thirty blanks and ten characters put the final 5 in column 40, and the name begins right
    // behind it in column 41.
    run.station_file(std::string(30, ' ') + "45 30 15.5" + "EDGE\n");
    const Station& st = run.next(RDFRE2);
    ASSERT_FALSE(st.EOD || st.SKIP);
    EXPECT_EQ(st.KFORM, 1);
    // The 15.5 is cut at its point: the latitude becomes 45 30 15, three numbers and so form 1,
    // and the 5 behind the point is read as a longitude of 5 degrees. The record is accepted
    // without a SKIP.
    EXPECT_EQ(st.XLAT, (30.0 / 60.0 + 15.0 / 3600.0) + 45.0);
    EXPECT_EQ(st.XLON, 5.0);
    EXPECT_EQ(st.STNAME, Text<80>("EDGE"));
}

}  // namespace
}  // namespace travok
