// The maker's libraries as the program meets them: this test program sits two levels
// below a product folder of its own (VokBase.so, VokUtil.so, FaultLog.so,
// probehub/Ferrite3.so and their files), as the real program does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/text/text_helpers.h"
#include "online/cloud_recommendation.h"
#include "online/component_libraries.h"
#include "online/risk_list.h"
#include "platform/registry/memory_registry.h"
#include "platform/process/paths.h"
#include "tests/lab/service_lab.h"
#include "tests/support/temp_folder.h"

namespace online {
namespace {

constexpr char kRawId[] = "0123456789abcdef0123456789abcdef";

TEST(ProductLibraries, MachineIdComesFromTheBaseLibraryAsADigest) {
    vok_test::TempFolder root;
    // Makes the library look for etc/machine-id below the temporary folder, so the result does not
    // depend on the machine that runs the test.
    setenv("VOKDNSOPT_ROOT", root.path().c_str(), 1);
    auto registry = std::make_shared<platform::MemoryRegistry>();
    // A value that would be easy to recognise if the program turned to the registry; the last
    // check of this test expects an empty id instead of it.
    registry->SetText(platform::Hive::LocalMachine, MachineIdKey, MachineIdValue, L"fallback");
    platform::InstallRegistry(registry);

    ASSERT_TRUE(vok_test::WriteWholeFile(root / "etc/machine-id", std::string(kRawId) + "\n"));
    const std::wstring id = MachineId();
    // 64 hexadecimal digits are 32 bytes, twice the length of the raw id.
    EXPECT_EQ(id.size(), 64u);
    EXPECT_EQ(id.find_first_not_of(L"0123456789abcdef"), std::wstring::npos);
    EXPECT_EQ(id.find(L"0123456789abcdef"), std::wstring::npos);  // not the raw id
    EXPECT_EQ(MachineId(), id);                                   // stable

    ASSERT_TRUE(
        vok_test::WriteWholeFile(root / "etc/machine-id", "fedcba9876543210fedcba9876543210\n"));
    const std::wstring other = MachineId();
    EXPECT_EQ(other.size(), 64u);
    // A changed file gives a changed id within the same process, so the first answer is not kept.
    EXPECT_NE(other, id);

    // The library answers, so the registry is not asked even when it has no id to give.
    ASSERT_TRUE(vok_test::WriteWholeFile(root / "etc/machine-id", "not an id\n"));
    EXPECT_EQ(MachineId(), L"");
}

class CloudSettings : public ::testing::Test {
  protected:
    // The client keeps its copy of the document below this folder. A folder of its own for each
    // test stops a copy saved by one test from answering another.
    void SetUp() override { setenv("XDG_STATE_HOME", state_.path().c_str(), 1); }

    // Serves document and names it in a lab file the configuration client reads.
    void Serve(const std::string& document) {
        lab::WebSite site;
        site.body = document;
        const uint32_t address = server_->AddSite(site);
        const std::string lab = state_ / "lab.conf";
        vok_test::WriteWholeFile(
            lab,
            "cloud_settings_url = " + lab::ServiceUrl(*server_, address, "/settings.json") + "\n");
        // The variable names the lab file and the lab file names the URL, so both must be in place
        // before a fetch. A later call rewrites the same file with the address of the new site.
        setenv("VOKDNSOPT_LAB", lab.c_str(), 1);
    }

    vok_test::TempFolder state_;
    // Held by pointer so that a test can end the server while the fixture lives on, and start
    // another one.
    std::unique_ptr<lab::HttpLabServer> server_ = std::make_unique<lab::HttpLabServer>();
};

// Holds five of the six keys: secondprovider is left out on purpose, and "other" is a key that the
// reader does not know.
constexpr char kDocument[] = R"({"sections":{"Tarnel.sysrepair.dnsopt":{"state":0,"values":{
    "optimizetext":"云端推荐","completetext":"已为您选好","first":"223.5.5.5",
    "firstprovider":"阿里","second":"119.29.29.29","other":"x"}}}})";

TEST_F(CloudSettings, ReadsTheSectionsSixKeys) {
    Serve(kDocument);
    CloudRecommendation record;
    // An absent key has to clear its field. Without this old value the check for an empty text
    // below would pass even if the field were never written.
    record.secondprovider = L"stale";
    ASSERT_TRUE(FetchCloudRecommendation(&record));
    EXPECT_EQ(record.optimizetext, L"云端推荐");
    EXPECT_EQ(record.completetext, L"已为您选好");
    EXPECT_EQ(record.first, L"223.5.5.5");
    EXPECT_EQ(record.firstprovider, L"阿里");
    EXPECT_EQ(record.second, L"119.29.29.29");
    EXPECT_EQ(record.secondprovider, L"");  // absent key
    // One fetch of the document serves all the keys.
    EXPECT_EQ(server_->TotalRequests(), 1);
}

TEST_F(CloudSettings, AnUnusableOrMissingSectionGivesFalse) {
    // 5000 arrays inside each other are well-formed JSON, but a reader that calls itself for each
    // level could run out of stack. The document has to be refused with false like the others.
    const std::string tooDeep = std::string(5000, '[') + std::string(5000, ']');
    // The first document has the right section with a usable value but state 1, and that alone
    // rules it out. The second has a value under another section's name.
    for (const std::string& document :
         {std::string(
              R"({"sections":{"Tarnel.sysrepair.dnsopt":{"state":1,"values":{"first":"1.2.3.4"}}}})"),
          std::string(R"({"sections":{"Tarnel.other":{"values":{"first":"1.2.3.4"}}}})"),
          std::string(R"({"sections":"none"})"), std::string("not json"), tooDeep}) {
        Serve(document);
        CloudRecommendation record;
        EXPECT_FALSE(FetchCloudRecommendation(&record)) << document.substr(0, 80);
    }
}

TEST_F(CloudSettings, NoSettingsUrlMeansNoRecommendation) {
    unsetenv("VOKDNSOPT_LAB");  // the product's own VokUtil.conf names no URL
    CloudRecommendation record;
    EXPECT_FALSE(FetchCloudRecommendation(&record));
}

TEST_F(CloudSettings, AnOfflineStartServesTheCachedDocument) {
    Serve(kDocument);
    CloudRecommendation record;
    ASSERT_TRUE(FetchCloudRecommendation(&record));
    EXPECT_TRUE(std::filesystem::exists(state_ / "VokDnsOpt/cloud/settings.json"));
    // The lab file still names the old URL, so the next fetch tries the same source, fails to
    // reach it and falls back on the saved copy.
    server_.reset();  // the settings source is gone

    CloudRecommendation offline;
    ASSERT_TRUE(FetchCloudRecommendation(&offline));
    EXPECT_EQ(offline.first, L"223.5.5.5");

    // A cached copy serves only the URL it came from.
    server_ = std::make_unique<lab::HttpLabServer>();
    lab::WebSite broken;
    // This source answers, but with an error. The saved copy is still in the state folder and must
    // not be used, because the URL is now a different one.
    broken.status = 500;
    const uint32_t address = server_->AddSite(broken);
    vok_test::WriteWholeFile(
        state_ / "lab.conf",
        "cloud_settings_url = " + lab::ServiceUrl(*server_, address, "/") + "\n");
    CloudRecommendation elsewhere;
    EXPECT_FALSE(FetchCloudRecommendation(&elsewhere));
}

TEST(ProductLibraries, TheShippedRiskListMarksAddressesNoResolverUses) {
    ASSERT_TRUE(LoadCloudEngine());
    for (const char* risky : {"192.0.2.7", "0.1.2.3", "224.0.0.251", "203.0.113.200"}) {
        EXPECT_TRUE(IsRiskyServer(risky)) << risky;
    }
    // Loopback and private addresses stay usable, since a local stub resolver or a home router
    // often is the configured server.
    for (const char* fine : {"127.0.0.53", "192.168.1.1", "223.5.5.5", "8.8.8.8"}) {
        EXPECT_FALSE(IsRiskyServer(fine)) << fine;
    }
}

// Runs body in a child process and returns its wait status.
template <typename Body>
int InChild(Body body) {
    // The crash happens in a child so that the test program survives it and can look at what was
    // left behind.
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        // Leaves without running the exit handlers or flushing the buffers that the child
        // inherited from the test program.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

std::vector<std::string> CrashReports(const std::string& state) {
    std::vector<std::string> reports;
    // With an error code the iterator of a missing folder is simply empty instead of throwing, so
    // "no crash folder" and "no reports" give the same result.
    std::error_code ignored;
    for (const auto& entry :
         std::filesystem::directory_iterator(state + "/VokDnsOpt/crash", ignored)) {
        reports.push_back(vok_test::ReadWholeFile(entry.path()));
    }
    return reports;
}

TEST(ProductLibraries, ACrashLeavesAReport) {
    vok_test::TempFolder state;
    // Set before the fork, so the child inherits it and the parent knows where to look.
    setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    const int status = InChild([] {
        // Exit code 3 marks a fault log that did not start. The child then ends normally, so the
        // WIFSIGNALED check fails and prints the status.
        if (!InitializeFaultLog()) _exit(3);
        raise(SIGSEGV);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;  // still dies of the signal
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const auto reports = CrashReports(state.path());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("signal: 11 (SIGSEGV)"), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("\ncode: " + std::to_string(SI_TKILL) + "\n"), std::string::npos)
        << "raise sends the signal to the thread";
    EXPECT_NE(reports[0].find("version: " + platform::WideToAnsi(ExeFileVersion())),
              std::string::npos);
    EXPECT_NE(reports[0].find("program: " + platform::ProgramFileName()), std::string::npos);
    EXPECT_NE(reports[0].find("backtrace:\n"), std::string::npos);
    EXPECT_FALSE(ExeFileVersion().empty());
}

TEST(ProductLibraries, NoReportAfterExiting) {
    vok_test::TempFolder state;
    setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    const int status = InChild([] {
        if (!InitializeFaultLog()) _exit(3);
        // After this notice a signal still ends the process as usual, but no report may be written
        // for it.
        NotifyFaultLogExiting();
        raise(SIGABRT);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_TRUE(CrashReports(state.path()).empty());
}

}  // namespace
}  // namespace online
