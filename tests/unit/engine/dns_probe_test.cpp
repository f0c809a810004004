/*
 * Tests the DNS probe in layers: the bytes of the query, the parsing of a reply, the match between
 * the two, and then whole probes over loopback. The parser tests feed hand-made messages, many of
 * them cut or patched at exact offsets. The probe tests script a lab server by name, send a query
 * through the engine and look at the answer, the elapsed time and the queries the server counted.
 * The probe finds the lab's port through the program settings, so the lab has to be started before
 * a probe is sent.
 */
#include "engine/dns_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/settings.h"
#include "engine/probe_model.h"
#include "platform/net/udp_socket.h"
#include "tests/lab/dns_lab_server.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

platform::Ipv4Address Ip(const char* text) { return platform::ParseDottedQuad(text); }

// ---- the query on the wire ----

TEST(BuildDnsQuery, ThreeLabelNameGivesThe33ByteMessage) {
    const Bytes q = engine::BuildDnsQuery("www.example.com", 0xBEEF);
    // The ID goes out high byte first, then flags with only recursion desired, a question count of
    // 1 and three zero counts: 12 bytes. The name takes 1+3+1+7+1+3+1 = 17 bytes, and type A and
    // class IN take 4, which makes 33.
    const Bytes expected = {0xBE, 0xEF, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x00, 3,    'w',  'w',  'w',  7,    'e',  'x',  'a',  'm',  'p',
                            'l',  'e',  3,    'c',  'o',  'm',  0,    0x00, 0x01, 0x00, 0x01};
    EXPECT_EQ(q, expected);
}

TEST(BuildDnsQuery, LabelsAndLengths) {
    // 63 is the longest label DNS can express, because the top two bits of the length byte are
    // reserved for other uses such as pointers.
    const std::string label63(63, 'a'), label64(64, 'a');
    struct Row {
        const char* why;
        std::string name;
        Bytes wireName;  // empty: the name cannot be encoded
    };
    const Row rows[] = {
        {"trailing dot ends the name itself", "ab.c.", {2, 'a', 'b', 1, 'c', 0}},
        {"two dots end the name at the empty label", "a..b", {1, 'a', 0}},
        {"leading dot is the root name", ".ab", {0}},
        {"case and bytes go out unchanged", "Ab_*", {4, 'A', 'b', '_', '*', 0}},
        {"63-byte label fits", label63, {}},
        {"64-byte label cannot be encoded", label64, {}},
        {"64-byte label after an empty one still counts", "a.." + label64, {}},
        {"empty name", "", {}},
    };
    for (const auto& row : rows) {
        const Bytes q = engine::BuildDnsQuery(row.name, 7);
        // This row also has an empty wireName, so it must be picked out before the next check
        // takes it for a name that cannot be encoded. Its size is 12 + 65 + 4 = 81.
        if (row.name == label63) {
            EXPECT_EQ(q.size(), 63u + 18) << row.why;
            continue;
        }
        if (row.wireName.empty()) {
            EXPECT_TRUE(q.empty()) << row.why;
            continue;
        }
        // The size follows the text, not the encoded name: 12 for the header, the text length plus
        // 2, and 4 for type and class. "a..b" gives 22 bytes although its encoded name ends after
        // 3, so the message proper stops at 19 and three bytes are left over.
        ASSERT_EQ(q.size(), row.name.size() + 18) << row.why;
        const size_t n = row.wireName.size();
        EXPECT_EQ(Bytes(q.begin() + 12, q.begin() + 12 + n), row.wireName) << row.why;
        // Type and class come straight after the name's zero byte, not at the end of the buffer.
        EXPECT_EQ(Bytes(q.begin() + 12 + n, q.begin() + 16 + n), (Bytes{0, 1, 0, 1})) << row.why;
        // The bytes left over when a name ends early must be zero: one for "ab.c.", three for
        // "a..b", none for "Ab_*".
        for (size_t i = 16 + n; i < q.size(); ++i) EXPECT_EQ(q[i], 0) << row.why << " at " << i;
    }
}

// ---- reading replies ----

// A reply as a server sends it for the question "a.b" (owner names are pointers).
class ReplyBytes {
public:
    // Writes a 12-byte header with ID 0x1234 and a 9-byte question, so the first record starts at
    // offset 21. Only the low byte of the answer count is kept, which limits it to 255. The count
    // is whatever the caller says and is not tied to the records added later, so a test can make
    // the two disagree.
    ReplyBytes(uint16_t answers, uint8_t rcode = 0)
        : bytes_{0x12, 0x34, 0x81, static_cast<uint8_t>(0x80 | rcode), 0, 1, 0,
                 static_cast<uint8_t>(answers), 0, 0, 0, 0, 1, 'a', 1, 'b', 0, 0, 1, 0, 1} {}
    // Appends a 12-byte record header and the data. 0xC0 0x0C is a pointer to offset 12, where the
    // question name begins; class IN, a lifetime of 60 seconds and the data length follow. The
    // length is in header bytes 10 and 11, which is why tests patch offset 21 + 11.
    ReplyBytes& Record(uint16_t type, const Bytes& data) {
        const Bytes header = {0xC0, 0x0C, static_cast<uint8_t>(type >> 8),
                              static_cast<uint8_t>(type), 0, 1, 0, 0, 0, 60,
                              static_cast<uint8_t>(data.size() >> 8),
                              static_cast<uint8_t>(data.size())};
        bytes_.insert(bytes_.end(), header.begin(), header.end());
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        return *this;
    }
    // Shortens the message without adjusting its counts or lengths. A size above the current one
    // would add zero bytes instead.
    ReplyBytes& Cut(size_t size) {
        bytes_.resize(size);
        return *this;
    }
    // The offset is not checked, so the byte must already exist: add the record first, then patch
    // it.
    ReplyBytes& Set(size_t offset, uint8_t value) {
        bytes_[offset] = value;
        return *this;
    }
    // Lets a chain of calls stand directly where a row or a function wants plain bytes; the result
    // is a copy.
    operator Bytes() const { return bytes_; }
    size_t size() const { return bytes_.size(); }

private:
    Bytes bytes_;
};

const Bytes kCnameData = {3, 'w', 'w', 'w', 1, 'c', 0};

TEST(ExtractFirstAnswer, WalksTheAnswerSection) {
    struct Row {
        const char* why;
        Bytes reply;
        const char* answer;  // nullptr: no answer
    };
    // Offsets in the damaged rows count from the first record at 21. Cutting at 21 + 11 leaves its
    // header one byte short, and 21 + 14 leaves two of the four address bytes. Length 200 makes
    // the CNAME data end at 233 in a 56-byte message. 0x41 as a length byte has the top bits 01,
    // which mean neither a plain label nor a pointer.
    const Row rows[] = {
        {"one A record", ReplyBytes(1).Record(1, {10, 1, 2, 3}), "10.1.2.3"},
        {"CNAME is stepped over by its length",
         ReplyBytes(2).Record(5, kCnameData).Record(1, {10, 9, 8, 7}), "10.9.8.7"},
        {"first of two A records", ReplyBytes(2).Record(1, {1, 1, 1, 1}).Record(1, {2, 2, 2, 2}),
         "1.1.1.1"},
        {"type A with a 5-byte body is not an address",
         ReplyBytes(2).Record(1, {1, 2, 3, 4, 5}).Record(1, {5, 6, 7, 8}), "5.6.7.8"},
        {"name error without records", ReplyBytes(0, 3), nullptr},
        {"AAAA only", ReplyBytes(1).Record(28, Bytes(16, 0x20)), nullptr},
        {"255.255.255.255 is no answer", ReplyBytes(1).Record(1, {255, 255, 255, 255}), nullptr},
        {"header only", ReplyBytes(1).Cut(12), nullptr},
        {"shorter than a header", ReplyBytes(0).Cut(11), nullptr},
        {"question runs past the end", ReplyBytes(0).Cut(19), nullptr},
        {"record header cut", ReplyBytes(1).Record(1, {1, 2, 3, 4}).Cut(21 + 11), nullptr},
        {"A body cut", ReplyBytes(1).Record(1, {1, 2, 3, 4}).Cut(21 + 14), nullptr},
        {"CNAME claims bytes past the end",
         ReplyBytes(2).Record(5, kCnameData).Record(1, {1, 2, 3, 4}).Set(21 + 11, 200), nullptr},
        {"ANCOUNT larger than the records sent", ReplyBytes(3).Record(5, kCnameData), nullptr},
        {"reserved label type in the question", ReplyBytes(1).Set(12, 0x41).Record(1, {1, 2, 3, 4}),
         nullptr},
    };
    for (const auto& row : rows) {
        // Starting from 0 lets the failing rows show that nothing was written, even where an
        // address was partly present.
        platform::Ipv4Address answer = 0;
        const bool found = engine::ExtractFirstAnswer(row.reply, &answer);
        if (row.answer) {
            EXPECT_TRUE(found) << row.why;
            EXPECT_EQ(platform::FormatDottedQuad(answer), row.answer) << row.why;
        } else {
            EXPECT_FALSE(found) << row.why;
            EXPECT_EQ(answer, 0u) << row.why << ": output untouched";
        }
    }
}

TEST(ExtractFirstAnswer, OwnerNamesWrittenOutAreWalkedAsNames) {
    // Question "a.bc", then a CNAME whose owner is written out as labels, then an A
    // record whose owner ends in a pointer after one label.
    const Bytes reply = {0, 0, 0x81, 0x80, 0, 1, 0, 2, 0, 0, 0, 0,
                         1, 'a', 2, 'b', 'c', 0, 0, 1, 0, 1,
                         1, 'a', 2, 'b', 'c', 0, 0, 5, 0, 1, 0, 0, 0, 60, 0, 2, 0xC0, 0x0C,
                         1, 'x', 0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 9, 8, 7, 6};
    // The second record starts at 22. Its owner takes 6 bytes, the next one's only 4, as a pointer
    // ends a name without a zero byte. A wrong step over either would misread the type field that
    // follows.
    platform::Ipv4Address answer = 0;
    ASSERT_TRUE(engine::ExtractFirstAnswer(reply, &answer));
    EXPECT_EQ(platform::FormatDottedQuad(answer), "9.8.7.6");
    // An owner name that runs past the end is no answer.
    const Bytes cut(reply.begin(), reply.begin() + 26);
    // The 26 bytes kept end after 1 'a' 2 'b', inside the two-letter label of the first record's
    // owner.
    answer = 0;
    EXPECT_FALSE(engine::ExtractFirstAnswer(cut, &answer));
}

TEST(ExtractFirstAnswer, CompressedQuestionNameIsSteppedOver) {
    // Question name given as a pointer, then QTYPE/QCLASS, then one A record.
    const Bytes reply = {0, 0, 0x81, 0x80, 0, 1, 0, 1, 0, 0, 0, 0, 0xC0, 0x0C, 0, 1, 0, 1,
                         0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 9, 8, 7, 6};
    // The pointer sits at offset 12 and refers to offset 12, that is, to itself. Stepping over its
    // two bytes gives the answer, while following it would lead nowhere.
    platform::Ipv4Address answer = 0;
    ASSERT_TRUE(engine::ExtractFirstAnswer(reply, &answer));
    EXPECT_EQ(platform::FormatDottedQuad(answer), "9.8.7.6");
}

TEST(IsReplyTo, NeedsTheIdAndTheResponseBit) {
    // This reply has no answers and still counts: only whether it belongs to the query is judged
    // here, not what it holds.
    const Bytes good = ReplyBytes(0);
    EXPECT_TRUE(engine::IsReplyTo(good, 0x1234));
    EXPECT_FALSE(engine::IsReplyTo(good, 0x1235)) << "other ID";
    // Byte 2 is the first flag byte. 0x01 instead of 0x81 clears the response bit and leaves
    // recursion desired set.
    EXPECT_FALSE(engine::IsReplyTo(Bytes(ReplyBytes(0).Set(2, 0x01)), 0x1234)) << "QR = 0";
    // The ID and the response bit are both present and right in these three bytes, but a message
    // without a whole header is refused.
    EXPECT_FALSE(engine::IsReplyTo(Bytes{0x12, 0x34, 0x81}, 0x1234)) << "too short";
}

// ---- the probe against the loopback lab ----

class ProbeDnsServer : public ::testing::Test {
protected:
    // Each test gets a lab of its own, so the query counts and the last query start afresh.
    void SetUp() override {
        dns_ = lab::StartDnsLabForProgram();
        ASSERT_TRUE(dns_);
    }
    // Only the lab's address is passed; its port is already in the settings. A null elapsed is
    // allowed, a null answer is not.
    bool Probe(const std::string& name, platform::Ipv4Address* answer, float* elapsed = nullptr) {
        return engine::ProbeDnsServer(name, dns_->AddressValue(), answer, elapsed);
    }
    std::unique_ptr<lab::DnsLabServer> dns_;
};

TEST_F(ProbeDnsServer, AnswersWithTheFirstAddressAndTheTime) {
    dns_->Script("www.site.test", lab::DnsScript::A({"10.0.0.7", "10.0.0.8"}));
    platform::Ipv4Address answer = 0;
    float elapsed = -1;
    ASSERT_TRUE(Probe("www.site.test", &answer, &elapsed));
    EXPECT_EQ(answer, Ip("10.0.0.7"));
    EXPECT_GT(elapsed, 0.0f);
    EXPECT_LT(elapsed, engine::FailureMs);
    EXPECT_EQ(dns_->QueriesFor("www.site.test"), 1) << "exactly one send";

    // The query on the wire is the hand-built one, with the ID it was sent with.
    const Bytes sent = dns_->LastQuery();
    ASSERT_GE(sent.size(), 2u);
    // The ID is random, so it is read back from the first two bytes and used to rebuild the
    // expected query, which must then match byte for byte.
    const uint16_t id = static_cast<uint16_t>(sent[0] << 8 | sent[1]);
    EXPECT_EQ(sent, engine::BuildDnsQuery("www.site.test", id));

    // Cleared so that the second probe has to write the address itself.
    answer = 0;
    EXPECT_TRUE(Probe("www.site.test", &answer)) << "without the elapsed output";
    EXPECT_EQ(answer, Ip("10.0.0.7"));
}

TEST_F(ProbeDnsServer, RepliesWithoutAnUsableAddressFail) {
    lab::DnsScript cnameThenA = lab::DnsScript::A({"10.2.2.2"});
    cnameThenA.cnames = {"edge.cdn.test", "node.cdn.test"};
    lab::DnsScript ipv6Only;
    ipv6Only.ipv6 = {"fd00::1", "fd00::2"};
    lab::DnsScript cut = lab::DnsScript::A({"10.3.3.3"});
    // "cut.site.test" has 13 characters, so its question takes 13 + 2 + 4 = 19 bytes and the cut
    // falls at byte 45.
    cut.cutTo = 12 + 19 + 12 + 2;  // header, question, A record header and half its body
    lab::DnsScript overlong;
    overlong.cnames = {"x.test"};
    overlong.addresses = {"10.9.9.9"};
    overlong.extraRdLength = 40;  // the A record claims 44 bytes
    struct Row {
        const char* name;
        lab::DnsScript script;
        const char* answer;
    };
    const Row rows[] = {
        {"cname.site.test", cnameThenA, "10.2.2.2"},
        {"nx.site.test", lab::DnsScript::NxDomain(), nullptr},
        {"six.site.test", ipv6Only, nullptr},
        {"ones.site.test", lab::DnsScript::A({"255.255.255.255"}), nullptr},
        {"cut.site.test", cut, nullptr},
        {"long.site.test", overlong, nullptr},
    };
    for (const auto& row : rows) dns_->Script(row.name, row.script);
    for (const auto& row : rows) {
        // No row expects 1 or -1, so an output that was set to zero on failure would be noticed
        // too.
        platform::Ipv4Address answer = 1;
        float elapsed = -1;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = Probe(row.name, &answer, &elapsed);
        if (row.answer) {
            EXPECT_TRUE(ok) << row.name;
            EXPECT_EQ(platform::FormatDottedQuad(answer), row.answer) << row.name;
        } else {
            EXPECT_FALSE(ok) << row.name;
            EXPECT_EQ(answer, 1u) << row.name << ": outputs untouched";
            EXPECT_EQ(elapsed, -1) << row.name;
            // A genuine reply ends the wait even without an address.
            EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << row.name;
        }
        // An unusable reply must not lead to a second query.
        EXPECT_EQ(dns_->QueriesFor(row.name), 1) << row.name;
    }
}

TEST_F(ProbeDnsServer, IgnoresSpoofedRepliesAndWaitsForTheServer) {
    lab::DnsScript script = lab::DnsScript::A({"10.4.4.4"});
    // Each decoy fails a different check: the ID, the response bit, the source port or the source
    // address.
    script.decoys = {lab::DnsDecoy::WrongId, lab::DnsDecoy::NotResponse,
                     lab::DnsDecoy::WrongSourcePort, lab::DnsDecoy::WrongSourceAddress};
    // The elapsed time checked below must cover this delay, so a probe that stopped at an early
    // decoy would show in its time as well as in its answer.
    script.delay = 40ms;
    dns_->Script("spoof.site.test", script);
    platform::Ipv4Address answer = 0;
    float elapsed = 0;
    ASSERT_TRUE(Probe("spoof.site.test", &answer, &elapsed));
    EXPECT_EQ(answer, Ip("10.4.4.4")) << "not the decoys' " << script.decoyAddress;
    EXPECT_GE(elapsed, 40.0f);
}

TEST_F(ProbeDnsServer, TimesTheDelayOfTheReply) {
    lab::DnsScript script = lab::DnsScript::A({"10.5.5.5"});
    script.delay = 25ms;
    dns_->Script("slow.site.test", script);
    platform::Ipv4Address answer = 0;
    float elapsed = 0;
    ASSERT_TRUE(Probe("slow.site.test", &answer, &elapsed));
    // The lower bound is the scripted delay; the upper one is only the failure value, so that a
    // busy machine does not fail the test.
    EXPECT_GE(elapsed, 25.0f);
    EXPECT_LT(elapsed, engine::FailureMs);
}

TEST_F(ProbeDnsServer, TrailingDotAsksForTheSameName) {
    dns_->Script("dot.site.test", lab::DnsScript::A({"10.6.6.6"}));
    platform::Ipv4Address answer = 0;
    ASSERT_TRUE(Probe("dot.site.test.", &answer));
    EXPECT_EQ(answer, Ip("10.6.6.6"));
    // The text has 14 characters, so the query has 32 bytes, one more than without the dot. The
    // message proper ends at 31 and the last byte is filler.
    EXPECT_EQ(dns_->LastQuery().size(), std::string("dot.site.test.").size() + 18);
}

TEST_F(ProbeDnsServer, UnencodableOrMissingInputSendsNothing) {
    platform::Ipv4Address answer = 0;
    EXPECT_FALSE(Probe(std::string(64, 'x') + ".site.test", &answer));
    EXPECT_FALSE(Probe("", &answer));
    // The name is fine here, but with nowhere to put the answer the call fails before it sends.
    EXPECT_FALSE(engine::ProbeDnsServer("www.site.test", dns_->AddressValue(), nullptr));
    EXPECT_EQ(answer, 0u);

    // Loopback delivers in order: once a later query has arrived, nothing came before it.
    dns_->Script("after.site.test", lab::DnsScript::A({"10.7.7.7"}));
    ASSERT_TRUE(Probe("after.site.test", &answer));
    // The single query is the one for after.site.test; a send from any of the three calls above
    // would raise the count.
    EXPECT_EQ(dns_->TotalQueries(), 1);
}

TEST_F(ProbeDnsServer, EachQueryHasItsOwnRandomId) {
    dns_->Script("id.site.test", lab::DnsScript::A({"10.8.8.8"}));
    std::vector<uint16_t> ids;
    for (int i = 0; i < 4; ++i) {
        platform::Ipv4Address answer = 0;
        ASSERT_TRUE(Probe("id.site.test", &answer));
        // LastQuery holds just the latest message, so the ID has to be read after each probe.
        const Bytes sent = dns_->LastQuery();
        ids.push_back(static_cast<uint16_t>(sent[0] << 8 | sent[1]));
    }
    // Four equal 16-bit IDs by chance: one in 2^48.
    EXPECT_FALSE(ids[0] == ids[1] && ids[1] == ids[2] && ids[2] == ids[3]);
}

// Without the right to bind the DNS port (or with it taken), the lab moves to an
// ephemeral port and the probe follows through the dnsPort setting.
TEST(ProbeDnsServerLab, FallsBackToAnEphemeralPort) {
    platform::UdpSocket holder;  // every address's port: no 127.x.y.z can bind it
    // Port 0 lets the system choose a free port. The holder must stay open for the whole test, or
    // the lab could bind the port it is meant to find taken.
    ASSERT_TRUE(holder.Open() && holder.Bind(0, 0));
    app::ProgramSettings settings = app::Settings();
    settings.dnsPort = holder.LocalPort();
    app::ReplaceSettings(settings);

    auto dns = lab::StartDnsLabForProgram();
    ASSERT_TRUE(dns);
    EXPECT_NE(dns->Port(), holder.LocalPort());
    // The lab writes the port it got back into the settings, and the probe below relies on that
    // because it is given only an address.
    EXPECT_EQ(app::Settings().dnsPort, dns->Port());
    dns->Script("eph.site.test", lab::DnsScript::A({"10.9.0.1"}));
    platform::Ipv4Address answer = 0;
    ASSERT_TRUE(engine::ProbeDnsServer("eph.site.test", dns->AddressValue(), &answer));
    EXPECT_EQ(answer, Ip("10.9.0.1"));
}

}  // namespace
