/*
 * Sends DNS queries over one TLS connection that is kept between calls. Query builds a message
 * with a random ID, opens the stream if needed and lets Exchange frame it and wait for the
 * matching reply; a kept connection that turns out broken is replaced once. Deadlines are absolute
 * performance-counter values, so several reads can share one time limit. Calls share the stream
 * and failure_ and must not overlap.
 */
#include "engine/tls_probe.h"

#include <utility>

#include "engine/dns_probe.h"
#include "engine/probe_model.h"
#include "platform/process/clock.h"
#include "platform/process/random.h"

namespace engine {
namespace {

int64_t DeadlineAfter(unsigned milliseconds) {
    int64_t now = 0, frequency = 0;
    platform::QueryPerformanceCounter(&now);
    platform::QueryPerformanceFrequency(&frequency);
    // At 10,000,000 ticks a second, 1500 ms adds 15,000,000. Multiplying before dividing keeps the
    // fraction of a second.
    return now + frequency * milliseconds / 1000;
}

}  // namespace

float CounterMs(int64_t from, int64_t to) {
    int64_t frequency = 0;
    if (!platform::QueryPerformanceFrequency(&frequency) || frequency <= 0) return 0.0f;
    // At 10,000,000 ticks a second, a difference of 25,000 gives 2.5 ms; dividing as double keeps
    // the fraction.
    return static_cast<float>(static_cast<double>((to - from) * 1000) / static_cast<double>(frequency));
}

TlsProbe::TlsProbe(const platform::IpAddress& address, uint16_t port, std::string name,
                   std::string caFile)
    : address_(address), port_(port), name_(std::move(name)), caFile_(std::move(caFile)) {}

bool TlsProbe::Open(int64_t deadline) {
    if (!stream_.Connect(address_, port_, name_, caFile_, deadline, &failure_)) return false;
    ++connections_;
    // The first set-up is the one a stub resolver pays; later ones replace a dropped
    // connection and are not the server's set-up time.
    if (handshakeMs_ < 0) handshakeMs_ = CounterMs(stream_.StartedAt(), stream_.EstablishedAt());
    return true;
}

// Frame (RFC 7858 3.3, as for DNS over TCP):  length (2, big-endian) | message
bool TlsProbe::Exchange(const std::vector<uint8_t>& query, std::vector<uint8_t>* reply,
                        int64_t deadline, bool* broken) {
    *broken = false;
    std::vector<uint8_t> frame;
    frame.reserve(query.size() + 2);
    // A 300-byte query gets the prefix 1, 44; a reply's length is read back as 1 * 256 + 44.
    frame.push_back(static_cast<uint8_t>(query.size() >> 8));
    frame.push_back(static_cast<uint8_t>(query.size() & 0xFF));
    frame.insert(frame.end(), query.begin(), query.end());
    if (!stream_.SendAll(frame.data(), frame.size(), deadline)) {
        failure_ = "the connection broke while sending";
        *broken = true;
        return false;
    }
    // The deadline is not renewed, so unrelated messages cannot prolong the wait. A failed or late
    // read of the body meets the same checks as one of the prefix.
    for (;;) {
        uint8_t length[2];
        platform::ReceiveStatus status = stream_.ReceiveExact(length, 2, deadline);
        if (status == platform::ReceiveStatus::Received) {
            reply->assign(static_cast<size_t>(length[0] << 8 | length[1]), 0);
            status = stream_.ReceiveExact(reply->data(), reply->size(), deadline);
        }
        if (status == platform::ReceiveStatus::TimedOut) {
            failure_ = "no reply in time";
            // Half a message may be left: the stream cannot be read on.
            stream_.Close();
            // broken stays false, so Query does not repeat a timed-out query.
            return false;
        }
        if (status == platform::ReceiveStatus::Failed) {
            failure_ = "the server closed the connection";
            *broken = true;
            return false;
        }
        // Another message (a late reply to nothing of ours) is passed over.
        if (IsReplyToQuery(*reply, query)) return true;
    }
}

DnsQueryResult TlsProbe::Query(const std::string& hostName, uint16_t type, unsigned timeoutMs) {
    DnsQueryResult result;
    failure_.clear();
    uint16_t id = 0;
    if (!platform::FillRandom(&id, sizeof id)) return result;
    const std::vector<uint8_t> query = BuildDnsQuery(hostName, id, type);
    if (query.empty()) {
        failure_ = "the name cannot be sent";
        return result;
    }
    std::vector<uint8_t> reply;
    // A kept connection the server has closed meanwhile is opened once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool reused = stream_.IsOpen();
        // Set-up and exchange each get the full time-out, so a call that replaces a connection can
        // take about three times timeoutMs.
        if (!reused && !Open(DeadlineAfter(timeoutMs))) return result;
        int64_t t0 = 0, t1 = 0;
        // Started after Open, so the set-up is not part of the query's time.
        platform::QueryPerformanceCounter(&t0);
        bool broken = false;
        const bool answered = Exchange(query, &reply, DeadlineAfter(timeoutMs), &broken);
        platform::QueryPerformanceCounter(&t1);
        if (answered) {
            result.replied = true;
            result.rcode = ReplyCode(reply);
            result.elapsedMs = CounterMs(t0, t1);
            result.hasAddress = ExtractFirstAddress(reply, type, &result.answer);
            if (result.hasAddress && !result.answer.v6) result.address = result.answer.Ipv4();
            if (!result.hasAddress) failure_ = "no address in the reply";
            return result;
        }
        // Closing makes IsOpen() false, so a second attempt opens a new connection.
        stream_.Close();
        // Only a break on a reused connection is retried, since the server may have dropped it
        // while idle. A break on a new one is the server's failure.
        if (!broken || !reused) return result;
    }
    return result;
}

bool TlsProbe::Resolve(const std::string& hostName, uint16_t type, platform::IpAddress* answer,
                       float* elapsedMs) {
    const DnsQueryResult result = Query(hostName, type, FailureTimeoutMs);
    // A reply without an address is false here, just like silence; Query tells the two apart
    // through replied and rcode.
    if (!result.replied || !result.hasAddress) return false;
    *answer = result.answer;
    if (elapsedMs) *elapsedMs = result.elapsedMs;
    return true;
}

}  // namespace engine
