// What travok-vector does to files: never the input replaced, an existing
// output replaced only by a whole new one, nothing of its own left behind.

#include <gtest/gtest.h>

#include <filesystem>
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
    const std::vector<std::vector<std::string>> same{
        {"in.gpkg", "in.gpkg"}, {"in.gpkg", "./sub/../in.gpkg"}, {"in.gpkg", "link.gpkg"},
        {"link.gpkg", "in.gpkg"}, {"in.shp", "in.shp"},
        // A file of the input dataset other than the one named.
        {"in.shp", "in.dbf"},
        // The areas are files the run reads too.
        {"in.gpkg", "grid.las"},
    };
    for (const auto& names : same) {
        const ProcessResult r = run_vector(dir, {"-g", GRID, "-f", "GPKG", names[0], names[1]});
        EXPECT_EQ(r.status, 1) << names[1] << ": " << r.err;
        EXPECT_NE(r.err.find("the output is the input"), std::string::npos) << r.err;
    }
    EXPECT_EQ(dir.read("in.shp"), shp);
    EXPECT_EQ(dir.read("in.dbf"), dbf);
    EXPECT_EQ(dir.read("in.gpkg"), gpkg);
    EXPECT_TRUE(left_behind(dir).empty());
}

TEST_F(VectorSafety, AnExistingOutputIsReplacedOnlyByAWholeOne) {
    ASSERT_EQ(run_vector(dir, {"-q", "-g", GRID, "in.shp", "out.shp"}).status, 0);
    // A spatial index of the old output describes none of the new one: it goes with it.
    dir.write("out.qix", "an index of the old output");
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
        EXPECT_TRUE(dir.exists("out.qix"));
        EXPECT_TRUE(left_behind(dir).empty());
    }

    write_layers(dir.file("five.shp"), "ESRI Shapefile", {{"five", points(5)}});
    const ProcessResult r = run_vector(dir, {"-q", "-g", GRID, "five.shp", "out.shp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_layers(dir.file("out.shp"))[0].features.size(), 5u);
    EXPECT_FALSE(dir.exists("out.qix"));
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

// A write that fails (here: the file-size limit) is status 1, and the old output stays.
TEST_F(VectorSafety, AFailedWriteIsStatus1AndTheOldOutputStays) {
    dir.write("out.gpkg", "the old output");
    write_layers(dir.file("big.gpkg"), "GPKG", {{"pts", points(20000)}});
    const std::string script = "trap '' XFSZ; ulimit -f 200; exec \"$0\" -q -g grid big.gpkg out.gpkg";
    const ProcessResult r = run_process(dir, {"/bin/bash", "-c", script, TRAVOK_VECTOR_BIN});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(dir.read("out.gpkg"), "the old output");
    EXPECT_TRUE(left_behind(dir).empty());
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
