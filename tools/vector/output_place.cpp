#include "output_place.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <sys/file.h>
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

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A name that may be replaced: none yet, or a regular file that is no input
// (or, where folder_ok, a folder that is no input).
void check_target(const std::string& name, const std::vector<FileId>& inputs, bool new_is_folder, bool folder_ok) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
        if (errno == ENOENT) return;
        throw PlaceError(name + ": " + why(errno));
    }
    if (same_as_input(st, inputs)) throw PlaceError(name + ": the output is the input; nothing was written");
    if (S_ISDIR(st.st_mode) && folder_ok) return;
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

// The start of the staging folders' names of one output. Its dots become
// dashes: the layer library takes a folder named like "x.xlsx.y" for an
// archive of that name.
std::string staging_prefix(const std::string& file_name) {
    std::string p = "." + file_name;
    std::replace(p.begin() + 1, p.end(), '.', '-');
    return p + ".travok-";
}

// Removes the staging folders of earlier runs into this output whose run has
// ended: a running run holds a lock on its folder.
void remove_stale(const std::string& folder, const std::string& prefix) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix) || name.size() != prefix.size() + 6 || !it->is_directory(ec)) continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
        ::close(fd);
    }
}

// The sidecars of a Shapefile STEM.shp: files of the same stem that describe
// its contents, which a new Shapefile without them must not inherit.
constexpr const char* SHAPEFILE_SIDECARS[] = {"shx", "dbf", "prj", "cpg", "sbn", "sbx", "qix", "qpj", "fbn", "fbx",
                                              "ain", "aih", "atx", "ixs", "mxs", "shp.xml", "aux.xml", "shp.aux.xml",
                                              "dbf.aux.xml"};

bool is_shapefile(const fs::path& p) {
    const std::string ext = lower(p.extension().string());
    return ext == ".shp" || ext == ".dbf";
}

// A layer's files in a folder share the name before the first dot
// (roads.shp, roads.shp.xml, roads.qix).
std::string layer_stem(const fs::path& p) {
    const std::string n = p.filename().string();
    return n.substr(0, n.find('.'));
}

}  // namespace

std::vector<FileId> file_ids(const std::vector<std::string>& names) {
    std::vector<FileId> ids;
    for (const std::string& name : names) {
        struct stat st {};
        if (::stat(name.c_str(), &st) == 0) {
            ids.push_back({st.st_dev, st.st_ino});
            continue;
        }
        // A name inside an archive (/vsizip/roads.zip/roads.shp): the file
        // that holds it is the one read.
        std::string path = name;
        while (path.starts_with("/vsi") && path.find('/', 1) != std::string::npos) path.erase(0, path.find('/', 1) + 1);
        if (path == name) continue;
        if (path.starts_with("{") && path.find('}') != std::string::npos) path = path.substr(1, path.find('}') - 1);
        for (std::size_t end = path.size(); end != 0 && end != std::string::npos; end = path.rfind('/', end - 1)) {
            if (::stat(path.substr(0, end).c_str(), &st) == 0) {
                if (S_ISREG(st.st_mode)) ids.push_back({st.st_dev, st.st_ino});
                break;
            }
        }
    }
    return ids;
}

ArchiveName archive_of(const std::string& output) {
    constexpr std::string_view zip = "/vsizip/";
    if (!output.starts_with(zip)) return {output, ""};
    const std::string rest = output.substr(zip.size());
    const std::string low = lower(rest);
    for (std::size_t at = low.find(".zip"); at != std::string::npos; at = low.find(".zip", at + 1)) {
        const std::size_t end = at + 4;
        if (end == rest.size()) return {rest, "/"};
        if (rest[end] == '/') return {rest.substr(0, end), rest.substr(end)};
    }
    throw PlaceError(output + ": a /vsizip/ output names its .zip file: /vsizip/FILE.zip/NAME");
}

OutputPlace::OutputPlace(const std::string& output, const std::vector<FileId>& inputs) {
    const ArchiveName a = archive_of(output);
    output_ = a.file;
    inner_ = a.inner;
    check_target(output_, inputs, false, inner_.empty());
    struct stat st {};
    into_folder_ = inner_.empty() && ::stat(output_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    const fs::path out = fs::path(output_).lexically_normal();
    std::string name = out.filename().string();
    if (name.empty()) name = out.parent_path().filename().string();  // "folder/"
    const fs::path where = out.filename().empty() ? out.parent_path() : out;
    folder_ = where.has_parent_path() ? where.parent_path().string() : ".";
    beside_ = where.has_parent_path() ? folder_ + "/" : "";
    const std::string prefix = staging_prefix(name);
    remove_stale(folder_, prefix);
    std::string pattern = folder_ + "/" + prefix + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw PlaceError(folder_ + ": " + why(errno));
    staging_ = pattern;
    guard_.emplace(staging_);
    lock_fd_ = ::open(staging_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock_fd_ < 0 || ::flock(lock_fd_, LOCK_EX) != 0) throw PlaceError(staging_ + ": " + why(errno));
    staged_ = staging_ + "/" + name;
    if (!inner_.empty()) staged_ = "/vsizip/" + staged_ + (inner_ == "/" ? "" : inner_);
    if (into_folder_) folder_ = output_;
}

OutputPlace::~OutputPlace() {
    std::error_code ignored;
    if (!staging_.empty()) fs::remove_all(staging_, ignored);
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::string OutputPlace::shown(std::string text) const {
    const std::string from = staging_ + "/";
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + beside_.size()))
        text.replace(at, from.size(), beside_);
    return text;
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
    // An output folder that exists takes the dataset's files; otherwise the
    // dataset (a file, its sidecars, or a folder) goes beside the output.
    const fs::path contents = into_folder_ ? fs::path(staged_) : fs::path(staging_);
    const std::string stem = fs::path(output_).stem().string(), file = fs::path(output_).filename().string();
    std::vector<Step> steps;
    std::error_code listed;
    for (fs::directory_iterator it(contents, listed), end; !listed && it != end; it.increment(listed)) {
        const fs::directory_entry& e = *it;
        const std::string name = e.path().filename().string();
        // Nothing beside the output that its name does not give.
        if (!into_folder_ && name != file && !name.starts_with(stem + ".") && !name.starts_with(stem + "_failed."))
            throw PlaceError(folder_ + "/" + name + ": a file the output's name does not give; nothing was replaced");
        Step s;
        s.from = e.path();
        s.target = folder_ + "/" + name;
        check_target(s.target, inputs, e.is_directory(), false);
        if (e.is_directory()) {
            for (const fs::directory_entry& inner : fs::recursive_directory_iterator(e.path()))
                if (inner.is_regular_file()) sync_file(inner.path());
        }
        sync_file(e.path());
        steps.push_back(std::move(s));
    }
    if (listed) throw PlaceError(contents.string() + ": " + listed.message());
    // A second name for each old file, so that a failed rename puts every one back.
    for (Step& s : steps) {
        s.backup = staging_ + "/.old-" + s.from.filename().string();
        s.backed_up = ::link(s.target.c_str(), s.backup.c_str()) == 0;
    }

    if (!begin_placing()) throw PlaceError("ended by a signal; nothing was replaced");
    sigset_t held, before;
    sigemptyset(&held);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, sig);
    pthread_sigmask(SIG_BLOCK, &held, &before);
    for (Step& s : steps) {
        if (::rename(s.from.c_str(), s.target.c_str()) == 0) {
            s.placed = true;
            continue;
        }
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
    std::vector<std::string> gone;
    // An output folder holds the user's other layers too: of the old
    // dataset only the files of the layers written go with it.
    for (const std::string& old : stale)
        if (!into_folder_ || std::any_of(steps.begin(), steps.end(), [&](const Step& s) {
                return lower(layer_stem(fs::path(old))) == lower(layer_stem(fs::path(s.target)));
            }))
            gone.push_back(old);
    // What describes an old file the new one replaced: a Shapefile's sidecars, any file's .aux.xml.
    for (const Step& s : steps) {
        const fs::path t(s.target);
        gone.push_back(s.target + ".aux.xml");
        if (!is_shapefile(t)) continue;
        std::error_code ec;
        for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string n = lower(it->path().filename().string());
            for (const char* ext : SHAPEFILE_SIDECARS)
                if (n == lower(t.stem().string()) + "." + ext) gone.push_back(it->path().string());
        }
    }
    for (const std::string& old : gone) {
        const bool replaced = std::any_of(placed.begin(), placed.end(), [&](const std::string& p) {
            std::error_code ec;
            return fs::equivalent(p, old, ec);
        });
        // Only a file beside the output: an old dataset may name files elsewhere.
        std::error_code ec;
        const fs::path parent = fs::path(old).has_parent_path() ? fs::path(old).parent_path() : fs::path(".");
        struct stat st {};
        if (!replaced && fs::equivalent(parent, folder_, ec) && ::lstat(old.c_str(), &st) == 0 &&
            S_ISREG(st.st_mode) && !same_as_input(st, inputs))
            (void)::unlink(old.c_str());
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
    return placed;
}

}  // namespace travok::vector
