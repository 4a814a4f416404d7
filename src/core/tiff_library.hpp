#pragma once
// libtiff, loaded when a GeoTIFF grid is first read rather than with every
// program that holds the core: the library and the dozen it brings with it
// cost each run about a millisecond of start-up, and most runs read no
// GeoTIFF grid. Its types and tags are those of its own header.

#include <tiffio.h>

#include <string>

namespace travok::core {

// The functions the core calls, by their names without "TIFF".
#define TRAVOK_TIFF_FUNCTIONS(X)                                                                              \
    X(ClientOpenExt) X(Close) X(ComputeStrip) X(ComputeTile) X(GetField) X(GetFieldDefaulted)                 \
    X(GetStrileByteCountWithErr) X(GetStrileOffsetWithErr) X(IsBigEndian) X(IsBigTIFF) X(IsCODECConfigured)  \
    X(IsTiled) X(MergeFieldInfo) X(NumberOfStrips) X(NumberOfTiles) X(OpenOptionsAlloc) X(OpenOptionsFree)    \
    X(OpenOptionsSetErrorHandlerExtR) X(OpenOptionsSetMaxSingleMemAlloc) X(OpenOptionsSetWarningHandlerExtR) \
    X(ReadDirectory) X(ReadEncodedStrip) X(ReadEncodedTile) X(SetTagExtender) X(StripSize) X(TileSize)

struct TiffLibrary {
#define TRAVOK_TIFF_MEMBER(name) decltype(&TIFF##name) name = nullptr;
    TRAVOK_TIFF_FUNCTIONS(TRAVOK_TIFF_MEMBER)
#undef TRAVOK_TIFF_MEMBER
};

// The library, loaded once for the process (any thread may ask); nullptr
// where it cannot be, with why in the words of the system.
const TiffLibrary* tiff_library(std::string& why);
// The library that tiff_library gave this thread.
const TiffLibrary& loaded_tiff_library();

}  // namespace travok::core
