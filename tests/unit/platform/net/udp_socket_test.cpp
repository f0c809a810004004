/*
 * Sends datagrams between sockets on the loopback address and checks what the receiver reports
 * about them. Each receive takes an absolute deadline on the nanosecond counter that Now() reads,
 * and arrival stamps use the same counter, so the two can be compared directly. Waiting, closed
 * and moved-from sockets are covered too, and a last test checks the random byte source.
 */
#include "platform/net/udp_socket.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/process/clock.h"
#include "platform/process/random.h"

namespace {

const platform::Ipv4Address kLoopback = platform::HostToNetwork32(0x7F000001u);

int64_t Now() {
    int64_t now = 0;
    platform::QueryPerformanceCounter(&now);
    return now;
}

TEST(UdpSocket, DeliversDatagramWithItsSource) {
    platform::UdpSocket server, client;
    ASSERT_TRUE(server.Open() && server.Bind(kLoopback, 0) && server.EnableArrivalTimes());
    ASSERT_TRUE(client.Open() && client.Bind(kLoopback, 0));
    // Binding to port 0 lets the system pick a free port, so LocalPort() is the only way to learn
    // where to send.
    ASSERT_TRUE(client.SendTo("ping", 4, kLoopback, server.LocalPort()));

    // Four bytes are sent into room for two, so size must report the 2 bytes stored.
    char buffer[2] = {};
    platform::Datagram d;
    ASSERT_EQ(server.ReceiveUntil(buffer, sizeof buffer, Now() + 2'000'000'000, &d),
              platform::ReceiveStatus::Received);
    EXPECT_EQ(d.size, 2u) << "a longer datagram is cut to the buffer";
    EXPECT_EQ(std::memcmp(buffer, "pi", 2), 0);
    EXPECT_EQ(d.from, kLoopback);
    EXPECT_EQ(d.fromPort, client.LocalPort());
    EXPECT_NE(d.arrival, 0);
}

TEST(UdpSocket, ArrivalTimeIsWhenTheDatagramCameNotWhenItWasRead) {
    platform::UdpSocket server, client;
    ASSERT_TRUE(server.Open() && server.Bind(kLoopback, 0) && server.EnableArrivalTimes());
    ASSERT_TRUE(client.Open() && client.Bind(kLoopback, 0));
    // The kernel turns arrival stamping on a moment after the first socket asks for it
    // (until then it stamps at the read), so try a few datagrams before judging.
    bool stampedAtArrival = false;
    for (int attempt = 0; attempt < 20 && !stampedAtArrival; ++attempt) {
        // Two readings bracket the send. A stamp taken at the read would be at least 100 ms after
        // afterSend and fail the 50 ms upper bound, while a stamp taken on arrival passes it.
        const int64_t beforeSend = Now();
        ASSERT_TRUE(client.SendTo("ping", 4, kLoopback, server.LocalPort()));
        const int64_t afterSend = Now();
        platform::Sleep(100);
        char buffer[8] = {};
        platform::Datagram d;
        ASSERT_EQ(server.ReceiveUntil(buffer, sizeof buffer, Now() + 2'000'000'000, &d),
                  platform::ReceiveStatus::Received);
        // The stamp moved onto the counter carries the jitter of two clock reads; it
        // stays well below the 100 ms slept before the read.
        EXPECT_GT(d.arrival, beforeSend - 50'000'000);
        stampedAtArrival = d.arrival < afterSend + 50'000'000;
    }
    EXPECT_TRUE(stampedAtArrival);
}

TEST(UdpSocket, ReceiveWaitsUntilTheDeadlineAndNoLonger) {
    platform::UdpSocket s;
    ASSERT_TRUE(s.Open() && s.Bind(kLoopback, 0));
    ASSERT_TRUE(s.SetReceiveTimeout(5000) && s.SetSendTimeout(5000));
    char buffer[16];
    platform::Datagram d;
    const int64_t start = Now();
    // The deadline is 30 ms after start, and the wait must not end before it even with socket
    // timeouts set.
    EXPECT_EQ(s.ReceiveUntil(buffer, sizeof buffer, start + 30'000'000, &d),
              platform::ReceiveStatus::TimedOut);
    EXPECT_GE(Now() - start, 30'000'000);
    EXPECT_EQ(s.ReceiveUntil(buffer, sizeof buffer, start, &d), platform::ReceiveStatus::TimedOut)
        << "a deadline in the past does not wait";
}

TEST(UdpSocket, ClosedSocketFailsEverything) {
    platform::UdpSocket s;
    char buffer[4];
    platform::Datagram d;
    // The socket was never opened, so a receive must report Failed at once rather than look like a
    // timeout.
    EXPECT_FALSE(s.SetReceiveTimeout(10));
    EXPECT_FALSE(s.SendTo("x", 1, kLoopback, 9));
    EXPECT_EQ(s.ReceiveUntil(buffer, sizeof buffer, Now() + 1'000'000, &d),
              platform::ReceiveStatus::Failed);
    ASSERT_TRUE(s.Open());
    // A move hands the open socket over, leaving the source closed so that two objects never own
    // one descriptor.
    platform::UdpSocket moved = std::move(s);
    EXPECT_FALSE(s.IsOpen());
    EXPECT_TRUE(moved.IsOpen());
}

TEST(Random, FillsBuffersDifferently) {
    uint8_t a[32] = {}, b[32] = {};
    ASSERT_TRUE(platform::FillRandom(a, sizeof a));
    ASSERT_TRUE(platform::FillRandom(b, sizeof b));
    // Both buffers start as zeros, so a fill that reported success without writing would leave
    // them equal. Two random 32-byte buffers match with a chance of 1 in 2^256.
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

}  // namespace
