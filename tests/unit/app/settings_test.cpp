#include "app/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

std::string WriteFile(const std::string& name, const std::string& text) {
    const auto path = std::filesystem::temp_directory_path() / name;
    std::ofstream(path) << text;
    return path.string();
}

TEST(Settings, DefaultsWithoutLabFile) {
    unsetenv("VOKDNSOPT_LAB");
    const auto& s = app::Settings();
    EXPECT_EQ(s.vokResolverFirst, "9.9.9.9");
    EXPECT_EQ(s.vokResolverSecond, "149.112.112.112");
    EXPECT_EQ(s.testSiteHosts[0], "www.taobao.com");
    EXPECT_EQ(s.testSiteHosts[5], "www.baidu.com");
    EXPECT_TRUE(s.locationUrl.empty());
    EXPECT_EQ(s.dnsPort, 53);
    EXPECT_EQ(s.webPort, 80);
}

TEST(Settings, LabFileFromEnvironmentReplacesValues) {
    const auto path = WriteFile("vok_lab_ok.conf",
                                "# lab\nvok_first = 127.0.0.9\nsite6=six.test\n"
                                "dns_port = 5353 # comment\nweb_port=8080\n");
    setenv("VOKDNSOPT_LAB", path.c_str(), 1);
    const auto& s = app::Settings();
    EXPECT_EQ(s.vokResolverFirst, "127.0.0.9");
    EXPECT_EQ(s.vokResolverSecond, "149.112.112.112");
    EXPECT_EQ(s.testSiteHosts[5], "six.test");
    EXPECT_EQ(s.dnsPort, 5353);
    EXPECT_EQ(s.webPort, 8080);
}

TEST(Settings, MalformedLabFileChangesNothing) {
    const char* bad[] = {"dns_port = 70000\n", "dns_port = 0\n", "no equals sign\n",
                         "vok_first = 1.1.1.1\nunknown_key = 1\n"};
    for (const char* text : bad) {
        app::ProgramSettings s;
        EXPECT_FALSE(app::ApplyLabFile(WriteFile("vok_lab_bad.conf", text), &s)) << text;
        EXPECT_EQ(s.vokResolverFirst, "9.9.9.9") << text;
        EXPECT_EQ(s.dnsPort, 53) << text;
    }
    app::ProgramSettings s;
    EXPECT_FALSE(app::ApplyLabFile("/nonexistent/lab.conf", &s));
}

}  // namespace
