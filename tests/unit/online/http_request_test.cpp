/*
 * Runs the HTTP functions against a local lab server and checks both what they return and what the
 * server received. The first tests swap in their own global initialiser; the fixture tests use the
 * real one and need it to succeed. The initialisation outcome lasts for the process and
 * g_initCalls is never reset, yet two tests expect it to be exactly 1, so those tests need a
 * process each. A test adds its site before it reads the port, because adding a site is what fixes
 * the port.
 */
#include "online/http_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/settings.h"
#include "platform/net/inet.h"
#include "tests/lab/http_lab_server.h"

namespace online {
namespace {

// The web port is one setting for every address: point it at the lab's shared port.
void UseLabPort(const lab::HttpLabServer& server) {
    // Works on a copy and puts the whole set back, so the other settings keep their values.
    auto s = app::Settings();
    s.webPort = server.Port();
    app::ReplaceSettings(s);
}

// HttpGet and HttpPostForm take a full URL, so the port is written into it here; TimedWebRequest
// is given an address and takes the port from the settings.
std::string UrlOf(const lab::HttpLabServer& server, uint32_t address, const std::string& path) {
    return "http://" + platform::FormatDottedQuad(address) + ":" + std::to_string(server.Port()) +
           path;
}

std::atomic<int> g_initCalls{0};

// Returning 0 counts as success, any other result as failure, as with libcurl's own global
// initialiser.
int SlowSucceedingInit(long) {
    ++g_initCalls;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // widen the race
    return 0;
}

int FailingInit(long) {
    ++g_initCalls;
    return 2;
}

TEST(EnsureNetLibrary, InitialisesOnceAcrossThreads) {
    SetGlobalInitForTesting(SlowSucceedingInit);
    std::atomic<int> loaded{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] { loaded += EnsureNetLibrary() ? 1 : 0; });
    }
    for (auto& t : threads) t.join();
    // All eight must report success, including those that came in during the 20 ms in which the
    // first was still initialising.
    EXPECT_EQ(loaded.load(), 8);
    EXPECT_EQ(g_initCalls.load(), 1);
    EXPECT_TRUE(EnsureNetLibrary());
    EXPECT_EQ(g_initCalls.load(), 1);
}

TEST(EnsureNetLibrary, FailureIsFinalAndRequestsGiveUp) {
    SetGlobalInitForTesting(FailingInit);
    EXPECT_FALSE(EnsureNetLibrary());
    EXPECT_FALSE(EnsureNetLibrary());
    EXPECT_EQ(g_initCalls.load(), 1);  // never tried again

    lab::HttpLabServer server;
    const uint32_t site = server.AddSite({});
    UseLabPort(server);
    // A value no measurement can give, so that a write by the abandoned request would be noticed.
    float elapsed = -1.0f;
    EXPECT_FALSE(TimedWebRequest("www.example.test", site, &elapsed));
    EXPECT_EQ(elapsed, -1.0f);  // left alone
    EXPECT_EQ(HttpGet(UrlOf(server, site, "/"), "a=1"), "");
    EXPECT_EQ(HttpPostForm(UrlOf(server, site, "/"), {{"a", "1"}}), "");
    // Shows that the empty results above come from giving up before connecting, not from a
    // transfer that failed.
    EXPECT_EQ(server.TotalRequests(), 0);
}

// A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test here runs without the
// library. Each test has its own server, so request counts start afresh.
class HttpRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(EnsureNetLibrary());
    }
    lab::HttpLabServer server;
};

TEST_F(HttpRequestTest, TimedWebRequestSendsHeadWithHostAndTimesTheReply) {
    // The site waits 150 ms before it answers with status 200, which sets the lower bound for the
    // elapsed milliseconds below.
    const uint32_t site = server.AddSite({lab::WebBehaviour::Answer, 150, 200, "", "ignored"});
    ASSERT_NE(site, 0u);
    UseLabPort(server);
    float elapsed = 0.0f;
    ASSERT_TRUE(TimedWebRequest("www.jd.com", site, &elapsed));
    EXPECT_GE(elapsed, 150.0f);
    EXPECT_LT(elapsed, 1500.0f);
    const auto requests = server.Requests(site);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "HEAD");
    EXPECT_EQ(requests[0].target, "/");
    // The connection goes to the given address, while the name travels in the Host header.
    EXPECT_EQ(requests[0].host, "www.jd.com");
    // The elapsed output may be absent.
    EXPECT_TRUE(TimedWebRequest("www.jd.com", site, nullptr));
    EXPECT_EQ(server.RequestCount(site), 2);
}

TEST_F(HttpRequestTest, AnyOutcomeIsACompletedRequest) {
    const uint32_t other = server.AddSite({});
    // The redirect points at a second lab site, so following it would leave a request there; the
    // count after the loop must stay 0.
    const std::string elsewhere = UrlOf(server, other, "/moved");
    struct Row {
        const char* name;
        lab::WebSite site;
    };
    const Row rows[] = {
        {"server error", {lab::WebBehaviour::Answer, 0, 500, "", ""}},
        {"not found", {lab::WebBehaviour::Answer, 0, 404, "", ""}},
        {"redirect, not followed", {lab::WebBehaviour::Answer, 0, 302, elsewhere, ""}},
    };
    for (const auto& row : rows) {
        const uint32_t site = server.AddSite(row.site);
        UseLabPort(server);
        float elapsed = -1.0f;
        EXPECT_TRUE(TimedWebRequest("www.qq.com", site, &elapsed)) << row.name;
        EXPECT_GE(elapsed, 0.0f) << row.name;
        EXPECT_LT(elapsed, 1000.0f) << row.name;
        EXPECT_EQ(server.RequestCount(site), 1) << row.name;
    }
    EXPECT_EQ(server.RequestCount(other), 0);
}

TEST_F(HttpRequestTest, RefusedConnectionIsAShortCompletedRequest) {
    server.AddSite({});  // fixes the shared port, on which the other address is closed
    UseLabPort(server);
    float elapsed = -1.0f;
    // A refused connection also returns true. The result says that the request ran to an end, not
    // that a server answered.
    EXPECT_TRUE(TimedWebRequest("www.sina.com.cn", server.RefusingAddress(), &elapsed));
    EXPECT_GE(elapsed, 0.0f);
    EXPECT_LT(elapsed, 1000.0f);
}

TEST_F(HttpRequestTest, SilentServerRunsIntoTheTimeOut) {
    const uint32_t site = server.AddSite({lab::WebBehaviour::Hang, 0, 200, "", ""});
    UseLabPort(server);
    float elapsed = 0.0f;
    // The time-out is reported as a completed request too, so a caller recognises a silent server
    // by an elapsed time of about 5000 ms, not by the return value.
    EXPECT_TRUE(TimedWebRequest("www.baidu.com", site, &elapsed));
    // libcurl's own timer may fire a fraction of a millisecond before ours reads 5000.
    EXPECT_GE(elapsed, 4990.0f);
    EXPECT_LT(elapsed, 5500.0f);
    EXPECT_EQ(server.RequestCount(site), 1);
}

TEST_F(HttpRequestTest, HttpGetJoinsWithOneQuestionMarkAndEncodesNothing) {
    const uint32_t site = server.AddSite({lab::WebBehaviour::Answer, 0, 200, "", "{\"ip\":1}"});
    struct Row {
        std::string path, query, target;
    };
    // The question mark is added without looking at either side: a path that already has one gets
    // a second, and an empty query leaves a bare one at the end. The invalid escape %zz must
    // arrive unchanged.
    const Row rows[] = {
        {"/where", "a=1&b=%zz", "/where?a=1&b=%zz"},
        {"/where?x=1", "y=2?", "/where?x=1?y=2?"},
        {"/where", "", "/where?"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(HttpGet(UrlOf(server, site, row.path), row.query), "{\"ip\":1}") << row.target;
    }
    const auto requests = server.Requests(site);
    // Has to stop the test on a mismatch, since the loop below uses the same index for both lists.
    ASSERT_EQ(requests.size(), std::size(rows));
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].method, "GET");
        EXPECT_EQ(requests[i].target, rows[i].target);
    }
}

TEST_F(HttpRequestTest, FailedTransferGivesAnEmptyBody) {
    server.AddSite({});
    // The caller sees the same empty text for a failed transfer as for a server that sent an empty
    // body.
    EXPECT_EQ(HttpGet(UrlOf(server, server.RefusingAddress(), "/"), "a=1"), "");
    EXPECT_EQ(HttpPostForm(UrlOf(server, server.RefusingAddress(), "/"), {{"a", "1"}}), "");
}

TEST_F(HttpRequestTest, HttpPostFormSendsOnePartPerFieldInOrder) {
    const uint32_t site = server.AddSite({lab::WebBehaviour::Answer, 0, 200, "", "ok"});
    // Includes an empty value, which must still get its part, and a value with &, = and a space,
    // which multipart sends without escaping.
    const std::vector<FormField> fields = {{"mid", "abc"}, {"ver", "1.0.0"}, {"empty", ""},
                                           {"text", "a&b=c d"}};
    EXPECT_EQ(HttpPostForm(UrlOf(server, site, "/poll"), fields), "ok");
    const auto requests = server.Requests(site);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/poll");
    EXPECT_NE(requests[0].head.find("multipart/form-data"), std::string::npos);
    const std::string& body = requests[0].body;
    size_t from = 0;
    for (const auto& field : fields) {
        // The blank line directly after the disposition header means that a part carries no file
        // name or content type of its own.
        const std::string part =
            "Content-Disposition: form-data; name=\"" + field.name + "\"\r\n\r\n" + field.value +
            "\r\n";
        const size_t at = body.find(part, from);
        ASSERT_NE(at, std::string::npos) << field.name << " in " << body;
        // The next search starts behind this part, so fields sent in another order are not found.
        from = at + part.size();
    }
}

TEST(AppendBody, AppendsAllBytesOrRefuses) {
    std::string body = "ab";
    // The length is size times count, here 1 * 3, so the last character of "cdef" is left out.
    // This is the shape of a libcurl write callback, where returning fewer bytes than were offered
    // makes libcurl abort the transfer; that is why a refusal returns 0.
    EXPECT_EQ(AppendBody("cdef", 1, 3, &body), 3u);
    EXPECT_EQ(body, "abcde");
    EXPECT_EQ(AppendBody(nullptr, 1, 3, &body), 0u);
    EXPECT_EQ(AppendBody("x", 1, 1, nullptr), 0u);
}

}  // namespace
}  // namespace online
