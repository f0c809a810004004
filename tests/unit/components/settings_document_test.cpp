/*
 * Checks how settings JSON becomes sections of text values, and how the cache keeps one document
 * together with the URL it came from. ParseSettingsDocument decides what counts as a document, and
 * the cache is expected to neither store nor serve text that is none. The cache tests set
 * XDG_STATE_HOME to a fresh folder before their first cache call, because the cache file's path is
 * derived from it.
 */
#include "components/vokutil/settings_document.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/temp_folder.h"

namespace vokutil {
namespace {

TEST(SettingsDocument, ReadsSectionsStatesAndTextValues) {
    const auto document = ParseSettingsDocument(R"({"version":3,"sections":{
        "a":{"values":{"k":"值","n":5,"b":true,"nul":null}},
        "b":{"state":1,"values":{"k":"v"}},
        "c":{"state":7},
        "d":{"state":"0"},
        "e":{"values":["x"]},
        "f":"not a section"}})");
    ASSERT_TRUE(document);
    ASSERT_EQ(document->size(), 5u);  // "f" is no section
    const SectionData& a = document->at(L"a");
    // A section without a state gets 0. The states 7 and "0" both become 1, so a doubtful section
    // stays in the map but is marked unusable.
    EXPECT_EQ(a.state, 0);
    EXPECT_EQ(a.values.size(), 1u);  // only strings are values
    EXPECT_EQ(a.values.at(L"k"), L"值");
    EXPECT_EQ(document->at(L"b").state, 1);
    EXPECT_EQ(document->at(L"b").values.at(L"k"), L"v");
    EXPECT_EQ(document->at(L"c").state, 1) << "an unknown state is not usable";
    EXPECT_EQ(document->at(L"d").state, 1) << "a state of another type is not usable";
    EXPECT_EQ(document->at(L"e").state, 1) << "values of another type";
}

TEST(SettingsDocument, RejectsWhatIsNoDocument) {
    for (const char* text : {"", "not json", "[]", "{}", R"({"sections":[]})", R"("sections")"}) {
        EXPECT_FALSE(ParseSettingsDocument(text)) << text;
    }
    // 3 << 20 is 3145728 characters in an otherwise well-formed document, so only its size can be
    // the reason for refusing it.
    EXPECT_FALSE(ParseSettingsDocument("{\"sections\":{\"a\":{\"values\":{\"k\":\"" +
                                       std::string(3 << 20, 'x') + "\"}}}}"))
        << "too large";
    // Nesting deeper than the reader's limit makes it throw; that is no document either.
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    EXPECT_FALSE(ParseSettingsDocument("{\"sections\":" + deep + "}")) << "too deep";
}

TEST(SettingsCache, KeepsTheLastDocumentForItsUrl) {
    vok_test::TempFolder state;
    setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    EXPECT_FALSE(ReadSettingsCache("http://a/"));
    // Text that does not parse is refused on writing, so it cannot replace a good cached document.
    EXPECT_FALSE(WriteSettingsCache("http://a/", "not json"));
    ASSERT_TRUE(WriteSettingsCache("http://a/", R"({"sections":{"s":{"values":{"k":"1"}}}})"));
    EXPECT_EQ(SettingsCachePath(), state / "VokDnsOpt/cloud/settings.json");

    const auto cached = ReadSettingsCache("http://a/");
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->at(L"s").values.at(L"k"), L"1");
    // The URL belongs to the cached entry: a document stored for one address is not served for
    // another.
    EXPECT_FALSE(ReadSettingsCache("http://b/"));

    ASSERT_TRUE(WriteSettingsCache("http://a/", R"({"sections":{"s":{"values":{"k":"2"}}}})"));
    EXPECT_EQ(ReadSettingsCache("http://a/")->at(L"s").values.at(L"k"), L"2");

    // Written by hand in the stored form, with the URL on the first line and the document after
    // it. The URL matches, so the miss can only come from the cut-off document.
    vok_test::WriteWholeFile(SettingsCachePath(), "http://a/\n{\"sections\":");
    EXPECT_FALSE(ReadSettingsCache("http://a/")) << "a damaged cache serves nothing";
    vok_test::WriteWholeFile(SettingsCachePath(),
                             "http://a/\n" + std::string(5000, '[') + std::string(5000, ']'));
    EXPECT_FALSE(ReadSettingsCache("http://a/")) << "nor one nested too deep";
    EXPECT_FALSE(ReadSettingsCache("http://a")) << "nor one of a URL that only begins alike";
}

TEST(SettingsCache, GivesBackTheDocumentAsFetched) {
    vok_test::TempFolder state;
    setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    // Invalid UTF-8 and an escaped character: the offline start must read what the
    // online one read.
    const std::string text =
        "{\"sections\":{\"s\":{\"values\":{\"k\":\"a\xff\xfe\xc3 b\\u00e9\"}}}}";
    const auto online = ParseSettingsDocument(text);
    ASSERT_TRUE(online);
    ASSERT_TRUE(WriteSettingsCache("http://a/", text));
    const auto offline = ReadSettingsCache("http://a/");
    ASSERT_TRUE(offline);
    // Values are compared as parsed and the file as raw bytes: the cache must store the text
    // unchanged and leave the invalid bytes to the parser both times.
    EXPECT_EQ(offline->at(L"s").values, online->at(L"s").values);
    EXPECT_EQ(vok_test::ReadWholeFile(SettingsCachePath()), "http://a/\n" + text);
    // A line break in the URL would end the first line early and push the remainder into the
    // document, so such a URL is refused.
    EXPECT_FALSE(WriteSettingsCache("http://a/\nx", text));
}

}  // namespace
}  // namespace vokutil
