/*
 * Keeps one scratch folder for the whole process and fills, reads back and empties it between
 * inputs. The first call of scratch() makes the folder and opens a descriptor on it; both last
 * until the static object is destroyed. A failed write ends in broken(), which aborts, so no
 * target goes on with half an input.
 */
#include "scratch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace travok::fuzz {

Scratch::Scratch() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp overwrites the six X in place, so the name needs a writable string. An empty TMPDIR
    // counts as unset.
    std::string templ = std::string(base && *base ? base : "/tmp") + "/travok-fuzz-XXXXXX";
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
    fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("cannot open the scratch folder");
}

Scratch::~Scratch() {
    if (fd_ >= 0) ::close(fd_);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void Scratch::write(std::string_view name, std::string_view contents) const {
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!out) broken("cannot write a scratch file");
}

// A file that cannot be opened reads as empty text, with no error.
std::string Scratch::read(std::string_view name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Scratch::clear(std::initializer_list<std::string_view> keep) const {
    std::error_code ec;
    // Collected first, removed after the walk: whether a directory iterator sees changes made
    // during it is unspecified.
    std::vector<std::filesystem::path> doomed;
    for (const auto& entry : std::filesystem::directory_iterator(path_, ec)) {
        const std::string name = entry.path().filename().string();
        if (std::find(keep.begin(), keep.end(), name) == keep.end()) doomed.push_back(entry.path());
    }
    for (const auto& p : doomed) std::filesystem::remove_all(p, ec);
}

Scratch& scratch() {
    static Scratch s;
    return s;
}

void show(std::string_view screen, int status) {
    static const bool wanted = std::getenv("TRAVOK_FUZZ_SHOW") != nullptr;
    if (!wanted) return;
    std::fprintf(stderr, "%.*s\n-- status %d\n", static_cast<int>(screen.size()), screen.data(), status);
}

void broken(const char* what) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

}  // namespace travok::fuzz
