/*
 * Runs argument lists through ParseCommandLine() by way of Parse() and checks the three ways it
 * can finish. A command line that can be carried out leaves end empty and the options filled in, a
 * help or version request ends with 0 and text on the output stream, and a usage error ends with
 * ExitUsage and a message on the error stream. No command is carried out: the tests stop at the
 * parsed result. The last test calls IsHostName() directly, without a command line.
 */
#include "app/cli/cli_options.h"

#include <gtest/gtest.h>

#include <sstream>

namespace cli {
namespace {

// What one parse left behind. An empty end means that the program should go on and run the
// command; a value means that parsing has already settled the exit code, and 0 counts as a value
// too. Tests must therefore ask whether end is set before they dereference it.
struct Parsed {
    std::optional<int> end;
    CliOptions options;
    std::string out, err;
};

// Takes the list by value because the program name has to go in front; the caller's list, such as
// a row of a table, stays as it was.
Parsed Parse(std::vector<const char*> args) {
    // ParseCommandLine() gets the usual argc and argv, where element 0 is the program name.
    // Without this line the first real argument would stand in its place.
    args.insert(args.begin(), "vokdnsopt");
    Parsed p;
    std::ostringstream out, err;
    // The streams are local to the call, so one parse cannot see the messages of another. Their
    // text is copied into the result afterwards.
    p.end = ParseCommandLine(static_cast<int>(args.size()), args.data(), &p.options, out, err);
    p.out = out.str();
    p.err = err.str();
    return p;
}

TEST(CliOptions, MeasureOptions) {
    // Covers both list options, the long switches and one short one. The final dot of "b.test."
    // has to survive, since a name written that way is compared unchanged below.
    const Parsed p = Parse({"measure", "--csv", "--servers", "127.0.0.9,8.8.4.4", "--sites",
                            "a.test,b.test.", "--no-current", "--force", "-v", "--apply", "--yes"});
    ASSERT_FALSE(p.end) << p.err;
    EXPECT_EQ(p.options.command, Command::Measure);
    EXPECT_EQ(p.options.format, OutputFormat::Csv);
    EXPECT_EQ(p.options.servers, (std::vector<std::string>{"127.0.0.9", "8.8.4.4"}));
    EXPECT_EQ(p.options.sites, (std::vector<std::string>{"a.test", "b.test."}));
    EXPECT_TRUE(p.options.noCurrent && p.options.force && p.options.verbose);
    EXPECT_TRUE(p.options.apply && p.options.yes);

    // The same command without options shows that the values above came from the arguments and are
    // not defaults.
    const Parsed plain = Parse({"measure"});
    ASSERT_FALSE(plain.end);
    EXPECT_EQ(plain.options.format, OutputFormat::Table);
    EXPECT_TRUE(plain.options.servers.empty());
    EXPECT_EQ(Parse({"measure", "--json"}).options.format, OutputFormat::Json);
}

TEST(CliOptions, OtherCommands) {
    // The servers are positional: the first becomes the primary, the second the alternate. Here -y
    // stands for --yes.
    const Parsed apply = Parse({"apply", "9.9.9.9", "149.112.112.112", "-y"});
    ASSERT_FALSE(apply.end) << apply.err;
    EXPECT_EQ(apply.options.command, Command::Apply);
    EXPECT_EQ(apply.options.primary, "9.9.9.9");
    EXPECT_EQ(apply.options.alternate, "149.112.112.112");
    EXPECT_TRUE(apply.options.yes);
    const Parsed one = Parse({"apply", "9.9.9.9"});
    ASSERT_FALSE(one.end);
    // A missing alternate is an empty string and no error; a missing primary is one, as the table
    // of usage errors shows.
    EXPECT_EQ(one.options.alternate, "");
    EXPECT_FALSE(one.options.yes);

    const Parsed history = Parse({"history", "--json"});
    ASSERT_FALSE(history.end);
    EXPECT_EQ(history.options.command, Command::History);
    EXPECT_EQ(history.options.format, OutputFormat::Json);

    // The entry to restore is named by a number, by an id or by --automatic. This test covers the
    // number and --automatic, the id follows in a later test.
    const Parsed restore = Parse({"restore", "3"});
    ASSERT_FALSE(restore.end);
    EXPECT_EQ(restore.options.command, Command::Restore);
    EXPECT_EQ(restore.options.entry, 3u);
    const Parsed automatic = Parse({"restore", "--automatic"});
    ASSERT_FALSE(automatic.end);
    EXPECT_TRUE(automatic.options.automatic);
    // With --automatic no number was given, so entry has to stay unset and not turn into entry 0.
    EXPECT_FALSE(automatic.options.entry);
}

TEST(CliOptions, HelpOfEveryCommandEndsWithZero) {
    for (const char* command : {"measure", "apply", "history", "restore"}) {
        // --help wins over missing arguments: "apply" and "restore" alone are usage errors, yet
        // with --help they end with 0.
        const Parsed p = Parse({command, "--help"});
        ASSERT_TRUE(p.end) << command;
        EXPECT_EQ(*p.end, 0) << command;
        EXPECT_NE(p.out.find(std::string("vokdnsopt ") + command), std::string::npos) << p.out;
        EXPECT_TRUE(p.err.empty()) << command;
    }
    const Parsed top = Parse({"--help"});
    ASSERT_TRUE(top.end);
    EXPECT_EQ(*top.end, 0);
    // The help of the program itself has to name the four commands.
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
        {"restore a negative number", {"restore", "-1"}, "'-1' is not an entry id or number"},
        {"restore an overlong number", {"restore", "99999999999999999999999"}, "not an entry id or number"},
        {"restore a fraction", {"restore", "1.5"}, "'1.5'"},
        {"restore a leading zero", {"restore", "01"}, "'01'"},
        {"restore an id in capitals", {"restore", "ABCDEF12"}, "'ABCDEF12'"},
        {"octal-looking address", {"measure", "--servers", "0177.0.0.1"}, "'0177.0.0.1'"},
        {"leading zero in apply", {"apply", "9.9.9.09"}, "'9.9.9.09'"},
        {"the same server twice", {"apply", "9.9.9.9", "9.9.9.9"}, "alternate"},
        {"zero rounds", {"measure", "--rounds", "0"}, "--rounds"},
        {"rounds with a leading zero", {"measure", "--rounds", "03"}, "'03'"},
        {"too many rounds", {"measure", "--rounds", "101"}, "--rounds"},
        {"rounds as a word", {"measure", "--rounds", "many"}, "--rounds"},
        {"zero timeout", {"measure", "--timeout", "0"}, "--timeout"},
        {"timeout above the failure value", {"measure", "--timeout", "5001"}, "--timeout"},
        {"zero jobs", {"measure", "--jobs", "0"}, "--jobs"},
        {"negative gain", {"measure", "--min-gain", "-1"}, "--min-gain"},
        {"gain with a comma", {"measure", "--min-gain", "1,5"}, "--min-gain"},
        {"plot without a known ending", {"measure", "--plot", "run.jpg"}, "run.jpg"},
        {"help for no such command", {"help", "bogus"}, "bogus"},
    };
    for (const Row& row : rows) {
        const Parsed p = Parse(row.args);
        // Stops the test at the first row that parses without an error, because the next line
        // would dereference an empty optional.
        ASSERT_TRUE(p.end) << row.why;
        EXPECT_EQ(*p.end, ExitUsage) << row.why;
        EXPECT_NE(p.err.find(row.says), std::string::npos) << row.why << ": " << p.err;
        // Errors must not reach standard output, where a script would take them for results.
        EXPECT_TRUE(p.out.empty()) << row.why;
        // Every line a reader of the error stream sees says whose it is.
        std::istringstream lines(p.err);
        for (std::string line; std::getline(lines, line);) {
            // rfind() with position 0 matches at the start of the line only. An empty line or an
            // unprefixed second line of a longer message would fail here.
            EXPECT_EQ(line.rfind("vokdnsopt: ", 0), 0u) << row.why << ": " << line;
        }
    }
}

TEST(CliOptions, MeasuringOptionsAndRepeatedLists) {
    const Parsed p = Parse({"measure", "--servers", "127.0.0.9,8.8.4.4", "--servers", "1.1.1.1,127.0.0.9",
                            "--sites", "a.test", "--sites", "b.test", "--rounds", "5", "--warmup", "--uncached",
                            "--timeout", "800", "--jobs", "3", "--min-gain", "2.5", "--plot", "run.SVG",
                            "--quiet", "--no-progress"});
    ASSERT_FALSE(p.end) << p.err;
    // Appended, and a server given twice is measured once.
    EXPECT_EQ(p.options.servers, (std::vector<std::string>{"127.0.0.9", "8.8.4.4", "1.1.1.1"}));
    EXPECT_EQ(p.options.sites, (std::vector<std::string>{"a.test", "b.test"}));
    EXPECT_EQ(p.options.rounds, 5u);
    EXPECT_TRUE(p.options.warmup && p.options.uncached && p.options.quiet && p.options.noProgress);
    EXPECT_EQ(p.options.timeoutMs, 800u);
    EXPECT_EQ(p.options.jobs, 3u);
    // The decimal sign is a dot; "1,5" is refused in the table of usage errors.
    EXPECT_DOUBLE_EQ(p.options.minGainMs, 2.5);
    // The ending is accepted in capitals, and the file name is stored as it was typed.
    EXPECT_EQ(p.options.plotFile, "run.SVG");

    // Two defaults are compared with the engine's own constants, so a change of those constants
    // needs no change here.
    const Parsed defaults = Parse({"measure"});
    EXPECT_EQ(defaults.options.rounds, 1u);
    EXPECT_EQ(defaults.options.timeoutMs, engine::FailureTimeoutMs);
    EXPECT_EQ(defaults.options.jobs, 1u);
    EXPECT_DOUBLE_EQ(defaults.options.minGainMs, engine::DefaultMinGainMs);
    // 0 is the lowest gain that is accepted, while -1 is a usage error. For rounds, timeout and
    // jobs 0 is refused.
    EXPECT_DOUBLE_EQ(Parse({"measure", "--min-gain", "0"}).options.minGainMs, 0.0);

    // Eight lower-case hexadecimal digits are taken as an entry id. The text goes to entryId and
    // the number stays unset, so code that uses the options can tell the two apart.
    const Parsed byId = Parse({"restore", "0a1b2c3d"});
    ASSERT_FALSE(byId.end) << byId.err;
    EXPECT_EQ(byId.options.entryId, "0a1b2c3d");
    EXPECT_FALSE(byId.options.entry);
}

TEST(CliOptions, VersionAndHelpCommand) {
    for (const std::vector<const char*>& args :
         {std::vector<const char*>{"--version"}, std::vector<const char*>{"measure", "--version"}}) {
        const Parsed p = Parse(args);
        // The number of arguments tells the two cases apart: one for the program's own option, two
        // for the option after a command.
        if (args.size() == 2) {
            // --version belongs to the program, not to a command.
            ASSERT_TRUE(p.end);
            EXPECT_EQ(*p.end, ExitUsage);
            continue;
        }
        ASSERT_TRUE(p.end);
        EXPECT_EQ(*p.end, 0);
        // Anchored at the start and open at the end, so the version number itself can change
        // without touching this test.
        EXPECT_EQ(p.out.rfind("vokdnsopt (VokDnsOpt) ", 0), 0u) << p.out;
    }
    const Parsed all = Parse({"help"});
    ASSERT_TRUE(all.end);
    EXPECT_EQ(*all.end, 0);
    EXPECT_NE(all.out.find("Usage: vokdnsopt [OPTIONS] SUBCOMMAND"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("history"), std::string::npos);
    // With a command name, help prints the text of that command, recognised here by one of its
    // options.
    const Parsed one = Parse({"help", "measure"});
    ASSERT_TRUE(one.end);
    EXPECT_EQ(*one.end, 0);
    EXPECT_NE(one.out.find("--rounds"), std::string::npos) << one.out;
    EXPECT_NE(one.out.find("share the link"), std::string::npos) << one.out;
}

TEST(CliOptions, HostNames) {
    // Accepted besides ordinary names: a final dot, a single label without dots, and an
    // underscore.
    for (const char* good : {"www.example.test", "s1.lab.test.", "a", "under_score.test", "x-y.test"}) {
        EXPECT_TRUE(IsHostName(good)) << good;
    }
    // DNS allows 63 bytes in a label, so 64 is the first length that must fail.
    const std::string longLabel(64, 'a');
    for (const std::string& bad : {std::string(""), std::string("."), std::string("a..b"),
                                   std::string("a b"), std::string("a/b"), longLabel + ".test",
                                   std::string(254, 'a')}) {
        EXPECT_FALSE(IsHostName(bad)) << bad;
    }
}

}  // namespace
}  // namespace cli
