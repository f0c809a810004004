/*
 * Wraps one IPv4 UDP descriptor, owned by the object and replaced by Open or a move. Open comes
 * first: the other operations fail, or give port 0, while fd_ is negative. ReceiveUntil polls for
 * the time left and then reads without blocking, going round again when no datagram came out. If
 * arrival times were enabled on this socket, the kernel's stamp travels with the datagram as
 * control data and is converted to the performance counter.
 */
#include "platform/net/udp_socket.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/process/clock.h"

namespace platform {
namespace {

// Only the port is converted; the address is already in network byte order.
sockaddr_in MakeAddress(Ipv4Address address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = HostToNetwork16(port);
    a.sin_addr.s_addr = address;
    return a;
}

// For example, 1500 ms becomes 1 s and 500,000 microseconds. The kernel takes 0 as no time limit,
// not as an immediate return.
bool SetTimeout(int fd, int option, uint32_t milliseconds) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(milliseconds / 1000);
    tv.tv_usec = static_cast<suseconds_t>(milliseconds % 1000) * 1000;
    return setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

// The kernel stamps arrivals with the wall clock; the performance counter is monotonic,
// so the stamp is moved by the distance between the two clocks right now (the counter
// is CLOCK_MONOTONIC in nanoseconds, see platform/process/clock).
int64_t ArrivalCounter(msghdr& message) {
    // Control data is a list of messages, so others are skipped until the timestamp is found;
    // without one the result is 0.
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
        timespec stamp{};
        // Copied out because CMSG_DATA is not guaranteed to be aligned for a timespec.
        std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
        timespec wall{}, mono{};
        clock_gettime(CLOCK_REALTIME, &wall);
        clock_gettime(CLOCK_MONOTONIC, &mono);
        const auto ns = [](const timespec& t) {
            return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
        };
        // With a stamp of 100.000 s, a wall clock of 100.003 s and a counter of 50.010 s, the
        // datagram came 3 ms ago and the result is 50.007 s. A wall-clock step between arrival and
        // this point shifts the result by the same amount.
        return ns(stamp) - ns(wall) + ns(mono);
    }
    return 0;
}

}  // namespace

UdpSocket::~UdpSocket() { Close(); }

// The source is left with descriptor -1, so its destructor closes nothing and the descriptor has
// one owner.
UdpSocket::UdpSocket(UdpSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), arrivalTimes_(std::exchange(other.arrivalTimes_, false)) {}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
    // Without this test a self-move would close the socket it is meant to keep.
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        arrivalTimes_ = std::exchange(other.arrivalTimes_, false);
    }
    return *this;
}

bool UdpSocket::Open() {
    Close();
    // The timestamp option belongs to the old descriptor, so it must be enabled again on each new
    // socket.
    arrivalTimes_ = false;
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return fd_ >= 0;
}

void UdpSocket::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

bool UdpSocket::SetSendTimeout(uint32_t milliseconds) {
    return IsOpen() && SetTimeout(fd_, SO_SNDTIMEO, milliseconds);
}

bool UdpSocket::SetReceiveTimeout(uint32_t milliseconds) {
    return IsOpen() && SetTimeout(fd_, SO_RCVTIMEO, milliseconds);
}

bool UdpSocket::EnableArrivalTimes() {
    const int on = 1;
    // The flag follows the kernel's answer, so ReceiveUntil looks for stamps only when the option
    // is on.
    arrivalTimes_ = IsOpen() && setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0;
    return arrivalTimes_;
}

bool UdpSocket::Bind(Ipv4Address address, uint16_t port) {
    if (!IsOpen()) return false;
    const sockaddr_in a = MakeAddress(address, port);
    return bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

// Asks the kernel, because after binding port 0 only the kernel knows the chosen number. The
// result is 0 when the socket is closed or the query fails.
uint16_t UdpSocket::LocalPort() const {
    if (!IsOpen()) return 0;
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0) return 0;
    return NetworkToHost16(a.sin_port);
}

bool UdpSocket::SendTo(const void* data, size_t size, Ipv4Address to, uint16_t port) {
    if (!IsOpen()) return false;
    const sockaddr_in a = MakeAddress(to, port);
    ssize_t sent;
    do {
        // An interrupted send has queued nothing, so repeating it does not send the datagram
        // twice.
        sent = sendto(fd_, data, size, 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    } while (sent < 0 && errno == EINTR);
    return sent >= 0 && static_cast<size_t>(sent) == size;
}

ReceiveStatus UdpSocket::ReceiveUntil(void* buffer, size_t capacity, int64_t deadline,
                                      Datagram* datagram) {
    if (!IsOpen() || !datagram) return ReceiveStatus::Failed;
    int64_t frequency = 0;
    if (!QueryPerformanceFrequency(&frequency)) return ReceiveStatus::Failed;
    for (;;) {
        int64_t now = 0;
        if (!QueryPerformanceCounter(&now)) return ReceiveStatus::Failed;
        // Checked before polling: once the deadline has passed, even a datagram already waiting is
        // left in the queue.
        if (now >= deadline) return ReceiveStatus::TimedOut;
        const int64_t left = deadline - now;
        // The wait is recomputed each round, so interruptions and empty wake-ups use up the same
        // time limit rather than restart it.
        const timespec wait{static_cast<time_t>(left / frequency),
                            static_cast<long>(left % frequency * 1'000'000'000 / frequency)};
        pollfd p{fd_, POLLIN, 0};
        const int ready = ppoll(&p, 1, &wait, nullptr);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return ReceiveStatus::Failed;
        }
        if (ready == 0) continue;  // the loop head decides whether the deadline passed

        // Built anew for each attempt, because recvmsg overwrites the name and control lengths in
        // message with the sizes it used.
        sockaddr_in from{};
        iovec data{buffer, capacity};
        // Room for exactly one timestamp message; the alignment is needed because the buffer is
        // read through cmsghdr pointers.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = arrivalTimes_ ? control : nullptr;
        message.msg_controllen = arrivalTimes_ ? sizeof control : 0;
        // Poll may report a datagram that is gone by now; MSG_DONTWAIT keeps the read from then
        // blocking past the deadline.
        const ssize_t got = recvmsg(fd_, &message, MSG_DONTWAIT);
        if (got < 0) {
            // Readiness without data (a dropped datagram, a stale ICMP error) is no reply.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ||
                errno == ECONNREFUSED) {
                continue;
            }
            return ReceiveStatus::Failed;
        }
        // An empty datagram is a valid one and is reported as Received with size 0.
        datagram->size = static_cast<size_t>(got);
        datagram->from = from.sin_addr.s_addr;
        datagram->fromPort = NetworkToHost16(from.sin_port);
        datagram->arrival = arrivalTimes_ ? ArrivalCounter(message) : 0;
        return ReceiveStatus::Received;
    }
}

}  // namespace platform
