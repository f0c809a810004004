#include "app/cli/cli_options.h"

#include <gtest/gtest.h>

#include <sstream>

namespace cli {
namespace {

struct Parsed {
    std::optional<int> end;
    CliOptions options;
    std::string out, err;
};

Parsed Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "vokdnsopt");
    Parsed p;
    std::ostringstream out, err;
    p.end = ParseCommandLine(static_cast<int>(args.size()), args.data(), &p.options, out, err);
    p.out = out.str();
    p.err = err.str();
    return p;
}

TEST(CliOptions, MeasureOptions) {
    const Parsed p = Parse({"measure", "--csv", "--servers", "127.0.0.9,8.8.4.4", "--sites",
                            "a.test,b.test.", "--no-current", "--force", "-v", "--apply", "--yes"});
    ASSERT_FALSE(p.end) << p.err;
    EXPECT_EQ(p.options.command, Command::Measure);
    EXPECT_EQ(p.options.format, OutputFormat::Csv);
    EXPECT_EQ(p.options.servers, (std::vector<std::string>{"127.0.0.9", "8.8.4.4"}));
    EXPECT_EQ(p.options.sites, (std::vector<std::string>{"a.test", "b.test."}));
    EXPECT_TRUE(p.options.noCurrent && p.options.force && p.options.verbose);
    EXPECT_TRUE(p.options.apply && p.options.yes);

    const Parsed plain = Parse({"measure"});
    ASSERT_FALSE(plain.end);
    EXPECT_EQ(plain.options.format, OutputFormat::Table);
    EXPECT_TRUE(plain.options.servers.empty());
    EXPECT_EQ(Parse({"measure", "--json"}).options.format, OutputFormat::Json);

    // Every server text, as given.
    const std::vector<std::string> texts = {"2001:db8::53", "[2001:db8::53]:5353", "tls://192.0.2.53#dns.test",
                                            "https://dns.test/dns-query@192.0.2.53"};
    const Parsed encrypted = Parse({"measure", "--servers", "2001:db8::53,[2001:db8::53]:5353,"
                                    "tls://192.0.2.53#dns.test,https://dns.test/dns-query@192.0.2.53"});
    ASSERT_FALSE(encrypted.end) << encrypted.err;
    EXPECT_EQ(encrypted.options.servers, texts);
}

TEST(CliOptions, OtherCommands) {
    const Parsed apply = Parse({"apply", "9.9.9.9", "149.112.112.112", "-y"});
    ASSERT_FALSE(apply.end) << apply.err;
    EXPECT_EQ(apply.options.command, Command::Apply);
    EXPECT_EQ(apply.options.primary, "9.9.9.9");
    EXPECT_EQ(apply.options.alternate, "149.112.112.112");
    EXPECT_TRUE(apply.options.yes);
    const Parsed one = Parse({"apply", "9.9.9.9"});
    ASSERT_FALSE(one.end);
    EXPECT_EQ(one.options.alternate, "");
    EXPECT_FALSE(one.options.yes);

    const Parsed history = Parse({"history", "--json"});
    ASSERT_FALSE(history.end);
    EXPECT_EQ(history.options.command, Command::History);
    EXPECT_EQ(history.options.format, OutputFormat::Json);

    const Parsed restore = Parse({"restore", "3"});
    ASSERT_FALSE(restore.end);
    EXPECT_EQ(restore.options.command, Command::Restore);
    EXPECT_EQ(restore.options.entry, 3u);
    const Parsed automatic = Parse({"restore", "--automatic"});
    ASSERT_FALSE(automatic.end);
    EXPECT_TRUE(automatic.options.automatic);
    EXPECT_FALSE(automatic.options.entry);
}

TEST(CliOptions, HelpOfEveryCommandEndsWithZero) {
    for (const char* command : {"measure", "apply", "history", "restore"}) {
        const Parsed p = Parse({command, "--help"});
        ASSERT_TRUE(p.end) << command;
        EXPECT_EQ(*p.end, 0) << command;
        EXPECT_NE(p.out.find(std::string("vokdnsopt ") + command), std::string::npos) << p.out;
        EXPECT_TRUE(p.err.empty()) << command;
    }
    const Parsed top = Parse({"--help"});
    ASSERT_TRUE(top.end);
    EXPECT_EQ(*top.end, 0);
    for (const char* command : {"measure", "apply", "history", "restore"}) {
        EXPECT_NE(top.out.find(command), std::string::npos) << command;
    }
}

TEST(CliOptions, UsageErrorsEndWithTwoOnStandardError) {
    struct Row {
        const char* why;
        std::vector<const char*> args;
        const char* says;  // part of the message
    } rows[] = {
        {"no command", {}, "command"},
        {"unknown command", {"bogus"}, "bogus"},
        {"unknown option", {"measure", "--fast"}, "--fast"},
        {"three parts", {"measure", "--servers", "1.2.3"}, "'1.2.3'"},
        {"a name, not an address", {"measure", "--servers", "127.0.0.9,dns.test"}, "'dns.test'"},
        {"blank inside", {"measure", "--servers", "1.2.3.4, 5.6.7.8"}, "' 5.6.7.8'"},
        {"empty list", {"measure", "--servers", ""}, "empty"},
        {"empty piece", {"measure", "--servers", "1.2.3.4,"}, "''"},
        {"broadcast text", {"measure", "--servers", "255.255.255.255"}, "255.255.255.255"},
        {"tls without a name", {"measure", "--servers", "tls://192.0.2.53"}, "certificate name"},
        {"https without its address", {"measure", "--servers", "https://dns.test/q"}, "give the address"},
        {"apply tls without a name", {"apply", "tls://192.0.2.53"}, "certificate name"},
        {"site with a blank", {"measure", "--sites", "a.test,b test"}, "'b test'"},
        {"empty site list", {"measure", "--sites", ""}, "empty"},
        {"two formats", {"measure", "--json", "--csv"}, "--csv"},
        {"yes without apply", {"measure", "--yes"}, "--apply"},
        {"apply without servers", {"apply"}, "PRIMARY"},
        {"apply a name", {"apply", "dns.test"}, "'dns.test'"},
        {"apply bad alternate", {"apply", "9.9.9.9", "9.9.9"}, "'9.9.9'"},
        {"restore nothing", {"restore"}, "--automatic"},
        {"restore both", {"restore", "1", "--automatic"}, "--automatic"},
        {"restore a word", {"restore", "last"}, "last"},
        {"restore a negative number", {"restore", "-1"}, "'-1' is not an entry number"},
        {"restore an overlong number", {"restore", "99999999999999999999999"}, "not an entry number"},
        {"restore a fraction", {"restore", "1.5"}, "'1.5'"},
    };
    for (const Row& row : rows) {
        const Parsed p = Parse(row.args);
        ASSERT_TRUE(p.end) << row.why;
        EXPECT_EQ(*p.end, ExitUsage) << row.why;
        EXPECT_NE(p.err.find(row.says), std::string::npos) << row.why << ": " << p.err;
        EXPECT_TRUE(p.out.empty()) << row.why;
    }
}

TEST(CliOptions, HostNames) {
    for (const char* good : {"www.example.test", "s1.lab.test.", "a", "under_score.test", "x-y.test"}) {
        EXPECT_TRUE(IsHostName(good)) << good;
    }
    const std::string longLabel(64, 'a');
    for (const std::string& bad : {std::string(""), std::string("."), std::string("a..b"),
                                   std::string("a b"), std::string("a/b"), longLabel + ".test",
                                   std::string(254, 'a')}) {
        EXPECT_FALSE(IsHostName(bad)) << bad;
    }
}

}  // namespace
}  // namespace cli
