// platform/net/tls_stream: one TLS client connection over TCP (IPv4 or IPv6), always
// verified, every step bounded by a deadline on the performance counter.
//
// Connect opens the TCP connection and completes the handshake with serverName as SNI;
// the certificate chain must lead to a trusted CA and the certificate must carry the
// name. Trust is the system's CA store, or only the CA file given (a lab's test CA);
// verification is never turned off. A failed connect says why: the verification's own
// reason for a refused certificate. The times of the TCP connection and the finished
// handshake are kept apart, so a caller can report the set-up time on its own.
//
//   platform::TlsStream tls;
//   std::string why;
//   if (!tls.Connect(address, 853, "dns.example", "", deadline, &why)) { ... why ... }
//   tls.SendAll(bytes, size, deadline); tls.ReceiveExact(buffer, 2, deadline);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/net/ip_address.h"
#include "platform/net/udp_socket.h"

// OpenSSL's connection type, declared here so that callers need not include OpenSSL.
struct ssl_st;

namespace platform {

class TlsStream {
public:
    TlsStream() = default;
    ~TlsStream();
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    // Closes any previous connection first. caFile empty: the system's CA store.
    bool Connect(const IpAddress& address, uint16_t port, const std::string& serverName,
                 const std::string& caFile, int64_t deadline, std::string* error);
    bool IsOpen() const { return ssl_ != nullptr; }
    // Sends a close alert when it can without waiting, then closes the socket.
    void Close();

    // True when all bytes went out before the deadline.
    bool SendAll(const void* data, size_t size, int64_t deadline);
    // Exactly size bytes, or TimedOut, or Failed (the peer closed or the stream broke;
    // the stream is closed then).
    ReceiveStatus ReceiveExact(void* buffer, size_t size, int64_t deadline);

    // Performance-counter values of the last Connect: its start, the TCP connection
    // made, the handshake done.
    int64_t StartedAt() const { return started_; }
    int64_t ConnectedAt() const { return connected_; }
    int64_t EstablishedAt() const { return established_; }
    // The negotiated protocol version ("TLSv1.3"); empty when not connected.
    std::string Version() const;

private:
    // Waits until the socket is readable (or writable) or the deadline passed.
    bool Wait(bool forWrite, int64_t deadline);

    int fd_ = -1;
    ::ssl_st* ssl_ = nullptr;
    int64_t started_ = 0, connected_ = 0, established_ = 0;
};

}  // namespace platform
