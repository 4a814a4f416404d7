// What travok-vector does to files: never the input replaced, an existing
// output replaced only by a whole new one, nothing of its own left behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "layers.hpp"
#include "support/temp_dir.hpp"

namespace travok::test {
namespace {

const std::string GRID = "grid";

// The names in the folder that the test did not make: what a run left behind.
std::vector<std::string> left_behind(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string n = e.path().filename().string();
        if (n.find(".travok-") != std::string::npos) names.push_back(n);
    }
    return names;
}

std::vector<FeatureMade> points(int count) {
    std::vector<FeatureMade> out;
    for (int i = 0; i < count; ++i)
        out.push_back({"p" + std::to_string(i),
                       "POINT (" + std::to_string(-103.5 + 7.0 * (i % 1000) / 1000) + " " +
                           std::to_string(31.0 + 10.0 * (i / 1000 % 1000) / 1000) + ")",
                       i});
    return out;
}

class VectorSafety : public ::testing::Test {
protected:
    VectorSafety() {
        write_test_grid(dir, GRID);
        write_layers(dir.file("in.shp"), "ESRI Shapefile", {{"in", points(3)}});
        write_layers(dir.file("in.gpkg"), "GPKG", {{"pts", points(3)}});
    }
    TempDir dir;
};

TEST_F(VectorSafety, TheInputIsNeverTheOutputHoweverSpelled) {
    std::filesystem::create_directory(dir.file("sub"));
    dir.symlink("link.gpkg", "in.gpkg");
    const std::string shp = dir.read("in.shp"), dbf = dir.read("in.dbf"), gpkg = dir.read("in.gpkg");
    dir.write("list.par", "A test area    grid\n");
    write_test_grid(dir, "conus");
    write_layers("/vsizip/" + dir.file("in.zip") + "/in.geojson", "GeoJSON", {{"in", points(3)}});
    const std::string las = dir.read("grid.las"), conus = dir.read("conus.los"), zip = dir.read("in.zip");
    const std::vector<std::vector<std::string>> same{
        {"-g", GRID, "in.gpkg", "in.gpkg"}, {"-g", GRID, "in.gpkg", "./sub/../in.gpkg"},
        {"-g", GRID, "in.gpkg", "link.gpkg"}, {"-g", GRID, "link.gpkg", "in.gpkg"}, {"-g", GRID, "in.shp", "in.shp"},
        // A file of the input dataset other than the one named.
        {"-g", GRID, "in.shp", "in.dbf"},
        // The areas are files the run reads too, however they were named:
        // by -g, by the grids an area list names, and by the default pairs.
        {"-g", GRID, "in.gpkg", "grid.las"}, {"-a", "list.par", "in.gpkg", "grid.las"},
        {"-a", "list.par", "in.gpkg", "sub/../list.par"}, {"in.gpkg", "conus.los"},
        // An input inside an archive: the archive is read.
        {"-g", GRID, "/vsizip/in.zip/in.geojson", "in.zip"},
        {"-g", GRID, "/vsizip/in.zip/in.geojson", "/vsizip/in.zip/out.geojson"},
    };
    for (const auto& args : same) {
        std::vector<std::string> all{"-f", "GeoJSON"};
        all.insert(all.end(), args.begin(), args.end());
        const ProcessResult r = run_vector(dir, all);
        EXPECT_EQ(r.status, 1) << args.back() << ": " << r.err;
        EXPECT_NE(r.err.find("the output is the input"), std::string::npos) << r.err;
    }
    // A grid that the grid search finds in a folder of TRAVOK_GRIDS.
    std::filesystem::create_directory(dir.file("grids"));
    write_test_grid(dir, "grids/found");
    const std::string found = dir.read("grids/found.los");
    const ProcessResult r = run_process(dir, {"/usr/bin/env", "TRAVOK_GRIDS=" + dir.file("grids"), TRAVOK_VECTOR_BIN,
                                              "-g", "found", "-f", "GeoJSON", "in.gpkg", "grids/found.los"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("the output is the input"), std::string::npos) << r.err;
    EXPECT_TRUE(dir.read("grids/found.los") == found);
    EXPECT_TRUE(dir.read("grid.las") == las);
    EXPECT_TRUE(dir.read("conus.los") == conus);
    EXPECT_EQ(dir.read("in.shp"), shp);
    EXPECT_EQ(dir.read("in.dbf"), dbf);
    EXPECT_EQ(dir.read("in.gpkg"), gpkg);
    EXPECT_TRUE(dir.read("in.zip") == zip);
    EXPECT_TRUE(left_behind(dir).empty());
}

TEST_F(VectorSafety, AnExistingOutputIsReplacedOnlyByAWholeOne) {
    ASSERT_EQ(run_vector(dir, {"-q", "-g", GRID, "in.shp", "out.shp"}).status, 0);
    // Indexes, an encoding and notes of the old output describe none of the
    // new one: they go with it (a stale UTF-8 .cpg would garble a Latin-1 .dbf).
    const std::vector<std::string> sidecars{"out.qix", "out.sbn", "out.SBX", "out.cpg", "out.shp.xml", "out.shp.aux.xml"};
    for (const std::string& name : sidecars) dir.write(name, "UTF-8");
    dir.write("outer.sbn", "another file's index");
    const std::string old_dbf = dir.read("out.dbf");

    // Runs that fail leave every old file as it was and nothing of their own.
    write_layers(dir.file("nad83.gpkg"), "GPKG", {{"pts", points(3), 4269}});
    const std::vector<std::vector<std::string>> failing{
        {"-g", GRID, "nad83.gpkg", "out.shp"},    // refused layer
        {"-g", "missing", "in.shp", "out.shp"},   // no areas
        {"-g", GRID, "missing.gpkg", "out.shp"},  // no input
    };
    for (const auto& args : failing) {
        const ProcessResult r = run_vector(dir, args);
        EXPECT_EQ(r.status, 1) << args[2] << ": " << r.err;
        EXPECT_EQ(dir.read("out.dbf"), old_dbf) << args[2];
        for (const std::string& name : sidecars) EXPECT_TRUE(dir.exists(name)) << name;
        EXPECT_TRUE(left_behind(dir).empty());
    }

    std::vector<FeatureMade> five = points(5);
    five[0].name = "café";
    write_layers(dir.file("five.shp"), "ESRI Shapefile", {{"five", five}});
    const ProcessResult r = run_vector(dir, {"-q", "-g", GRID, "five.shp", "out.shp"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<LayerRead> got = read_layers(dir.file("out.shp"));
    ASSERT_EQ(got[0].features.size(), 5u);
    EXPECT_EQ(got[0].features[0].name, "café");
    for (const std::string& name : sidecars)
        if (dir.exists(name)) {
            EXPECT_NE(dir.read(name), "UTF-8") << name;
        }
    EXPECT_TRUE(dir.exists("outer.sbn"));
    EXPECT_TRUE(left_behind(dir).empty());
}

TEST_F(VectorSafety, AnOutputOfAnotherKindIsRefused) {
    std::filesystem::create_directory(dir.file("folder.gpkg"));
    dir.fifo("fifo.gpkg");
    // A folder is an output folder, which a format of one file cannot fill.
    const std::vector<std::pair<std::string, std::string>> refused{{"folder.gpkg", "is a folder, and GPKG writes a file"},
                                                                   {"fifo.gpkg", "is not a regular file"}};
    for (const auto& [name, words] : refused) {
        const ProcessResult r = run_vector(dir, {"-g", GRID, "in.gpkg", name});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_NE(r.err.find(words), std::string::npos) << r.err;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("folder.gpkg")));
    EXPECT_TRUE(left_behind(dir).empty());
}

// A disk that fills up (here: the file-size limit) is status 1 in every
// format, and the old output stays as it was, byte for byte. Formats that
// write on without a word when a write fails are caught by reading the
// finished output back.
TEST_F(VectorSafety, AFullDiskIsStatus1AndTheOldOutputStays) {
    write_layers(dir.file("big.gpkg"), "GPKG", {{"pts", points(20000)}});
    const std::vector<std::pair<std::string, std::string>> outputs{
        {"GPKG", "out.gpkg"}, {"GeoJSON", "out.geojson"}, {"GeoJSONSeq", "out.geojsonl"}, {"MapInfo File", "out.mif"},
        {"GML", "out.gml"},   {"JML", "out.jml"},         {"CSV", "out.csv"}};
    for (const auto& [format, output] : outputs) {
        dir.write(output, "the old output");
        const std::string script = "trap '' XFSZ; ulimit -f 200; exec \"$0\" -q -g grid -f \"$1\" big.gpkg \"$2\"";
        const ProcessResult r = run_process(dir, {"/bin/bash", "-c", script, TRAVOK_VECTOR_BIN, format, output});
        EXPECT_EQ(r.status, 1) << format << ": " << r.err;
        EXPECT_EQ(dir.read(output), "the old output") << format;
        EXPECT_NE(r.err.find("travok-vector: the old output " + output + " is unchanged\n"), std::string::npos)
            << format << ": " << r.err;
        EXPECT_GE(std::count(r.err.begin(), r.err.end(), '\n'), 2) << format << " says no reason: " << r.err;
        EXPECT_TRUE(left_behind(dir).empty()) << format;
    }
}

// Status 1 means that nothing was placed: a summary that standard error
// cannot take keeps the output from being placed.
TEST_F(VectorSafety, AFullStandardErrorPlacesNothing) {
    dir.write("out.gpkg", "the old output");
    const std::string script = "exec \"$0\" -g grid in.gpkg out.gpkg 2>/dev/full";
    const ProcessResult r = run_process(dir, {"/bin/bash", "-c", script, TRAVOK_VECTOR_BIN});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.read("out.gpkg"), "the old output");
    EXPECT_TRUE(left_behind(dir).empty());
}

// A dataset of several layers written to a format of one layer a file
// would put files beside the output under names the command line did not
// give: it needs an output folder, or -l choosing one layer.
TEST_F(VectorSafety, SeveralLayersIntoOneLayerAFileNeedAFolderOrL) {
    write_layers(dir.file("two.gpkg"), "GPKG", {{"roads", points(2)}, {"rivers", points(3)}});
    dir.write("rivers.shp", "an unrelated Shapefile");
    dir.write("roads.shp", "the old output");
    for (const std::string format : {"ESRI Shapefile", "GeoJSON", "CSV"}) {
        const ProcessResult r = run_vector(dir, {"-q", "-g", GRID, "-f", format, "two.gpkg", "roads.shp"});
        EXPECT_EQ(r.status, 1) << format << ": " << r.err;
        EXPECT_NE(r.err.find("holds one layer a file, and 2 layers are read: name an output folder, or choose one "
                             "layer with -l"),
                  std::string::npos)
            << r.err;
    }
    EXPECT_EQ(dir.read("rivers.shp"), "an unrelated Shapefile");
    EXPECT_EQ(dir.read("roads.shp"), "the old output");
    EXPECT_TRUE(left_behind(dir).empty());

    ASSERT_EQ(run_vector(dir, {"-q", "-g", GRID, "-l", "roads", "two.gpkg", "roads.shp"}).status, 0);
    EXPECT_EQ(read_layers(dir.file("roads.shp"))[0].features.size(), 2u);
    EXPECT_EQ(dir.read("rivers.shp"), "an unrelated Shapefile");

    // A folder, new or there already, takes a file per layer; what else it holds stays.
    std::filesystem::create_directory(dir.file("there"));
    dir.write("there/notes.txt", "the user's");
    write_layers(dir.file("there/lakes.shp"), "ESRI Shapefile", {{"lakes", points(4)}});
    for (const std::string folder : {"new", "there", "there/"}) {
        const ProcessResult r = run_vector(dir, {"-q", "-g", GRID, "-f", "ESRI Shapefile", "two.gpkg", folder});
        ASSERT_EQ(r.status, 0) << folder << ": " << r.err;
        EXPECT_EQ(read_layers(dir.file(folder + "/roads.shp"))[0].features.size(), 2u);
        EXPECT_EQ(read_layers(dir.file(folder + "/rivers.shp"))[0].features.size(), 3u);
    }
    EXPECT_EQ(dir.read("there/notes.txt"), "the user's");
    EXPECT_EQ(read_layers(dir.file("there/lakes.shp"))[0].features.size(), 4u);
    EXPECT_EQ(dir.read("rivers.shp"), "an unrelated Shapefile");
    EXPECT_TRUE(left_behind(dir).empty());
}

// --keep-failed refuses, before anything is written, a layer or a file for
// the failed features that clashes with one that is there.
TEST_F(VectorSafety, KeepFailedRefusesAClashFirst) {
    write_layers(dir.file("clash.gpkg"), "GPKG", {{"roads", points(2)}, {"roads_failed", points(1)}});
    dir.write("out.gpkg", "the old output");
    dir.write("out.geojson", "the old output");
    dir.write("out_failed.geojson", "the user's file");
    const std::vector<std::vector<std::string>> clashes{{"clash.gpkg", "out.gpkg", "layer 'roads_failed'"},
                                                        {"in.gpkg", "out.geojson", "out_failed.geojson"}};
    for (const auto& c : clashes) {
        const ProcessResult r = run_vector(dir, {"--keep-failed", "-g", GRID, c[0], c[1]});
        EXPECT_EQ(r.status, 1) << c[1] << ": " << r.err;
        EXPECT_NE(r.err.find(c[2]), std::string::npos) << r.err;
        EXPECT_EQ(dir.read(c[1]), "the old output");
    }
    EXPECT_EQ(dir.read("out_failed.geojson"), "the user's file");
    EXPECT_TRUE(left_behind(dir).empty());
}

// A staging folder left by a run that was killed goes with the next run into
// the same output; one whose run still holds it stays.
TEST_F(VectorSafety, AStaleStagingFolderGoesOnceItsRunHasEnded) {
    for (const std::string name : {".out-gpkg.travok-AAAAAA", ".out-gpkg.travok-BBBBBB", ".other-gpkg.travok-CCCCCC"}) {
        std::filesystem::create_directory(dir.file(name));
        dir.write(name + "/out.gpkg", "half written");
    }
    const int held = ::open(dir.file(".out-gpkg.travok-BBBBBB").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ASSERT_EQ(run_vector(dir, {"-q", "-g", GRID, "in.gpkg", "out.gpkg"}).status, 0);
    EXPECT_FALSE(dir.exists(".out-gpkg.travok-AAAAAA"));
    EXPECT_TRUE(dir.exists(".out-gpkg.travok-BBBBBB"));
    EXPECT_TRUE(dir.exists(".other-gpkg.travok-CCCCCC"));
    ::close(held);
}

// One signal ends the run at once even while the layer library is inside a
// long call: here a write to a pipe that nobody reads.
TEST_F(VectorSafety, OneSignalEndsARunInsideALongLibraryCall) {
    write_layers(dir.file("big.gpkg"), "GPKG", {{"pts", points(50000)}});
    const std::string script =
        "mkfifo pipe; sleep 60 <pipe & reader=$!\n"
        "\"$0\" -q -g grid -f GeoJSON big.gpkg - >pipe & pid=$!\n"
        "sleep 1; kill -TERM $pid\n"
        "for i in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.05; done\n"
        "kill -0 $pid 2>/dev/null && { echo 'still running'; kill -KILL $pid; }\n"
        "wait $pid; echo \"status $?\"; kill $reader";
    const ProcessResult r = run_process(dir, {"/bin/bash", "-c", script, TRAVOK_VECTOR_BIN});
    EXPECT_EQ(r.out, "status 143\n") << r.err;
}

// A signal ends the run as the signal would, and no half-written output
// stands under the output's name.
TEST_F(VectorSafety, ASignalLeavesTheOldOutputAndNothingHalfWritten) {
    dir.write("out.gpkg", "the old output");
    write_layers(dir.file("big.gpkg"), "GPKG", {{"pts", points(300000)}});
    // Sent once the run is writing: once its staging folder exists.
    const std::string script =
        "\"$0\" -q -g grid big.gpkg out.gpkg & pid=$!\n"
        "for i in $(seq 1 2000); do ls -a | grep -q '\\.travok-' && break; sleep 0.005; done\n"
        "kill -TERM $pid; wait $pid; echo \"status $?\"";
    const ProcessResult r = run_process(dir, {"/bin/bash", "-c", script, TRAVOK_VECTOR_BIN});
    EXPECT_EQ(r.out, "status 143\n") << r.err;
    EXPECT_EQ(dir.read("out.gpkg"), "the old output");
    EXPECT_TRUE(left_behind(dir).empty());
}

}  // namespace
}  // namespace travok::test
