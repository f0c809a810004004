/*
 * Checks the usage report, which posts a form to a poll service once for the first option and
 * again if there is a second one. StartUsageReport takes the texts and sends from a background
 * thread, so a test calls WaitForReportThreads before it reads what the server received. The
 * thread shares ownership of the report object, which is why the object has to live in a
 * shared_ptr. The service URL comes from the settings of the process, which Serve points at the
 * lab server.
 */
#include "online/usage_report.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "app/settings.h"
#include "online/http_request.h"
#include "platform/process/clock.h"
#include "platform/registry/memory_registry.h"
#include "tests/lab/service_lab.h"

namespace online {
namespace {

class PollService : public ::testing::Test {
  protected:
    // The report takes the machine id from the registry; "machine-7" comes back as the ids field
    // in ExpectedFields.
    void SetUp() override {
        auto registry = std::make_shared<platform::MemoryRegistry>();
        registry->SetText(platform::Hive::LocalMachine, L"SOFTWARE\\Tarnel\\Zunder", L"mid",
                          L"machine-7");
        platform::InstallRegistry(registry);
    }

    // The poll service answering body after delayMs; the settings point at it.
    uint32_t Serve(const std::string& body, int delayMs = 0) {
        lab::WebSite site;
        site.body = body;
        // A delayed answer keeps the report thread busy long enough for a test to find it running.
        site.delayMs = delayMs;
        const uint32_t address = server_.AddSite(site);
        auto settings = app::Settings();
        settings.pollUrl = lab::ServiceUrl(server_, address, "/poll/poll");
        app::ReplaceSettings(settings);
        return address;
    }

    // Besides collecting the forms it checks the method and the path of each request, so the tests
    // that use it need not repeat that.
    std::vector<std::vector<lab::LabField>> Posts(uint32_t address) const {
        std::vector<std::vector<lab::LabField>> posts;
        for (const auto& request : server_.Requests(address)) {
            EXPECT_EQ(request.method, "POST");
            EXPECT_EQ(request.target, "/poll/poll");
            posts.push_back(lab::ParseMultipartForm(request.head, request.body));
        }
        return posts;
    }

    lab::HttpLabServer server_;
};

// The whole list is compared, so the order of the fields counts as well as their values. The dns
// field names the pass, "first" or "second".
std::vector<lab::LabField> ExpectedFields(const std::string& option, const std::string& recommend,
                                          const std::string& state, const std::string& dns) {
    return {{"type", "menzhen"}, {"option", option},   {"recommend", recommend},
            {"state", state},    {"ids", "machine-7"}, {"ver", "3.1.4.15"},
            {"dns", dns}};
}

TEST_F(PollService, OnePassWithoutASecondOption) {
    const uint32_t address = Serve(R"({"errno":0})");
    auto report = std::make_shared<log>();
    ASSERT_TRUE(StartUsageReport(report.get(), "dns_0", "", "dns_9,dns_10", "2", 5));
    WaitForReportThreads();
    const auto posts = Posts(address);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0], ExpectedFields("dns_0", "dns_9,dns_10", "2", "first"));
    // The number stays with the object's texts; it is not among the fields that are sent.
    EXPECT_EQ(report->Texts().number, 5);
}

TEST_F(PollService, TwoPassesInOrder) {
    const uint32_t address = Serve("{}");
    auto report = std::make_shared<log>();
    ASSERT_TRUE(StartUsageReport(report.get(), "dns_3", "dns_4", "dns_9,dns_10", "7", 0));
    WaitForReportThreads();
    const auto posts = Posts(address);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0], ExpectedFields("dns_3", "dns_9,dns_10", "7", "first"));
    // Both passes carry the same recommend and state; only the option and the dns field change.
    EXPECT_EQ(posts[1], ExpectedFields("dns_4", "dns_9,dns_10", "7", "second"));
}

TEST_F(PollService, EachReportSendsItsOwnTextsAndTheWaitCoversEveryThread) {
    const uint32_t address = Serve(R"({"errno":0})", 300);
    auto report = std::make_shared<log>();
    ASSERT_TRUE(StartUsageReport(report.get(), "dns_1", "dns_2", "first-report", "1", 1));
    ASSERT_TRUE(StartUsageReport(report.get(), "dns_5", "", "second-report", "4", 2));
    // The object shows the texts of the latest report while the first thread is still sending.
    // That thread therefore has to work from its own copy, or its second pass would go out with
    // the wrong texts.
    EXPECT_EQ(report->Texts().recommend, "second-report");
    EXPECT_TRUE(ReportThreadsRunning());
    report.reset();  // the threads keep the object alive

    WaitForReportThreads();
    EXPECT_FALSE(ReportThreadsRunning());
    // The posts of two threads can arrive mixed, so they are sorted by their recommend text.
    // Within one report the order of the passes still has to hold.
    std::map<std::string, std::vector<std::string>> optionsByReport;
    for (const auto& post : Posts(address)) {
        optionsByReport[lab::FieldValue(post, "recommend")].push_back(
            lab::FieldValue(post, "option") + "/" + lab::FieldValue(post, "state") + "/" +
            lab::FieldValue(post, "dns"));
    }
    EXPECT_EQ(optionsByReport["first-report"],
              (std::vector<std::string>{"dns_1/1/first", "dns_2/1/second"}));
    EXPECT_EQ(optionsByReport["second-report"], (std::vector<std::string>{"dns_5/4/first"}));
    EXPECT_EQ(optionsByReport.size(), 2u);
}

TEST_F(PollService, TheLimitedWaitGivesUpOnAHangingServiceAndEndsWithTheThreads) {
    auto report = std::make_shared<log>();
    Serve(R"({"errno":0})", 200);
    ASSERT_TRUE(StartUsageReport(report.get(), "dns_1", "", "r", "1", 0));
    // The minute is only an upper limit; the service answers after 200 ms.
    EXPECT_TRUE(WaitForReportThreads(60000));  // returns as soon as the report is done
    EXPECT_FALSE(ReportThreadsRunning());

    // A server of its own, because the test has to end it while a request is still open, and the
    // fixture's server lives until the test is over.
    auto hangingServer = std::make_unique<lab::HttpLabServer>();
    lab::WebSite hanging;
    hanging.behaviour = lab::WebBehaviour::Hang;
    const uint32_t address = hangingServer->AddSite(hanging);
    auto settings = app::Settings();
    settings.pollUrl = lab::ServiceUrl(*hangingServer, address, "/poll/poll");
    app::ReplaceSettings(settings);
    ASSERT_TRUE(StartUsageReport(report.get(), "dns_1", "", "r", "1", 0));
    const uint32_t start = platform::GetTickCount();
    EXPECT_FALSE(WaitForReportThreads(150));
    // The difference of two unsigned tick counts stays right even if the counter wraps in between.
    EXPECT_GE(platform::GetTickCount() - start, 150u);
    EXPECT_TRUE(ReportThreadsRunning());

    hangingServer.reset();  // the service goes away: the report ends
    // The broken connection ends the request, and waiting here makes sure that no thread outlives
    // the test.
    EXPECT_TRUE(WaitForReportThreads(60000));
}

TEST_F(PollService, APassSucceedsOnlyOnErrnoZero) {
    // A missing errno counts as success and so does the number 0, but "0" as a string does not.
    // Anything other than an object at the root fails.
    struct Row {
        std::string body;
        bool success;
    } rows[] = {
        {"{}", true},
        {R"({"errno":0,"msg":"ok"})", true},
        {R"({"errno":1})", false},
        {R"({"errno":"0"})", false},
        {"[]", false},
        {"42", false},
        {"not json", false},
        {"", false},
    };
    const ReportTexts texts{"dns_1", "", "dns_1,dns_2", "3", 0};
    ASSERT_TRUE(EnsureNetLibrary());  // a pass expects the report to have prepared it
    for (const Row& row : rows) {
        Serve(row.body);
        EXPECT_EQ(SendReportPass(texts, 0), row.success) << row.body;
    }
    EXPECT_FALSE(SendReportPass(texts, 1));  // no second option: nothing sent
    // The passes are numbered 0 and 1, so 2 is out of range.
    EXPECT_FALSE(SendReportPass(texts, 2));
    // Eight rows made one request each, and the two calls after the loop added none.
    EXPECT_EQ(server_.TotalRequests(), 8);
}

TEST_F(PollService, NoReportWithoutAPollUrlOrASharedOwner) {
    Serve("{}");
    // An object on the stack has no shared owner, so a thread could not keep it alive; the start
    // is refused instead.
    log unowned;
    EXPECT_FALSE(StartUsageReport(&unowned, "dns_1", "", "r", "1", 0));
    EXPECT_FALSE(StartUsageReport(nullptr, "dns_1", "", "r", "1", 0));

    auto settings = app::Settings();
    settings.pollUrl.clear();
    app::ReplaceSettings(settings);
    auto report = std::make_shared<log>();
    EXPECT_FALSE(StartUsageReport(report.get(), "dns_1", "", "r", "1", 0));
    // A refused start must not leave a thread counted as running, or the wait below would never
    // return.
    EXPECT_FALSE(ReportThreadsRunning());
    WaitForReportThreads();  // nothing to wait for
    EXPECT_EQ(server_.TotalRequests(), 0);
}

int FailingInit(long) { return 2; }

TEST_F(PollService, NoReportWithoutTheNetworkLibrary) {
    SetGlobalInitForTesting(FailingInit);
    Serve("{}");
    auto report = std::make_shared<log>();
    EXPECT_FALSE(StartUsageReport(report.get(), "dns_1", "dns_2", "r", "1", 0));
    // The failure shows before a thread starts, so neither of the two passes reaches the server.
    EXPECT_EQ(server_.TotalRequests(), 0);
}

}  // namespace
}  // namespace online
