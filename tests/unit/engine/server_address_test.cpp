/*
 * Checks how a server's text becomes a protocol, a numeric address, a port and, depending on the
 * protocol, a certificate name or a URL. Two tables drive the parser: accepted texts are compared
 * field by field, refused ones by a piece of the message and by an output that must stay
 * untouched. The last test covers what the parser leaves open, since a text without a port stores
 * 0 and Port() then supplies the default of the protocol.
 */
#include "engine/server_address.h"

#include <gtest/gtest.h>

#include "app/settings.h"

namespace engine {
namespace {

// One accepted text and the fields expected from it. A field that the protocol does not use is
// left empty.
struct Good {
    const char* text;
    DnsProtocol protocol;
    const char* address;  // canonical
    uint16_t port;        // as given, 0 for none
    const char* tlsName;
    const char* url;      // HTTPS only
};

TEST(ServerAddress, ReadsEveryForm) {
    // Several rows pin down a normal form: IPv6 is lower-cased and its zeros are shortened, and
    // the final dot of a certificate name is dropped. An IPv6 address needs brackets before a
    // port, as its own colons would be ambiguous. In an https text the last '@' splits off the
    // address, so "/q/a@b@[2001:db8::53]" keeps "/q/a@b" as its path. A URL whose host is already
    // numeric needs no '@' part.
    const Good rows[] = {
        {"192.0.2.53", DnsProtocol::Udp, "192.0.2.53", 0, "", ""},
        {"192.0.2.53:5353", DnsProtocol::Udp, "192.0.2.53", 5353, "", ""},
        {"2001:db8::53", DnsProtocol::Udp, "2001:db8::53", 0, "", ""},
        {"2001:DB8:0:0::53", DnsProtocol::Udp, "2001:db8::53", 0, "", ""},
        {"[2001:db8::53]", DnsProtocol::Udp, "2001:db8::53", 0, "", ""},
        {"[2001:db8::53]:5353", DnsProtocol::Udp, "2001:db8::53", 5353, "", ""},
        {"::ffff:192.0.2.1", DnsProtocol::Udp, "::ffff:192.0.2.1", 0, "", ""},
        {"tls://192.0.2.53#dns.example", DnsProtocol::Tls, "192.0.2.53", 0, "dns.example", ""},
        {"tls://192.0.2.53:8853#dns.example.", DnsProtocol::Tls, "192.0.2.53", 8853, "dns.example", ""},
        {"tls://[2001:db8::53]:8853#dns.example", DnsProtocol::Tls, "2001:db8::53", 8853, "dns.example", ""},
        {"tls://2001:db8::53#dns.example", DnsProtocol::Tls, "2001:db8::53", 0, "dns.example", ""},
        {"https://dns.example/dns-query@192.0.2.53", DnsProtocol::Https, "192.0.2.53", 0, "",
         "https://dns.example/dns-query"},
        {"https://dns.example:8443/q/a@b@[2001:db8::53]", DnsProtocol::Https, "2001:db8::53", 8443, "",
         "https://dns.example:8443/q/a@b"},
        {"https://192.0.2.53/dns-query", DnsProtocol::Https, "192.0.2.53", 0, "",
         "https://192.0.2.53/dns-query"},
        {"https://[2001:db8::53]:8443/dns-query", DnsProtocol::Https, "2001:db8::53", 8443, "",
         "https://[2001:db8::53]:8443/dns-query"},
    };
    for (const Good& row : rows) {
        ServerAddress parsed;
        std::string why;
        // A refused row ends the test, because the comparisons below would only read fields that
        // were never filled.
        ASSERT_TRUE(ParseServerAddress(row.text, &parsed, &why)) << row.text << ": " << why;
        EXPECT_EQ(parsed.protocol, row.protocol) << row.text;
        // ProtocolOf works from the text alone and has to agree with the full parser.
        EXPECT_EQ(ProtocolOf(row.text), row.protocol) << row.text;
        EXPECT_EQ(platform::FormatIpAddress(parsed.address), row.address) << row.text;
        // This is the stored field and not Port(), so 0 still shows that the text named no port.
        EXPECT_EQ(parsed.port, row.port) << row.text;
        EXPECT_EQ(parsed.tlsName, row.tlsName) << row.text;
        if (row.protocol == DnsProtocol::Https) {
            EXPECT_EQ(parsed.Url(), row.url) << row.text;
        }
    }
}

TEST(ServerAddress, RefusesMalformedTextsWithAReason) {
    struct Bad {
        const char* text;
        const char* reason;  // a piece of the message
    };
    // Ports run from 1 to 65535 without leading zeros, so 0, 65536 and 053 are all refused. A tls
    // text needs a certificate name after '#', and an https text with a host name needs a numeric
    // address after '@', so that reaching the server takes no lookup. The quoted '' in two rows
    // shows that a colon with nothing after it is reported as an empty port.
    const Bad rows[] = {
        {"", "not a dotted-quad"},
        {"192.0.2", "not a dotted-quad"},
        {"192.0.2.256", "not a dotted-quad"},
        {"0x7f.0.0.1", "not a dotted-quad"},
        {"127.0.0.070", "not a dotted-quad"},  // octal to some readers
        {"255.255.255.255", "not a dotted-quad"},  // the parser's "no address"
        {" 192.0.2.53", "not a dotted-quad"},
        {"192.0.2.53:0", "not a port"},
        {"192.0.2.53:65536", "not a port"},
        {"192.0.2.53:053", "not a port"},
        {"192.0.2.53:", "not a port"},
        {"2001:db8::53%eth0", "not a dotted-quad"},
        {"[2001:db8::53", "without ']'"},
        {"[192.0.2.53]:53", "not an IPv6"},
        {"[2001:db8::53]5353", "only ':PORT'"},
        {"2001:db8:::53", "not a dotted-quad"},
        {"udp://192.0.2.53", "only tls:// and https://"},
        {"tls://192.0.2.53", "certificate name"},
        {"tls://192.0.2.53#", "not a host name"},
        {"tls://192.0.2.53#bad name", "not a host name"},
        {"tls://dns.example#dns.example", "not a dotted-quad"},
        {"tls://192.0.2.53:99999#dns.example", "not a port"},
        {"https://dns.example", "needs a path"},
        {"https://dns.example/", "not a usable path"},
        {"https://dns.example/dns query@192.0.2.53", "not a usable path"},
        {"https://dns.example/q?dns=x@192.0.2.53", "not a usable path"},
        {"https://dns.example/dns-query", "give the address"},
        {"https://dns.example/dns-query@dns.example", "not a dotted-quad"},
        {"https://192.0.2.53/dns-query@192.0.2.54", "an address already"},
        {"https://bad_host!/dns-query@192.0.2.53", "not a host name"},
        {"https://dns.example:/dns-query@192.0.2.53", "'' is not a port"},
        {"https://[2001:db8::53]:/dns-query", "'' is not a port"},
        {"https://dns.example:0/dns-query@192.0.2.53", "not a port"},
        {"https://[2001:db8::53/dns-query", "without ']'"},
    };
    for (const Bad& row : rows) {
        ServerAddress parsed;
        // No row contains port 7, so finding it afterwards shows that the parser did not write the
        // port before refusing.
        parsed.port = 7;
        std::string why;
        EXPECT_FALSE(ParseServerAddress(row.text, &parsed, &why)) << row.text;
        EXPECT_NE(why.find(row.reason), std::string::npos) << row.text << ": " << why;
        EXPECT_EQ(parsed.port, 7) << row.text << ": a refused text leaves the parsed alone";
    }
}

TEST(ServerAddress, DefaultPortsFollowTheProtocol) {
    // This is a copy, so the change takes effect only through ReplaceSettings. With 5300 instead
    // of the usual 53, the result below can only come from the setting.
    auto settings = app::Settings();
    settings.dnsPort = 5300;
    app::ReplaceSettings(settings);
    // One object serves all four parses, so each must overwrite what the previous one left, such
    // as the protocol.
    ServerAddress parsed;
    ASSERT_TRUE(ParseServerAddress("192.0.2.53", &parsed, nullptr));
    EXPECT_EQ(parsed.Port(), 5300);
    EXPECT_TRUE(parsed.IsPlainIpv4());
    ASSERT_TRUE(ParseServerAddress("tls://192.0.2.53#n.example", &parsed, nullptr));
    EXPECT_EQ(parsed.Port(), DefaultTlsPort);
    // The address is IPv4 here too, but plain also requires unencrypted DNS.
    EXPECT_FALSE(parsed.IsPlainIpv4());
    ASSERT_TRUE(ParseServerAddress("https://n.example/q@192.0.2.53", &parsed, nullptr));
    EXPECT_EQ(parsed.Port(), DefaultHttpsPort);
    ASSERT_TRUE(ParseServerAddress("[2001:db8::53]:99", &parsed, nullptr));
    // A port in the text wins over the configured 5300.
    EXPECT_EQ(parsed.Port(), 99);
}

}  // namespace
}  // namespace engine
