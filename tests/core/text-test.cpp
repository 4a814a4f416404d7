// Fixed-length texts and the short copies that fill them.

#include "common/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace travok {
namespace {

// Every length a record piece can have, on both sides of each move size: the
// copy holds exactly the source's characters and touches nothing around them.
TEST(CopyChars, EveryLengthCopiesExactlyItsCharacters) {
    std::string src(200, ' ');
    for (std::size_t k = 0; k < src.size(); ++k) src[k] = static_cast<char>('!' + k % 90);
    for (std::size_t n = 0; n <= 150; ++n) {
        std::string dst(n + 20, '#');
        copy_chars(dst.data() + 10, src.data() + 3, n);
        ASSERT_EQ(dst, std::string(10, '#') + src.substr(3, n) + std::string(10, '#')) << n;
    }
}

TEST(Text, AssignPadsOrCutsToItsLength) {
    Text<8> t;
    t.assign("abc");
    EXPECT_EQ(t.view(), "abc     ");
    t.assign("abcdefghij");
    EXPECT_EQ(t.view(), "abcdefgh");
    t.assign("");
    EXPECT_EQ(t.view(), "        ");
}

}  // namespace
}  // namespace travok
