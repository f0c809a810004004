/*
 * Checks the program's settings from both ends: the compiled-in defaults, and the lab file whose
 * path is in VOKDNSOPT_LAB. Tests of accepted values go through the environment and Settings(),
 * while rejected files are mostly given straight to ReadLabFile with a fresh ProgramSettings, so
 * that the error text and the untouched defaults can both be examined. The death tests cover the
 * remaining path, where a rejected file ends the process. The environment has to be prepared
 * before the settings are asked for.
 */
#include "app/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// A lab file of this process alone (other test runs on the machine write their own),
// removed again at the end.
class LabFile {
public:
    LabFile(const std::string& name, const std::string& text)
        : path_(std::filesystem::temp_directory_path() /
                (name + "." + std::to_string(getpid()))) {
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before a test passes the path on.
        std::ofstream(path_) << text;
    }
    ~LabFile() {
        // With an error code, remove does not throw for a file that cannot be removed, which
        // matters inside a destructor.
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    LabFile(const LabFile&) = delete;
    LabFile& operator=(const LabFile&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

TEST(Settings, DefaultsWithoutLabFile) {
    // A value inherited from the shell that runs the tests would otherwise replace the defaults
    // expected here.
    unsetenv("VOKDNSOPT_LAB");
    const auto& s = app::Settings();
    EXPECT_EQ(s.vokResolverFirst, "9.9.9.9");
    EXPECT_EQ(s.vokResolverSecond, "149.112.112.112");
    EXPECT_EQ(s.testSiteHosts[0], "www.taobao.com");
    EXPECT_EQ(s.testSiteHosts[5], "www.baidu.com");
    EXPECT_TRUE(s.locationUrl.empty());
    EXPECT_EQ(s.dnsPort, 53);
    EXPECT_EQ(s.webPort, 80);
    EXPECT_EQ(s.noNetworkPauseMs, 1000u);
    EXPECT_EQ(s.locationPauseMs, 2500u);
}

TEST(Settings, LabFileFromEnvironmentReplacesValues) {
    const LabFile file("vok_lab_ok.conf",
                       "# lab\nvok_first = 127.0.0.9\nsite6=six.test\n"
                       "dns_port = 5353 # comment\nweb_port=8080\n"
                       "location_pause_ms = 20\nno_network_pause_ms = 0\n");
    setenv("VOKDNSOPT_LAB", file.Path().c_str(), 1);
    const auto& s = app::Settings();
    EXPECT_EQ(s.vokResolverFirst, "127.0.0.9");
    // The file has no line for the second resolver, so its default must survive beside the
    // replaced first one.
    EXPECT_EQ(s.vokResolverSecond, "149.112.112.112");
    EXPECT_EQ(s.testSiteHosts[5], "six.test");
    EXPECT_EQ(s.dnsPort, 5353);
    EXPECT_EQ(s.webPort, 8080);
    EXPECT_EQ(s.locationPauseMs, 20u);
    EXPECT_EQ(s.noNetworkPauseMs, 0u);
}

TEST(Settings, MalformedLabFileChangesNothing) {
    // Ports are tried on both sides of the range 1 to 65535. The last text starts with a valid
    // line, so it shows that a later error also keeps the earlier value from being applied:
    // vokResolverFirst must still be 9.9.9.9.
    const char* bad[] = {"dns_port = 70000\n", "dns_port = 0\n", "no equals sign\n",
                         "location_pause_ms = -5\n", "no_network_pause_ms = 600000\n",
                         "vok_first = 1.1.1.1\nunknown_key = 1\n"};
    for (const char* text : bad) {
        app::ProgramSettings s;
        const LabFile file("vok_lab_bad.conf", text);
        EXPECT_FALSE(app::ReadLabFile(file.Path(), &s).ok) << text;
        EXPECT_EQ(s.vokResolverFirst, "9.9.9.9") << text;
        EXPECT_EQ(s.dnsPort, 53) << text;
    }
    app::ProgramSettings s;
    EXPECT_FALSE(app::ReadLabFile("/nonexistent/lab.conf", &s).ok);
}

TEST(Settings, RejectionNamesTheFileAndTheLine) {
    struct Row {
        const char* text;
        const char* error;  // after "<path>:"
    };
    // Comments and blank lines count towards the line number: in the first row the faulty text
    // follows a comment, a blank line and a valid setting, hence 4.
    const Row rows[] = {
        {"# lab\n\nvok_first = 1.1.1.1\nno equals sign\n", "4: no \"key = value\""},
        {"dns_port = 5353\nweb_port = 70000\n", "2: \"70000\" is no port (1 to 65535)"},
        {"site7 = x.test\n", "1: unknown key \"site7\""},
    };
    for (const Row& row : rows) {
        app::ProgramSettings s;
        const LabFile file("vok_lab_line.conf", row.text);
        const app::LabFileResult result = app::ReadLabFile(file.Path(), &s);
        EXPECT_FALSE(result.ok) << row.text;
        EXPECT_EQ(result.error, file.Path() + ":" + row.error) << row.text;
        EXPECT_EQ(s.vokResolverFirst, "9.9.9.9") << row.text;
    }
    app::ProgramSettings s;
    EXPECT_EQ(app::ReadLabFile("/nonexistent/lab.conf", &s).error,
              "/nonexistent/lab.conf: cannot be read");
}

TEST(SettingsDeathTest, MalformedLabFileStopsTheProgram) {
    const LabFile file("vok_lab_stop.conf", "vok_first = 127.0.0.2\ndns_port = 53x\n");
    setenv("VOKDNSOPT_LAB", file.Path().c_str(), 1);
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test run, and the
    // child sees the variable set above. The message is a regular expression that need only match
    // part of the error output, so the text may stop before the port range.
    EXPECT_EXIT(app::LoadSettingsOrExit(), testing::ExitedWithCode(app::LabFileExitStatus),
                "VOKDNSOPT_LAB: " + file.Path() + ":2: \"53x\" is no port");
    // The same on a first Settings() anywhere: never the compiled-in values.
    EXPECT_EXIT(app::Settings(), testing::ExitedWithCode(app::LabFileExitStatus),
                file.Path() + ":2:");
    // A path that cannot be read must stop the program just as a malformed file does; the message
    // then has no line number.
    setenv("VOKDNSOPT_LAB", "/nonexistent/lab.conf", 1);
    EXPECT_EXIT(app::Settings(), testing::ExitedWithCode(app::LabFileExitStatus),
                "/nonexistent/lab.conf: cannot be read");
}

}  // namespace
