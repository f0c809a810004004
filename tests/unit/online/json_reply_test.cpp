/*
 * Pins down how server replies are parsed and how loosely typed members become text or integers. A
 * body first has to parse to an object; the conversions then return an optional, in which no value
 * means the wrong type or range. The errno check builds on the same rules.
 */
#include "online/json_reply.h"

#include <gtest/gtest.h>

namespace online {
namespace {

// Wraps the value in an object, because a bare value is not accepted as a reply.
Json::Value Member(const std::string& json) {
    const auto root = ParseJsonReply("{\"v\":" + json + "}");
    return root ? (*root)["v"] : Json::Value("parse failed");
}

TEST(JsonReply, OnlyAnObjectRootIsAReply) {
    // The length 16 in the third row counts 7 characters of JSON, the zero byte, 7 of garbage and
    // the literal's own terminator. Without it the string would end at the first zero.
    struct Row {
        std::string body;
        bool parsed;
    } rows[] = {
        {"{}", true},
        {"{\"errno\":0}", true},
        {std::string("{\"a\":1}\0garbage", 16), true},  // read up to the first zero byte
        {"", false},
        {"<html>", false},
        {"{\"a\":", false},
        {"\"text\"", false},
        {"17", false},
        {"true", false},
        {"[1,2]", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ParseJsonReply(row.body).has_value(), row.parsed) << row.body;
    }
}

TEST(JsonReply, TextConversion) {
    EXPECT_EQ(JsonText(Member("\"1.2.3.4\"")), "1.2.3.4");
    EXPECT_EQ(JsonText(Member("null")), "");
    EXPECT_EQ(JsonText(Member("true")), "true");
    EXPECT_EQ(JsonText(Member("false")), "false");
    // These give no value at all, unlike null, which gives an empty text.
    for (const char* wrong : {"1", "-2", "1.5", "[]", "{}"}) {
        EXPECT_FALSE(JsonText(Member(wrong))) << wrong;
    }
}

TEST(JsonReply, IntegerConversion) {
    struct Row {
        const char* json;
        std::optional<int32_t> value;
    } rows[] = {
        {"0", 0},
        {"-7", -7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},  // an unsigned value above the signed range
        {"-2147483649", std::nullopt},
        {"3.9", 3},  // truncated
        {"-3.9", -3},
        {"1e12", std::nullopt},
        {"true", 1},
        {"false", 0},
        {"null", 0},
        {"\"0\"", std::nullopt},
        {"[]", std::nullopt},
        {"{}", std::nullopt},
    };
    for (const Row& row : rows) {
        // Fractions are cut towards zero, so -3.9 gives -3. Numbers outside the 32-bit signed
        // range give no value instead of wrapping, and a number in quotes is not converted.
        EXPECT_EQ(JsonInteger(Member(row.json)), row.value) << row.json;
    }
}

TEST(JsonReply, ErrnoMissingCountsAsZero) {
    EXPECT_TRUE(ReplyErrnoIsZero(*ParseJsonReply("{}")));
    // 0.5 is cut to 0 and passes, while the text "0" below has no integer value and fails.
    EXPECT_TRUE(ReplyErrnoIsZero(*ParseJsonReply("{\"errno\":0.5}")));
    EXPECT_FALSE(ReplyErrnoIsZero(*ParseJsonReply("{\"errno\":1}")));
    EXPECT_FALSE(ReplyErrnoIsZero(*ParseJsonReply("{\"errno\":\"0\"}")));
}

}  // namespace
}  // namespace online
