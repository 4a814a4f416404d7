// The one rule for what a grid's name says it is, as every part of the
// program asks it.

#include <gtest/gtest.h>

#include <string_view>

#include "core/grid_name.hpp"

namespace travok::core {
namespace {

TEST(GridName, AFileOfSubgridsByItsEndingInAnyCaseAPairByItsBaseOrEitherFile) {
    struct Case {
        std::string_view name;
        bool ntv2, geotiff;
        std::string_view base;  // the pair it means, when it names no file of subgrids
    };
    const Case cases[] = {
        {"conus.gsb", true, false, {}},
        {"grids/ntv20.GSB", true, false, {}},
        {"mixed.GsB", true, false, {}},
        {"made.tif", false, true, {}},
        {"made.TIFF", false, true, {}},
        {"made.Tiff", false, true, {}},
        {"conus", false, false, "conus"},
        {"conus.las", false, false, "conus"},
        {"data/conus.los", false, false, "data/conus"},
        // A pair's files end in lower case: another case is a base name of its own.
        {"conus.LAS", false, false, "conus.LAS"},
        {".gsb", true, false, {}},
        {"gsb", false, false, "gsb"},
        {"conus.gsb.las", false, false, "conus.gsb"},
        {"tif", false, false, "tif"},
        {"", false, false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names_ntv2(c.name), c.ntv2) << c.name;
        EXPECT_EQ(names_geotiff(c.name), c.geotiff) << c.name;
        EXPECT_EQ(names_grid_file(c.name), c.ntv2 || c.geotiff) << c.name;
        if (!c.ntv2 && !c.geotiff) {
            EXPECT_EQ(pair_base(c.name), c.base) << c.name;
        }
    }
}

}  // namespace
}  // namespace travok::core
