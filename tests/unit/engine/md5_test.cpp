/*
 * Compares Md5Hex with known digests, and checks that a zero byte inside a std::string is hashed
 * as data rather than ending the text.
 */
#include "engine/md5.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(Md5, Rfc1321Vectors) {
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Md5Hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(Md5Hex(std::string("a\0b", 3)).size(), 32u);
    EXPECT_NE(Md5Hex(std::string("a\0b", 3)), Md5Hex("a"));
}

}  // namespace
}  // namespace engine
