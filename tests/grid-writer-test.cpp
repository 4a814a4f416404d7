// Replacing files all together or not at all: what the grid tool writes its
// pairs and NTv2 files with. A failure at any step, an interrupt, or a name
// that is no regular file leaves every file as it was and no temporary file.

#include "system/grid_writer.hpp"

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

// Every temporary file is whole and synced, and the renames have not begun:
// an interrupt then still replaces nothing.
TEST(ReplaceFiles, AnInterruptAfterTheLastPieceReplacesNothing) {
    TempDir dir;
    dir.write("p.las", "old las");
    dir.write("p.los", "old los");
    const auto before = contents(dir);
    int synced = 0;
    ReplaceCalls calls;
    calls.sync_temp = [&synced](int fd) {
        ++synced;
        return ::fsync(fd) == 0 ? 0 : errno;
    };
    EXPECT_THROW(replace_files(new_pair(dir), [&synced] { return synced == 2; }, calls), WriteInterrupted);
    EXPECT_EQ(synced, 2);
    EXPECT_EQ(contents(dir), before);
}

// A temporary file whose sync fails may not be on the disk: it is an error,
// and no file is replaced, not even one whose sync worked.
TEST(ReplaceFiles, AFailedSyncOfATemporaryFileReplacesNothing) {
    for (const int failing : {1, 2}) {
        TempDir dir;
        dir.write("p.las", "old las");
        dir.write("p.los", "old los");
        const auto before = contents(dir);
        int synced = 0;
        ReplaceCalls calls;
        calls.sync_temp = [&synced, failing](int fd) {
            if (++synced == failing) return EIO;
            return ::fsync(fd) == 0 ? 0 : errno;
        };
        try {
            replace_files(new_pair(dir), {}, calls);
            ADD_FAILURE() << failing << ": no failure";
        } catch (const GridWriteError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "cannot write " + dir.file(failing == 1 ? "p.las" : "p.los") + ": Input/output error");
        }
        EXPECT_EQ(contents(dir), before) << failing;
    }
}

// The longitude file's name is given to a FIFO after the first check, while
// the latitude file goes in place: the FIFO is refused and left as it is, and
// the old latitude file comes back.
TEST(ReplaceFiles, ATargetThatBecomesAFifoBeforeItsRenameIsRefused) {
    TempDir dir;
    dir.write("p.las", "old las");
    dir.write("p.los", "old los");
    ReplaceCalls calls;
    calls.rename_new = [&dir](const std::string& from, const std::string& to) {
        const int err = ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
        if (to == dir.file("p.las")) {
            std::filesystem::remove(dir.file("p.los"));
            dir.fifo("p.los");
        }
        return err;
    };
    try {
        replace_files(new_pair(dir), {}, calls);
        ADD_FAILURE() << "no failure";
    } catch (const GridWriteError& e) {
        EXPECT_EQ(std::string(e.what()), "cannot write " + dir.file("p.los") + ": it is a FIFO, not a regular file");
    }
    EXPECT_EQ(contents(dir), (std::map<std::string, std::string>{{"p.las", "old las"}, {"p.los", "<other>"}}));
    EXPECT_TRUE(std::filesystem::is_fifo(dir.file("p.los")));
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

// A writer that heeds interrupts: one held off during the renames undoes them,
// so that no replacement is done that the tool could not report.
TEST(ReplaceFiles, AnInterruptHeldOffDuringTheRenamesUndoesThemForAWriterThatHeedsIt) {
    TempDir dir;
    dir.write("p.las", "old las");
    dir.write("p.los", "old los");
    const auto before = contents(dir);
    struct sigaction sa {}, old {};
    sa.sa_handler = count_interrupt;
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGINT, &sa, &old), 0);
    interrupts = 0;
    ReplaceCalls calls;
    calls.rename_new = [](const std::string& from, const std::string& to) {
        if (interrupts == 0) std::raise(SIGINT);
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    };
    EXPECT_THROW(replace_files(new_pair(dir), [] { return interrupts != 0; }, calls), WriteInterrupted);
    const int after = interrupts;
    sigaction(SIGINT, &old, nullptr);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(contents(dir), before);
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
