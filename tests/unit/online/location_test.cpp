/*
 * Checks the signed query that asks a web service for the caller's address, city and provider, and
 * the reading of its JSON reply. The plain tests call the string builders, the digit generator and
 * the reply reader directly, while the fixture tests run a lab server and let QueryLocation make
 * the whole trip. The service URL and the salt come from settings shared by the process, which
 * Serve replaces, so Serve has to run before the query that is meant for it.
 */
#include "online/location.h"

#include <gtest/gtest.h>

#include <set>

#include "app/settings.h"
#include "engine/md5.h"
#include "online/http_request.h"
#include "tests/lab/service_lab.h"

namespace online {
namespace {

// The sender takes this salt from the settings that Serve installs, and LocationQueryValid gets
// the same one to judge what arrived.
constexpr char kSalt[] = "0123456789abcdef0123456789abcdef";

TEST(LocationQuery, SignatureAndQueryStrings) {
    // The signed text runs ip, r and src together without separators and ends with the salt, while
    // the query itself starts with src and joins with '&'. Both orders are fixed separately, so
    // reordering one leaves the other as it is.
    EXPECT_EQ(LocationSignatureString("0427", kSalt), std::string("ip=r=0427src=safe_dns") + kSalt);
    EXPECT_EQ(LocationQueryString("0427", "abc"), "src=safe_dns&r=0427&ip=&guid=abc");
    const std::string guid = engine::Md5Hex(LocationSignatureString("0427", kSalt));
    EXPECT_TRUE(lab::LocationQueryValid("/?" + LocationQueryString("0427", guid), kSalt));
    // The same query fails under another salt, which shows that the guid really depends on it.
    EXPECT_FALSE(lab::LocationQueryValid("/?" + LocationQueryString("0427", guid), "other"));
}

TEST(RandomDigits, FourDigitsFromTheSeedWithZerosInEveryPlace) {
    EXPECT_EQ(RandomDigits(12345), RandomDigits(12345));  // same tick, same r
    std::set<std::string> seen;
    // Notes for each place whether a '0' ever appeared there. A generator that only drew from 1000
    // to 9999 would pass the length check but never put a zero first.
    bool zeroAt[4] = {};
    for (uint32_t seed = 0; seed < 2000; ++seed) {
        const std::string r = RandomDigits(seed);
        ASSERT_EQ(r.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            ASSERT_TRUE(r[i] >= '0' && r[i] <= '9') << r;
            if (r[i] == '0') zeroAt[i] = true;
        }
        seen.insert(r);
    }
    for (bool zero : zeroAt) EXPECT_TRUE(zero);
    EXPECT_GT(seen.size(), 1000u);
    // Without a seed from the test the digits can't be predicted, so only the length is checked.
    EXPECT_EQ(RandomDigits().size(), 4u);
}

TEST(LocationReply, Cases) {
    struct Row {
        const char* name;
        std::string body;
        bool result;
        std::wstring ip, city, isp;  // expected outputs (untouched ones stay "-")
    } rows[] = {
        {"complete", R"({"errno":0,"ip":"1.2.3.4","data":{"city":"杭州","isp":"电信"}})", true,
         L"1.2.3.4", L"杭州", L"电信"},
        {"errno missing", R"({"ip":"1.2.3.4"})", true, L"1.2.3.4", L"", L""},
        {"no members", "{}", true, L"", L"", L""},
        {"other members ignored",
         R"({"errno":0,"ip":"5.6.7.8","x":[1],"data":{"city":"a","isp":"b","y":2}})", true,
         L"5.6.7.8", L"a", L"b"},
        {"null and boolean texts", R"({"ip":null,"data":{"city":true,"isp":false}})", true, L"",
         L"true", L"false"},
        {"errno as a string", R"({"errno":"0","ip":"1.2.3.4"})", false, L"-", L"-", L"-"},
        {"errno not 0", R"({"errno":3,"ip":"1.2.3.4"})", false, L"-", L"-", L"-"},
        {"ip a number", R"({"errno":0,"ip":1234})", false, L"-", L"-", L"-"},
        {"data not an object", R"({"ip":"1.2.3.4","data":"x"})", false, L"1.2.3.4", L"-", L"-"},
        {"isp an object", R"({"ip":"1.2.3.4","data":{"city":"c","isp":{}}})", false, L"1.2.3.4",
         L"c", L"-"},
        {"not JSON", "<html>busy</html>", false, L"-", L"-", L"-"},
        {"empty", "", false, L"-", L"-", L"-"},
        {"string root", R"("1.2.3.4")", false, L"-", L"-", L"-"},
        {"array root", R"([{"ip":"1.2.3.4"}])", false, L"-", L"-", L"-"},
    };
    for (const Row& row : rows) {
        // The "-" tells an output that was never touched from one that was set to an empty text. A
        // failing reply can leave some outputs filled: with an object as isp, ip and city are
        // already written and only isp keeps its "-".
        std::wstring ip = L"-", city = L"-", isp = L"-";
        EXPECT_EQ(ReadLocationReply(row.body, &ip, &city, &isp), row.result) << row.name;
        EXPECT_EQ(ip, row.ip) << row.name;
        EXPECT_EQ(city, row.city) << row.name;
        EXPECT_EQ(isp, row.isp) << row.name;
    }
}

class LocationService : public ::testing::Test {
  protected:
    // A location service answering body; the settings point at it.
    uint32_t Serve(const std::string& body) {
        lab::WebSite site;
        site.body = body;
        const uint32_t address = server_.AddSite(site);
        // Works on a copy of the current settings, so the fields that are not about the location
        // service keep their values.
        auto settings = app::Settings();
        settings.locationUrl = lab::ServiceUrl(server_, address, "/");
        settings.locationSalt = kSalt;
        app::ReplaceSettings(settings);
        return address;
    }

    lab::HttpLabServer server_;
};

TEST_F(LocationService, SendsASignedQueryAndReadsTheReply) {
    const uint32_t address =
        Serve(R"({"errno":0,"ip":"203.0.113.9","data":{"city":"北京","isp":"联通"}})");
    LocationInfo info;
    ASSERT_TRUE(QueryLocation(&info));
    EXPECT_EQ(info.ip, L"203.0.113.9");
    EXPECT_EQ(info.city, L"北京");
    EXPECT_EQ(info.isp, L"联通");
    const auto requests = server_.Requests(address);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // The digits after r differ from run to run, so only the fixed start is compared here and the
    // signature check covers the rest.
    EXPECT_TRUE(requests[0].target.starts_with("/?src=safe_dns&r=")) << requests[0].target;
    EXPECT_TRUE(lab::LocationQueryValid(requests[0].target, kSalt)) << requests[0].target;
}

TEST_F(LocationService, FailingRepliesGiveFalse) {
    for (const char* body :
         {"", R"({"errno":"0","ip":"1.2.3.4"})", "not json", R"({"errno":0,"ip":["1.2.3.4"]})"}) {
        Serve(body);
        LocationInfo info;
        EXPECT_FALSE(QueryLocation(&info)) << body;
    }
    // One request for each of the four bodies: a reply that can't be used is not asked for again.
    EXPECT_EQ(server_.TotalRequests(), 4);
}

TEST(LocationQuery, DoesNothingWithoutAServiceUrl) {
    auto settings = app::Settings();
    settings.locationUrl.clear();
    app::ReplaceSettings(settings);
    LocationInfo info;
    EXPECT_FALSE(QueryLocation(&info));
    EXPECT_FALSE(QueryLocation(nullptr, nullptr, nullptr));
}

int FailingInit(long) { return 2; }

TEST_F(LocationService, SendsNothingWithoutTheNetworkLibrary) {
    SetGlobalInitForTesting(FailingInit);
    Serve(R"({"errno":0,"ip":"1.2.3.4"})");
    LocationInfo info;
    EXPECT_FALSE(QueryLocation(&info));
    // The server is up and the settings name it, so a count of zero means that the query stopped
    // before sending.
    EXPECT_EQ(server_.TotalRequests(), 0);
}

}  // namespace
}  // namespace online
