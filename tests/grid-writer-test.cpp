// Replacing files all together or not at all: what the grid tool writes its
// pairs and NTv2 files with. A failure at any step, an interrupt, or a name
// that is no regular file leaves every file as it was and no temporary file.

#include "grid/grid_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/temp_dir.hpp"

namespace travok {
namespace {

using test::TempDir;
using Bytes = std::vector<unsigned char>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Every name in the folder with what it holds ("<kind>" for what is no regular file).
std::map<std::string, std::string> contents(const TempDir& dir) {
    std::map<std::string, std::string> m;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        m[name] = e.is_symlink() ? "<link>" : e.is_regular_file() ? dir.read(name) : "<other>";
    }
    return m;
}

std::vector<FileBytes> new_pair(const TempDir& dir) {
    return {{dir.file("p.las"), bytes_of("new las")}, {dir.file("p.los"), bytes_of("new los")}};
}

TEST(ReplaceFiles, ReplacesEveryFileAndLeavesNothingElse) {
    TempDir dir;
    dir.write("p.las", "old las");
    dir.symlink("p.los", "elsewhere");  // a dangling link is a name like any other
    replace_files(new_pair(dir));
    EXPECT_EQ(contents(dir), (std::map<std::string, std::string>{{"p.las", "new las"}, {"p.los", "new los"}}));
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("p.las").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0044, 0u);  // created as any file is, not as a private temporary
}

// The second rename fails: the first file goes back, whether the old files
// were kept by a second link or, where links fail, moved aside; whether there
// were old files or not.
TEST(ReplaceFiles, AFailedRenamePutsBackEveryFileRenamedBeforeIt) {
    struct Case {
        const char* what;
        std::vector<std::string> old_files;
        bool links_fail;
    };
    const Case cases[] = {
        {"an old pair", {"p.las", "p.los"}, false},
        {"an old pair, no links", {"p.las", "p.los"}, true},
        {"only an old latitude file", {"p.las"}, false},
        {"no old files", {}, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const std::string& f : c.old_files) dir.write(f, "old " + f);
        const auto before = contents(dir);
        int renames = 0;
        ReplaceCalls calls;
        calls.rename_new = [&renames](const std::string& from, const std::string& to) {
            if (++renames == 2) return EIO;
            return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
        };
        if (c.links_fail) calls.link_old = [](const std::string&, const std::string&) { return EPERM; };
        try {
            replace_files(new_pair(dir), {}, calls);
            ADD_FAILURE() << c.what << ": no failure";
        } catch (const GridWriteError& e) {
            EXPECT_EQ(std::string(e.what()), "cannot write " + dir.file("p.los") + ": Input/output error") << c.what;
        }
        EXPECT_EQ(renames, 2) << c.what;
        EXPECT_EQ(contents(dir), before) << c.what;
    }
}

TEST(ReplaceFiles, AnInterruptWhileWritingTakesTheTemporaryFilesAway) {
    for (int heeded_at = 1; heeded_at <= 3; ++heeded_at) {
        TempDir dir;
        dir.write("p.las", "old las");
        std::vector<FileBytes> files = new_pair(dir);
        files[0].bytes.resize(3 << 20, 'x');  // written in several pieces
        int asked = 0;
        EXPECT_THROW(replace_files(files, [&] { return ++asked >= heeded_at; }), WriteInterrupted) << heeded_at;
        EXPECT_EQ(contents(dir), (std::map<std::string, std::string>{{"p.las", "old las"}})) << heeded_at;
    }
}

volatile std::sig_atomic_t interrupts = 0;
extern "C" void count_interrupt(int) { interrupts = interrupts + 1; }

// An interrupt that comes while the files go in place waits until all are:
// there is never a new latitude file beside an old longitude file.
TEST(ReplaceFiles, InterruptsAreHeldOffFromTheFirstRenameToTheLast) {
    TempDir dir;
    dir.write("p.las", "old las");
    dir.write("p.los", "old los");
    struct sigaction sa {}, before {};
    sa.sa_handler = count_interrupt;
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGINT, &sa, &before), 0);
    interrupts = 0;
    std::vector<int> seen;
    ReplaceCalls calls;
    calls.rename_new = [&seen](const std::string& from, const std::string& to) {
        if (seen.empty()) std::raise(SIGINT);
        seen.push_back(static_cast<int>(interrupts));
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    };
    replace_files(new_pair(dir), {}, calls);
    const int after = interrupts;
    sigaction(SIGINT, &before, nullptr);
    EXPECT_EQ(seen, (std::vector<int>{0, 0}));
    EXPECT_EQ(after, 1);
    EXPECT_EQ(dir.read("p.los"), "new los");
}

// A name taken by what is no regular file is refused before anything is
// written, and left as it is.
TEST(ReplaceFiles, NamesOfOtherKindsAreRefusedAndLeftAlone) {
    const auto refused = [](const TempDir& dir, const std::string& kind) {
        dir.write("p.las", "old las");
        const auto before = contents(dir);
        try {
            replace_files(new_pair(dir));
            ADD_FAILURE() << kind << ": no failure";
        } catch (const GridWriteError& e) {
            EXPECT_EQ(std::string(e.what()), "cannot write " + dir.file("p.los") + ": it is a " + kind +
                                                 ", not a regular file");
        }
        EXPECT_EQ(contents(dir), before) << kind;
    };
    {
        TempDir dir;
        ASSERT_EQ(::mkdir(dir.file("p.los").c_str(), 0755), 0);
        refused(dir, "folder");
    }
    {
        TempDir dir;
        dir.fifo("p.los");
        refused(dir, "FIFO");
        EXPECT_TRUE(std::filesystem::is_fifo(dir.file("p.los")));
    }
    {
        TempDir dir;
        dir.fifo("fifo");
        dir.symlink("p.los", "fifo");
        refused(dir, "FIFO");
    }
    {
        TempDir dir;
        dir.socket("p.los");
        refused(dir, "socket");
    }
    TempDir dir;
    if (!dir.device("p.los")) GTEST_SKIP() << "making a device node needs privileges this test does not have";
    refused(dir, "device");
    EXPECT_TRUE(std::filesystem::is_character_file(dir.file("p.los")));
}

}  // namespace
}  // namespace travok
