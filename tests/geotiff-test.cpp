// GeoTIFF grids of the profile the PROJ tools use: made by GDAL from the
// tests' own NTv2 files (and by libtiff where GDAL cannot write them), they
// convert with the very bits of the NTv2 file, as the peer's hgridshift
// converts them, in the library, the program and travok-grid; damaged files
// are refused with words that say what is wrong.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/gdal_metadata.hpp"
#include "core/geotiff.hpp"
#include "support/geotiff_fixture.hpp"
#include "support/ntv2_fixture.hpp"
#include "support/peer.hpp"
#include "support/process.hpp"
#include "travok/travok.hpp"

namespace travok {
namespace {

// The metadata XML as GDAL writes it, with what XML allows around it; and
// what is not XML of Items, refused with where.
TEST(GdalMetadata, ItemsAreReadWithTheirSamplesAndTextAndAnythingElseIsRefused) {
    const auto items = core::parse_gdal_metadata(
        "<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<GDALMetadata>\n"
        "  <Item name=\"grid_name\">A&amp;B &lt;1&gt; &#65;&#x42; &quot;&apos;</Item>\n"
        "  <Item name='DESCRIPTION' sample='1' role='description'>longitude_offset</Item>\n"
        "  <Item name=\"empty\"/>\n"
        "</GDALMetadata>\n\0");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].text, "A&B <1> AB \"'");
    EXPECT_EQ(items[0].sample, -1);
    EXPECT_EQ(items[1].sample, 1);
    EXPECT_EQ(items[1].role, "description");
    EXPECT_EQ(core::metadata_item(items, "description", 1).value_or(""), "longitude_offset");
    EXPECT_FALSE(core::metadata_item(items, "DESCRIPTION").has_value());
    EXPECT_EQ(core::metadata_item(items, "empty").value_or("?"), "");
    const std::pair<const char*, const char*> wrong[] = {
        {"<Metadata></Metadata>", "'<GDALMetadata' expected at character 1"},
        {"<GDALMetadata><Item>x</Item></GDALMetadata>", "an Item without a name at character 21"},
        {"<GDALMetadata><Item name=\"a\">x</GDALMetadata>", "'</Item' expected at character 31"},
        {"<GDALMetadata><Item name=\"a\">&bad;</Item></GDALMetadata>", "unknown entity '&bad;'"},
        {"<GDALMetadata><Item name=\"a\" sample=\"-1\">x</Item></GDALMetadata>", "sample '-1' is not a number"},
        {"<GDALMetadata><Item name=\"a\">&#0;</Item></GDALMetadata>", "a character reference that names no character"},
        {"<GDALMetadata></GDALMetadata>trailing", "text after </GDALMetadata>"},
        {"<GDALMetadata><Item name=\"a", "the quoted value does not end"},
    };
    for (const auto& [xml, words] : wrong) {
        try {
            core::parse_gdal_metadata(xml);
            ADD_FAILURE() << xml << " was read";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(words), std::string::npos) << xml << ": " << e.what();
        }
    }
}

#if TRAVOK_HAVE_TIFF

using test::ProcessResult;
using test::TempDir;

constexpr const char* GDAL_TRANSLATE = "/usr/bin/gdal_translate";

ProcessResult run(const TempDir& dir, const std::vector<std::string>& args) { return test::run_process(dir, args); }

void write_gsb(const TempDir& dir, const std::string& name, const test::Ntv2Fixture& s) {
    const std::vector<unsigned char> b = test::ntv2_file(s);
    dir.write(name, std::string(b.begin(), b.end()));
}

std::string replaced(std::string s, const std::string& from, const std::string& to, bool all = true) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
        if (!all) break;
    }
    return s;
}

// How GDAL stores the grid of an NTv2 file.
struct Made {
    const char* what;
    std::vector<std::string> options;  // of gdal_translate
    bool east = false;                 // longitude offsets positive east (negated)
    const char* integers = nullptr;    // Int16 or Int32 values of 1024 times the offset, with SCALE 1/1024
    bool degrees = false;              // offsets in degrees
    bool same_bits = true;             // the conversions are those of the NTv2 file, bit for bit
};

// Sets band `band` of a VRT to take its source times `ratio`, and puts `extra`
// elements into the band.
std::string band_scaled(std::string vrt, int band, const std::string& ratio, const std::string& extra) {
    const std::size_t from = vrt.find("band=\"" + std::to_string(band) + "\"");
    const std::size_t to = vrt.find("</VRTRasterBand>", from);
    std::string b = vrt.substr(from, to - from);
    b = replaced(b, "<SimpleSource>", "<ComplexSource>");
    b = replaced(b, "</SimpleSource>", "<ScaleRatio>" + ratio + "</ScaleRatio></ComplexSource>" + extra);
    return vrt.replace(from, to - from, b);
}

// A GeoTIFF grid of the profile from an NTv2 file, by GDAL: the NTv2 file
// through a VRT that names the samples as the profile does.
void gdal_geotiff(const TempDir& dir, const std::string& gsb, const std::string& tif, const Made& m) {
    ASSERT_EQ(run(dir, {GDAL_TRANSLATE, "-q", "-of", "VRT", gsb, "plain.vrt"}).status, 0);
    std::string v = dir.read("plain.vrt");
    v = replaced(v, "Latitude Offset (arc seconds)", "latitude_offset");
    v = replaced(v, "Longitude Offset (arc seconds)", "longitude_offset");
    v = replaced(v, "\n  <Metadata>\n", "\n  <Metadata>\n    <MDI key=\"TYPE\">HORIZONTAL_OFFSET</MDI>\n", false);
    if (m.east) {
        v = band_scaled(v, 2, "-1", "");
        v = replaced(v, "<MDI key=\"positive_value\">west</MDI>", "<MDI key=\"positive_value\">east</MDI>");
    }
    for (const int band : {1, 2}) {
        if (m.integers) v = band_scaled(v, band, "1024", "<Scale>0.0009765625</Scale>");
        if (m.degrees) v = band_scaled(v, band, "0.000277777777777777777778", "<UnitType>degree</UnitType>");
    }
    dir.write("profile.vrt", v);
    std::vector<std::string> args = {GDAL_TRANSLATE, "-q", "-b", "1", "-b", "2"};
    if (m.integers) args.insert(args.end(), {"-ot", m.integers});
    args.insert(args.end(), m.options.begin(), m.options.end());
    args.insert(args.end(), {"profile.vrt", tif});
    const ProcessResult r = run(dir, args);
    ASSERT_EQ(r.status, 0) << m.what << ": " << r.err;
}

// Points drawn inside every area's nodes.
std::vector<std::pair<double, double>> points_in(const Areas& a, int per_area) {
    std::mt19937_64 gen(11);
    std::vector<std::pair<double, double>> pts;
    for (std::size_t k = 0; k < a.size(); ++k) {
        const Bounds b = a.bounds(k);
        std::uniform_real_distribution<double> lat(b.south + 1e-6, b.north - 1e-6), lon(b.west + 1e-6, b.east - 1e-6);
        for (int n = 0; n < per_area; ++n) {
            const double la = lat(gen);
            pts.emplace_back(la, lon(gen));
        }
    }
    return pts;
}

bool same_double(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The GeoTIFF file converts every point as the NTv2 file does: the same bits,
// or within 1e-9 degree where its values are not the NTv2 file's floats.
void expect_like_ntv2(const std::string& gsb, const std::string& tif, bool same_bits, const std::string& what) {
    const Areas a = Areas::open(std::vector<std::string>{gsb});
    const Areas b = Areas::open(std::vector<std::string>{tif});
    ASSERT_EQ(a.size(), b.size()) << what;
    for (std::size_t k = 0; k < a.size(); ++k) {
        const Bounds x = a.bounds(k), y = b.bounds(k);
        EXPECT_TRUE(same_double(x.west, y.west) && same_double(x.east, y.east) && same_double(x.south, y.south) &&
                    same_double(x.north, y.north) && x.rows == y.rows && x.columns == y.columns)
            << what << " area " << k;
    }
    for (const Direction d : {Direction::to_nad83, Direction::to_nad27})
        for (const auto& [lat, lon] : points_in(a, 200)) {
            const Conversion p = a.convert(d, lat, lon), q = b.convert(d, lat, lon);
            const auto where = ::testing::Message() << what << " " << lat << " " << lon;
            ASSERT_EQ(p.outcome, q.outcome) << where;
            EXPECT_EQ(p.area, q.area) << where;
            if (same_bits) {
                EXPECT_TRUE(same_double(p.lat, q.lat) && same_double(p.lon, q.lon)) << where;
            } else {
                EXPECT_NEAR(p.lat, q.lat, 1e-9) << where;
                EXPECT_NEAR(p.lon, q.lon, 1e-9) << where;
            }
        }
}

// The GeoTIFF file converts as the peer's hgridshift converts it, both ways.
void expect_like_peer(const TempDir& dir, const std::string& tif, const std::string& what) {
    if (test::cct_path().empty()) return;
    const Areas a = Areas::open(std::vector<std::string>{tif});
    const auto pts = points_in(a, 100);
    for (const bool inverse : {false, true}) {
        // The iteration to NAD 27 stops within 1e-9 degree of the point; the peer iterates closer.
        const double within = inverse ? 1.1e-9 : 1e-9;
        const auto want = test::peer_hgridshift(dir, tif, inverse, pts);
        ASSERT_EQ(want.size(), pts.size()) << what;
        for (std::size_t k = 0; k < pts.size(); ++k) {
            const Conversion c = a.convert(inverse ? Direction::to_nad27 : Direction::to_nad83, pts[k].first,
                                           pts[k].second);
            const auto where = ::testing::Message() << what << (inverse ? " inverse " : " ") << pts[k].first << " "
                                                    << pts[k].second;
            ASSERT_EQ(c.outcome, Outcome::converted) << where;
            EXPECT_NEAR(c.lat, want[k].first, within) << where;
            EXPECT_NEAR(c.lon, want[k].second, within) << where;
        }
    }
}

// The edges of the telling subgrid with shifts of a survey grid's size (the
// peer holds its shifts in single-precision radians, which a shift of a
// degree would not fit within 1e-9): multiples of 1/1024 arc-second, which
// 16-bit integers with a SCALE hold exactly.
test::Subgrid survey_like() {
    test::Subgrid g = test::telling();
    g.name = "SURVEY";
    g.node = [](int c, int r) {
        return std::pair{static_cast<float>((512.0 + 7 * r + 3 * c) / 1024), static_cast<float>((3072.0 + 11 * c + 5 * r) / 1024)};
    };
    return g;
}

class GeoTiff : public ::testing::Test {
protected:
    void SetUp() override {
        if (!core::geotiff_available()) GTEST_SKIP() << "built without libtiff";
    }
};

TEST_F(GeoTiff, MadeByGdalFromAnNtv2FileItConvertsWithTheNtv2FilesBits) {
    if (!std::filesystem::exists(GDAL_TRANSLATE)) GTEST_SKIP() << "gdal_translate is not installed (gdal-bin)";
    TempDir dir;
    test::Ntv2Fixture survey;
    survey.subgrids = {survey_like()};
    write_gsb(dir, "survey.gsb", survey);
    std::vector<std::string> sources = {dir.file("survey.gsb")};
    if (std::filesystem::exists("/usr/share/proj/ntf_r93.gsb")) sources.push_back("/usr/share/proj/ntf_r93.gsb");
    const Made cases[] = {
        {"strips, no compression, PixelIsArea", {}},
        {"tiled, DEFLATE with the floating-point predictor, PixelIsPoint",
         {"-co", "TILED=YES", "-co", "BLOCKXSIZE=16", "-co", "BLOCKYSIZE=16", "-co", "COMPRESS=DEFLATE", "-co",
          "PREDICTOR=3", "-mo", "AREA_OR_POINT=Point"}},
        {"LZW with horizontal differencing, planes separate, east-positive",
         {"-co", "COMPRESS=LZW", "-co", "PREDICTOR=2", "-co", "INTERLEAVE=BAND"},
         true},
        {"BigTIFF, big-endian, tiled", {"-co", "BIGTIFF=YES", "-co", "ENDIANNESS=BIG", "-co", "TILED=YES"}},
        {"Int16 with a SCALE, DEFLATE", {"-co", "COMPRESS=DEFLATE", "-co", "PREDICTOR=2"}, false, "Int16"},
        {"Int32 with a SCALE, LZW, tiled", {"-co", "COMPRESS=LZW", "-co", "TILED=YES"}, false, "Int32"},
        {"offsets in degrees", {}, false, nullptr, true, false},
    };
    for (const std::string& gsb : sources)
        for (const Made& m : cases) {
            const std::string what = std::filesystem::path(gsb).filename().string() + ", " + m.what;
            gdal_geotiff(dir, gsb, "made.tif", m);
            // The Int16 values of a real grid are rounded: only the fixture's are exact.
            if (m.integers && gsb != sources[0]) {
                expect_like_peer(dir, dir.file("made.tif"), what);
                continue;
            }
            expect_like_ntv2(gsb, dir.file("made.tif"), m.same_bits, what);
            expect_like_peer(dir, dir.file("made.tif"), what);
        }
}

// Subgrids with parents, in an order that is not the tree's, with a
// reduced-resolution image among them that is no grid; tiled and in strips,
// planes separate and contiguous, BigTIFF big-endian and TIFF little-endian.
TEST_F(GeoTiff, SubgridsAnswerInsideTheirParentsAsInTheNtv2File) {
    TempDir dir;
    const test::Ntv2Fixture family = test::family();
    write_gsb(dir, "family.gsb", family);
    for (const bool big : {false, true}) {
        std::vector<test::TiffImage> images;
        for (std::size_t k = 0; k < family.subgrids.size(); ++k)
            images.push_back(test::tiff_image_of(family.subgrids[k], k % 2 == 0, k % 3 == 1));
        test::TiffImage overview = images[0];
        overview.reduced = true;
        overview.width = overview.width / 2 + 1;
        overview.height = overview.height / 2 + 1;
        for (auto& s : overview.samples) s.assign(static_cast<std::size_t>(overview.width) * overview.height, 99.0f);
        overview.metadata.clear();
        images.insert(images.begin() + 1, overview);
        const std::string name = big ? "family-big.tif" : "family.tif";
        test::write_geotiff(dir.file(name), images, big, big);
        expect_like_ntv2(dir.file("family.gsb"), dir.file(name), true, name);
        expect_like_peer(dir, dir.file(name), name);
        const Areas a = Areas::open(std::vector<std::string>{dir.file(name)});
        std::vector<std::string> names;
        for (std::size_t k = 0; k < a.size(); ++k) names.emplace_back(a.name(k));
        EXPECT_EQ(names, (std::vector<std::string>{"GRAND", "CHILD", "SIB", "TOP", "X/Y"})) << name;
    }
}

// The program takes -g FILE.tif as it takes the NTv2 file; travok-grid
// converts the GeoTIFF file to NTv2 and back and to pairs, and describes it.
TEST_F(GeoTiff, TheProgramAndTravokGridTakeAGeotiffFileAsTheNtv2File) {
    TempDir dir;
    const test::Ntv2Fixture family = test::family();
    write_gsb(dir, "family.gsb", family);
    std::vector<test::TiffImage> images;
    for (const test::Subgrid& g : family.subgrids) images.push_back(test::tiff_image_of(g));
    test::write_geotiff(dir.file("family.tif"), images);

    std::string stations;
    for (const auto& [lat, lon] : points_in(Areas::open(std::vector<std::string>{dir.file("family.gsb")}), 20))
        stations += std::to_string(lon) + " " + std::to_string(lat) + "\n";
    dir.write("points.txt", stations);
    for (const char* reverse : {"", "-r"}) {
        std::vector<std::string> args = {TRAVOK_BIN, "-q", "-f", "lonlat", "-d", "12", "-g", "family.gsb", "points.txt"};
        if (*reverse) args.insert(args.begin() + 1, reverse);
        const ProcessResult from_gsb = run(dir, args);
        args[args.size() - 2] = "family.tif";
        const ProcessResult from_tif = run(dir, args);
        EXPECT_EQ(from_gsb.status, 0) << from_gsb.err;
        EXPECT_EQ(from_tif.status, 0) << from_tif.err;
        EXPECT_EQ(from_tif.out, from_gsb.out);
    }
    // A GeoTIFF file named twice is refused in its own name, not as an NTv2 file.
    const ProcessResult twice =
        run(dir, {TRAVOK_BIN, "-q", "-f", "lonlat", "-g", "family.tif", "-g", "./family.tif", "points.txt"});
    EXPECT_EQ(twice.status, 1);
    EXPECT_EQ(twice.err, "travok: ./family.tif: the GeoTIFF file has already been opened as 'family.tif'! It will not be "
                         "reopened.\n");
    EXPECT_EQ(twice.out, "");

#ifdef TRAVOK_GRID_BIN
    // To NTv2 and back: every conversion keeps its bits.
    ASSERT_EQ(run(dir, {TRAVOK_GRID_BIN, "convert", "family.tif", "back.gsb"}).status, 0);
    ASSERT_EQ(run(dir, {TRAVOK_GRID_BIN, "convert", "back.gsb", "again.tif"}).status, 0);
    expect_like_ntv2(dir.file("family.gsb"), dir.file("back.gsb"), true, "back.gsb");
    expect_like_ntv2(dir.file("family.gsb"), dir.file("again.tif"), true, "again.tif");
    expect_like_peer(dir, dir.file("again.tif"), "again.tif");
    // Pairs from the GeoTIFF file are those from the NTv2 file.
    ASSERT_EQ(run(dir, {TRAVOK_GRID_BIN, "from-ntv2", "family.tif", "t"}).status, 0);
    ASSERT_EQ(run(dir, {TRAVOK_GRID_BIN, "from-ntv2", "family.gsb", "n"}).status, 0);
    for (const char* sub : {"TOP", "CHILD", "GRAND", "SIB", "X_Y"})
        for (const char* ext : {".las", ".los"}) {
            const std::string t = std::string("t_") + sub + ext, n = std::string("n_") + sub + ext;
            EXPECT_EQ(dir.read(t).substr(96), dir.read(n).substr(96)) << t;  // the nodes; the titles differ
        }
    const ProcessResult info = run(dir, {TRAVOK_GRID_BIN, "info", "family.tif"});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("image 3: grid 'GRAND' inside 'CHILD'\n"
                            "  25 columns, 3 rows; longitude -98.5 to -97, latitude 30.5 to 30.625 (degrees, "
                            "east-positive)\n"),
              std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("TRAVOK opens this file: 5 areas, tried in this order: 'GRAND' 'CHILD' 'SIB' 'TOP' 'X/Y'"),
              std::string::npos)
        << info.out;
    dir.write("text.tif", "not a grid\n");
    const ProcessResult refused = run(dir, {TRAVOK_GRID_BIN, "info", "text.tif"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("TRAVOK refuses this file."), std::string::npos) << refused.out;
#endif
}

// What is wrong with a file is said; nothing of it is read beyond what its
// sizes allow.
TEST_F(GeoTiff, ADamagedOrUnsupportedFileIsRefusedWithStatus5AndWhatIsWrong) {
    TempDir dir;
    const test::Subgrid tell = test::telling();
    const auto image = [&](const std::function<void(test::TiffImage&)>& change) {
        test::TiffImage im = test::tiff_image_of(tell);
        change(im);
        return std::vector<test::TiffImage>{im};
    };
    struct Case {
        const char* name;
        std::vector<test::TiffImage> images;
        const char* words;
    };
    const std::vector<Case> cases = {
        {"vertical.tif",
         image([](test::TiffImage& im) { im.metadata = replaced(im.metadata, "HORIZONTAL_OFFSET", "VERTICAL_OFFSET"); }),
         "image 0 is a grid of TYPE 'VERTICAL_OFFSET', not HORIZONTAL_OFFSET"},
        {"projected.tif", image([](test::TiffImage& im) { im.model = 1; }),
         "image 0: its GeoKeys name no geographic 2D system (model type 1)"},
        {"one-offset.tif",
         image([](test::TiffImage& im) { im.metadata = replaced(im.metadata, ">longitude_offset<", ">accuracy<"); }),
         "image 0 has no sample described as longitude_offset"},
        {"broken-xml.tif",
         image([](test::TiffImage& im) { im.metadata = replaced(im.metadata, "</Item>", "</Itme>", false); }),
         "image 0: the GDAL_METADATA tag is no GDALMetadata XML: '</Item' expected at character"},
        {"unit.tif",
         image([](test::TiffImage& im) {
             im.metadata = replaced(im.metadata, "</GDALMetadata>",
                                    "<Item name=\"UNITTYPE\" sample=\"0\" role=\"unittype\">radian</Item></GDALMetadata>");
         }),
         "the latitude offset (sample 0) is in 'radian': TRAVOK reads arc-second or degree"},
        {"one-sample.tif", image([](test::TiffImage& im) { im.samples.pop_back(); }),
         "image 0 has 1 sample: a shift grid has two or more"},
        {"only-overview.tif", image([](test::TiffImage& im) { im.reduced = true; }),
         "it holds no image of full resolution"},
        {"no-parent.tif",
         image([](test::TiffImage& im) {
             im.metadata = replaced(im.metadata, "</GDALMetadata>",
                                    "<Item name=\"parent_grid_name\">ELSEWHERE</Item></GDALMetadata>");
         }),
         "subgrid 'TELL' names the parent 'ELSEWHERE', which the file does not hold"},
    };
    for (const Case& c : cases) test::write_geotiff(dir.file(c.name), c.images);
    // A file cut short, and one that is no TIFF at all.
    test::write_geotiff(dir.file("whole.tif"), image([](test::TiffImage&) {}));
    const std::string whole = dir.read("whole.tif");
    dir.write("cut.tif", whole.substr(0, whole.size() / 2));
    dir.write("text.tif", "<GDALMetadata>\n");

    std::vector<std::pair<std::string, std::string>> expected;
    for (const Case& c : cases) expected.emplace_back(c.name, c.words);
    expected.emplace_back("text.tif", "not a GeoTIFF grid: ");
    expected.emplace_back("cut.tif", "");
    for (const auto& [name, words] : expected) {
        try {
            Areas::open(std::vector<std::string>{dir.file(name)});
            ADD_FAILURE() << name << " was opened";
        } catch (const Error& e) {
            EXPECT_EQ(e.status(), 5) << name << ": " << e.what();
            const std::string what = e.what();
            EXPECT_TRUE(what.starts_with(dir.file(name) + ": ")) << what;
            EXPECT_NE(what.find(words), std::string::npos) << what;
        }
    }
    // A claim of more nodes than an area holds is refused before anything is read.
    test::TiffImage huge = test::tiff_image_of(tell);
    huge.width = 1u << 14;
    huge.height = 1u << 13;
    huge.claim_only = true;
    test::write_geotiff(dir.file("huge.tif"), {huge});
    try {
        Areas::open(std::vector<std::string>{dir.file("huge.tif")});
        ADD_FAILURE() << "huge.tif was opened";
    } catch (const Error& e) {
        EXPECT_EQ(e.status(), 5);
        EXPECT_NE(std::string(e.what()).find("has 134217728 nodes; TRAVOK holds at most 67108864"), std::string::npos)
            << e.what();
    }
}

#else

// Without libtiff a GeoTIFF grid is refused with words that say why.
TEST(GeoTiff, WithoutLibtiffAGeotiffFileIsRefusedWithWordsThatSayWhy) {
    test::TempDir dir;
    dir.write("grid.tif", "II*\0");
    try {
        Areas::open(std::vector<std::string>{dir.file("grid.tif")});
        ADD_FAILURE() << "grid.tif was opened";
    } catch (const Error& e) {
        EXPECT_EQ(e.status(), 5);
        EXPECT_EQ(std::string(e.what()),
                  dir.file("grid.tif") + ": this TRAVOK was built without libtiff and reads no GeoTIFF grid");
    }
}

#endif

}  // namespace
}  // namespace travok
