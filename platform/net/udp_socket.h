// platform/net/udp_socket: one IPv4 datagram socket, closed when its owner goes.
//
// Stands in for socket/setsockopt/sendto/recvfrom/closesocket. Addresses are in network
// byte order (as ParseDottedQuad gives them), ports in host byte order. Receiving waits
// until a deadline on the performance counter (platform/process/clock), so a caller that drops
// unwanted datagrams keeps one overall time limit instead of restarting it per datagram.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/net/inet.h"

namespace platform {

enum class ReceiveStatus {
    Received,
    TimedOut,
    Failed,
};

struct Datagram {
    size_t size = 0;        // bytes stored in the caller's buffer (a longer datagram is cut)
    Ipv4Address from = 0;   // source address
    uint16_t fromPort = 0;  // source port
    // Performance-counter value at which the kernel queued the datagram; 0 unless the
    // socket was asked for arrival times.
    int64_t arrival = 0;
};

class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(UdpSocket&& other) noexcept;
    UdpSocket& operator=(UdpSocket&& other) noexcept;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Opens a fresh socket (closing any previous one).
    bool Open();
    bool IsOpen() const { return fd_ >= 0; }
    void Close();

    bool SetSendTimeout(uint32_t milliseconds);
    bool SetReceiveTimeout(uint32_t milliseconds);
    // Makes ReceiveUntil report when each datagram arrived, independent of how late the
    // receiving thread woke up (servers in tests time their replies from it).
    bool EnableArrivalTimes();

    // Port 0 binds an ephemeral port; LocalPort() then tells which.
    bool Bind(Ipv4Address address, uint16_t port);
    uint16_t LocalPort() const;

    // True only when the whole datagram was handed to the network.
    bool SendTo(const void* data, size_t size, Ipv4Address to, uint16_t port);

    // Waits for one datagram until the performance-counter value deadline.
    ReceiveStatus ReceiveUntil(void* buffer, size_t capacity, int64_t deadline, Datagram* datagram);

private:
    int fd_ = -1;
    bool arrivalTimes_ = false;
};

}  // namespace platform
