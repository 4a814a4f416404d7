#if TRAVOK_HAVE_TIFF

#include "core/tiff_library.hpp"

#include <dlfcn.h>

#include <mutex>

namespace travok::core {

namespace {

struct Loaded {
    TiffLibrary functions;
    std::string why;  // empty once loaded
};

Loaded load() {
    Loaded l;
    // The library the build was made against, by the name it is installed under.
    void* handle = ::dlopen(TRAVOK_TIFF_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* e = ::dlerror();
        l.why = e ? e : TRAVOK_TIFF_SONAME " cannot be loaded";
        return l;
    }
    // Kept loaded for the process: grids read through it may be read again.
#define TRAVOK_TIFF_LOAD(name)                                                                  \
    if (l.why.empty()) {                                                                        \
        void* f = ::dlsym(handle, "TIFF" #name);                                                \
        if (f == nullptr) l.why = TRAVOK_TIFF_SONAME " has no TIFF" #name " (libtiff 4.5 or later is needed)"; \
        else l.functions.name = reinterpret_cast<decltype(l.functions.name)>(f);                \
    }
    TRAVOK_TIFF_FUNCTIONS(TRAVOK_TIFF_LOAD)
#undef TRAVOK_TIFF_LOAD
    return l;
}

}  // namespace

namespace {

std::once_flag once;
Loaded loaded;  // set once, under once

}  // namespace

const TiffLibrary* tiff_library(std::string& why) {
    std::call_once(once, [] { loaded = load(); });
    why = loaded.why;
    return loaded.why.empty() ? &loaded.functions : nullptr;
}

const TiffLibrary& loaded_tiff_library() { return loaded.functions; }

}  // namespace travok::core

#endif  // TRAVOK_HAVE_TIFF
