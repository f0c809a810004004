/*
 * Checks path clean-up, environment expansion, the state and config folders, the sandbox prefix
 * and the loading of shared libraries. The tests steer the code through environment variables, and
 * a change takes effect on the next call. Those settings outlast a test, so each test sets or
 * clears the ones it depends on.
 */
#include "platform/process/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/process/module.h"

namespace {

TEST(Paths, CanonicalizeIsLexical) {
    struct Row {
        const char* in;
        const char* out;
    };
    // The work is done on the text alone, so the paths need not exist. In "a/../../b" the first
    // ".." cancels "a" and the second has nothing left to cancel, so it stays; at the root it is
    // dropped.
    const Row rows[] = {
        {"/opt/p/VokDnsOpt/VokDnsOpt/../../VokBase.dll", "/opt/p/VokBase.dll"},
        {"C:\\x\\.\\y\\\\z", "C:/x/y/z"},
        {"/../a", "/a"},
        {"a/../../b", "../b"},
        {"/", "/"},
        {"", "."},
    };
    for (const auto& row : rows) EXPECT_EQ(platform::CanonicalizePath(row.in), row.out) << row.in;
    EXPECT_EQ(platform::ParentPath("/a/b/prog"), "/a/b");
    EXPECT_EQ(platform::ParentPath("/prog"), "/");
    EXPECT_EQ(platform::ParentPath("prog"), "");
}

TEST(Paths, AppDataIsTheStateHome) {
    setenv("XDG_STATE_HOME", "/tmp/state-here", 1);
    setenv("VOK_TEST_NAME", "v", 1);
    EXPECT_EQ(platform::ExpandEnvironmentStrings("%APPDATA%\\VokDnsOpt"),
              "/tmp/state-here/VokDnsOpt");
    // An unset variable keeps its percent signs, and a single percent sign without a partner stays
    // as it is.
    EXPECT_EQ(platform::ExpandEnvironmentStrings("%VOK_TEST_NAME%-%NOT_SET_ANYWHERE%-%"),
              "v-%NOT_SET_ANYWHERE%-%");
    // A relative XDG value is ignored, as the XDG rules say.
    setenv("HOME", "/home/u", 1);
    setenv("XDG_STATE_HOME", "relative", 1);
    EXPECT_EQ(platform::StateHome(), "/home/u/.local/state");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(platform::ConfigHome(), "/home/u/.config");
}

TEST(Paths, SandboxRootPrefixesSystemPaths) {
    unsetenv("VOKDNSOPT_ROOT");
    EXPECT_FALSE(platform::SandboxRoot());
    EXPECT_EQ(platform::SystemPath("/etc/resolv.conf"), "/etc/resolv.conf");
    setenv("VOKDNSOPT_ROOT", "/tmp/sandbox", 1);
    EXPECT_EQ(platform::SystemPath("/etc/resolv.conf"), "/tmp/sandbox/etc/resolv.conf");
    // The ".." parts are resolved before the prefix is added, giving "/etc" first, so they cannot
    // climb out of the sandbox.
    EXPECT_EQ(platform::SystemPath("/../../etc"), "/tmp/sandbox/etc");
    // Already in the sandbox: stays.
    EXPECT_EQ(platform::SystemPath("/tmp/sandbox/state"), "/tmp/sandbox/state");
    // Being inside the sandbox is judged by whole path components: "/tmp/sandboxes" merely starts
    // with the same letters and gets the prefix.
    EXPECT_EQ(platform::SystemPath("/tmp/sandboxes/x"), "/tmp/sandbox/tmp/sandboxes/x");
    // The homes move in with everything else the program writes.
    setenv("XDG_STATE_HOME", "/home/u/.local/state", 1);
    setenv("XDG_CONFIG_HOME", "/tmp/sandbox/config", 1);
    EXPECT_EQ(platform::StateHome(), "/tmp/sandbox/home/u/.local/state");
    EXPECT_EQ(platform::ConfigHome(), "/tmp/sandbox/config");
    EXPECT_EQ(platform::ExpandEnvironmentStrings("%APPDATA%\\VokDnsOpt"), "/tmp/sandbox/home/u/.local/state/VokDnsOpt");
    unsetenv("VOKDNSOPT_ROOT");
    // With the root unset, the same XDG value comes back without a prefix.
    EXPECT_EQ(platform::StateHome(), "/home/u/.local/state");
}

TEST(Paths, ProgramFileNameIsThisTest) {
    const std::string self = platform::ProgramFileName();
    EXPECT_NE(self.find("platform_process_test"), std::string::npos) << self;
}

TEST(Module, LoadsAndFindsExports) {
    // Backslashes turn into slashes and the ".DLL" ending becomes ".so" whatever its case; a name
    // that is already native passes unchanged.
    EXPECT_EQ(platform::MapLibraryName("..\\..\\VokBase.DLL"), "../../VokBase.so");
    EXPECT_EQ(platform::MapLibraryName("libm.so.6"), "libm.so.6");
    platform::Module libm("libm.so.6");
    ASSERT_TRUE(libm.IsLoaded());
    using Cos = double (*)(double);
    ASSERT_NE(libm.GetFunction<Cos>("cos"), nullptr);
    // Calling the function proves that the address found has the expected type and behaviour.
    EXPECT_DOUBLE_EQ(libm.GetFunction<Cos>("cos")(0.0), 1.0);
    EXPECT_EQ(libm.GetProcAddress("no_such_symbol_here"), nullptr);
    EXPECT_FALSE(platform::Module("/nonexistent/Lib.dll").IsLoaded());
}

}  // namespace
