/*
 * Builds an output out of sight and then moves it into place. The constructor checks the output
 * name and makes a hidden staging folder beside it, the caller writes under the staged names, and
 * commit renames what it finds there to the final names. Staging inside the output's own folder
 * keeps both on one file system, which rename and hard links need. The destructor removes the
 * staging folder with whatever was not moved out.
 */
#include "output_place.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace travok::vector {

namespace fs = std::filesystem;

namespace {

std::string why(int err) { return std::strerror(err); }

bool same_as_input(const struct stat& st, const std::vector<FileId>& inputs) {
    return std::find(inputs.begin(), inputs.end(), FileId{st.st_dev, st.st_ino}) != inputs.end();
}

// A name that may be replaced: none yet, or a regular file that is no input.
void check_target(const std::string& name, const std::vector<FileId>& inputs, bool new_is_folder) {
    struct stat st {};
    // stat follows symbolic links, so a name is judged by the file it leads to, and a link that
    // leads nowhere counts as no file yet.
    if (::stat(name.c_str(), &st) != 0) {
        if (errno == ENOENT) return;
        throw PlaceError(name + ": " + why(errno));
    }
    if (same_as_input(st, inputs)) throw PlaceError(name + ": the output is the input; nothing was written");
    if (S_ISDIR(st.st_mode) && new_is_folder)
        throw PlaceError(name + ": the output exists and is a folder; remove it first");
    if (!S_ISREG(st.st_mode)) throw PlaceError(name + ": the output exists and is not a regular file");
}

void sync_file(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw PlaceError(p.string() + ": " + why(errno));
    const int rc = ::fsync(fd);
    // Kept before close, which may change errno.
    const int err = errno;
    ::close(fd);
    // A folder may refuse fsync on some file systems; a file may not.
    if (rc != 0 && !fs::is_directory(p)) throw PlaceError(p.string() + ": " + why(err));
}

}  // namespace

std::vector<FileId> file_ids(const std::vector<std::string>& names) {
    std::vector<FileId> ids;
    for (const std::string& name : names) {
        struct stat st {};
        // Names that cannot be looked up are left out, so the result can be shorter than names.
        if (::stat(name.c_str(), &st) == 0) ids.push_back({st.st_dev, st.st_ino});
    }
    return ids;
}

OutputPlace::OutputPlace(const std::string& output, const std::vector<FileId>& inputs) : output_(output) {
    check_target(output, inputs, false);
    const fs::path out(output);
    folder_ = out.has_parent_path() ? out.parent_path().string() : ".";
    // For out/roads.shp this is out/.roads.shp.travok-XXXXXX; mkdtemp writes the real ending over
    // the six X in the string itself.
    std::string pattern = folder_ + "/." + out.filename().string() + ".travok-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw PlaceError(folder_ + ": " + why(errno));
    staging_ = pattern;
    staged_ = staging_ + "/" + out.filename().string();
}

OutputPlace::~OutputPlace() {
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    if (!staging_.empty()) fs::remove_all(staging_, ignored);
}

std::string OutputPlace::staged_sibling(const std::string& suffix) const {
    return staging_ + "/" + fs::path(sibling(suffix)).filename().string();
}

std::string OutputPlace::sibling(const std::string& suffix) const {
    // roads.shp with the suffix _a becomes roads_a.shp in the same folder.
    fs::path out(output_);
    return out.replace_filename(out.stem().string() + suffix + out.extension().string()).string();
}

std::vector<std::string> OutputPlace::commit(const std::vector<FileId>& inputs,
                                             const std::vector<std::string>& stale) {
    struct Step {
        fs::path from;
        std::string target, backup;
        bool backed_up = false, placed = false;
    };
    std::vector<Step> steps;
    // Checks and syncs are finished for the whole staging folder before the first rename, so a
    // failure here leaves the outputs as they were. The backups go into the same folder after this
    // loop and so are not taken for outputs.
    for (const fs::directory_entry& e : fs::directory_iterator(staging_)) {
        Step s;
        s.from = e.path();
        s.target = folder_ + "/" + e.path().filename().string();
        // Checked again because the output may have appeared since the constructor ran, and staged
        // siblings were not checked there.
        check_target(s.target, inputs, e.is_directory());
        if (e.is_directory()) {
            for (const fs::directory_entry& inner : fs::recursive_directory_iterator(e.path()))
                if (inner.is_regular_file()) sync_file(inner.path());
        }
        sync_file(e.path());
        steps.push_back(std::move(s));
    }
    // A second name for each old file, so that a failed rename puts every one back.
    for (Step& s : steps) {
        s.backup = staging_ + "/.old-" + s.from.filename().string();
        s.backed_up = ::link(s.target.c_str(), s.backup.c_str()) == 0;
    }

    sigset_t held, before;
    sigemptyset(&held);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, sig);
    // Blocked signals stay pending until the earlier mask returns, so none of the three stops this
    // thread between two renames.
    pthread_sigmask(SIG_BLOCK, &held, &before);
    for (Step& s : steps) {
        if (::rename(s.from.c_str(), s.target.c_str()) == 0) {
            s.placed = true;
            continue;
        }
        // Saved because the renames and unlinks of the undoing can change errno.
        const int err = errno;
        for (Step& done : steps) {
            if (!done.placed) continue;
            if (done.backed_up)
                (void)::rename(done.backup.c_str(), done.target.c_str());
            else
                (void)::unlink(done.target.c_str());
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        throw PlaceError(s.target + ": " + why(err) + "; nothing was replaced");
    }
    std::vector<std::string> placed;
    for (const Step& s : steps) placed.push_back(s.target);
    for (const std::string& old : stale) {
        // Compared by file identity, so that ./roads.shp and roads.shp count as one and a file
        // just placed is not deleted under its old name.
        const bool replaced = std::any_of(placed.begin(), placed.end(), [&](const std::string& p) {
            std::error_code ec;
            return fs::equivalent(p, old, ec);
        });
        // Only a file beside the output: an old dataset may name files elsewhere.
        std::error_code ec;
        const fs::path parent = fs::path(old).has_parent_path() ? fs::path(old).parent_path() : fs::path(".");
        struct stat st {};
        // lstat looks at the name itself: a symbolic link is not a regular file and stays.
        if (!replaced && fs::equivalent(parent, folder_, ec) && ::lstat(old.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            (void)::unlink(old.c_str());
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // Syncing the folder helps the new names last through a crash. A failure is ignored, since the
    // files are already in place.
    if (const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
    return placed;
}

}  // namespace travok::vector
