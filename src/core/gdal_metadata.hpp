#pragma once
// The GDAL_METADATA tag of a TIFF image: XML of one GDALMetadata element
// holding Item elements, each with a name, an optional sample and role, and
// its text. Read by a parser of its own that takes exactly that and nothing
// more, so that a damaged tag is refused with words that say where.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace travok::core {

struct MetadataItem {
    std::string name;
    int sample = -1;  // -1: an item of the image, not of a sample
    std::string role;
    std::string text;  // with the five entities and character references replaced
};

// The items of the tag, in order; throws std::invalid_argument with words
// naming what is wrong and where (the character's place, from 1).
std::vector<MetadataItem> parse_gdal_metadata(std::string_view xml);

// The text of the first item of that name (any case) and sample.
std::optional<std::string> metadata_item(const std::vector<MetadataItem>& items, std::string_view name, int sample = -1);

}  // namespace travok::core
