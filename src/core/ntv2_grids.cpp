#include "core/grid.hpp"
#include "travok/travok.hpp"

namespace travok::core {

std::vector<Grid> read_ntv2_grids(std::string_view) { throw travok::Error("NTv2 files cannot be read yet", 0); }

}  // namespace travok::core
