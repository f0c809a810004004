/*
 * Runs loopback web sites from one thread built around ppoll. AddSite binds a listener, registers
 * it under the lock and wakes the thread through an eventfd. Serve rebuilds its poll set each
 * round, accepts, lets OnReadable collect and record requests, then sends the replies that have
 * fallen due. Delays are deadlines stored per connection rather than sleeps, so a slow site does
 * not hold up the others. The accessors read the recorded requests under the same lock, and the
 * destructor joins the thread before closing what it polls.
 */
#include "tests/lab/http_lab_server.h"
#include "tests/lab/jitter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "platform/net/inet.h"
#include "tests/lab/dns_lab_server.h"

namespace lab {
namespace {

using Clock = std::chrono::steady_clock;

struct Listener {
    // Stays open until the server's destructor closes it, after the serving thread has ended.
    int fd = -1;
    // Network byte order, as it goes into sin_addr; also the key into State::stats.
    uint32_t address = 0;
    WebSite site;
};

struct Connection {
    // -1 once closed; Serve erases such entries at the end of the round.
    int fd = -1;
    // An index, not a pointer: AddSite may reallocate the listener vector, but entries are never
    // removed, so the index stays valid.
    size_t listener = 0;
    std::string request;
    bool complete = false;
    bool continued = false;  // "100 Continue" sent
    bool isHead = false;
    // The clock's epoch means no reply is due: the request is incomplete, the site hangs, or the
    // reply has gone out.
    Clock::time_point replyAt{};
};

// The cast to unsigned char matters: tolower is undefined for negative values, which bytes above
// 127 are where char is signed.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The value of the first header named key (lower case) in a header block.
std::string HeaderValue(const std::string& head, const std::string& key) {
    // The first line break ends the request line, so the search starts with the first header.
    size_t pos = head.find("\r\n");
    while (pos != std::string::npos) {
        const size_t start = pos + 2;
        const size_t end = head.find("\r\n", start);
        // An empty line marks the end of the header block.
        if (end == std::string::npos || end == start) break;
        const std::string line = head.substr(start, end - start);
        const size_t colon = line.find(':');
        if (colon != std::string::npos && Lower(line.substr(0, colon)) == key) {
            const size_t value = line.find_first_not_of(' ', colon + 1);
            return value == std::string::npos ? std::string() : line.substr(value);
        }
        pos = end;
    }
    return {};
}

// Fills request from the bytes received so far; false while incomplete.
bool ParseRequest(const std::string& bytes, LabRequest* request) {
    const size_t headEnd = bytes.find("\r\n\r\n");
    if (headEnd == std::string::npos) return false;
    // Keeps the blank line, so that HeaderValue sees where the block ends and head.size() is the
    // offset of the body.
    const std::string head = bytes.substr(0, headEnd + 4);
    size_t length = 0;
    const std::string contentLength = HeaderValue(head, "content-length");
    // Without a Content-Length the range is empty, from_chars leaves length at 0, and the request
    // is complete at the blank line.
    std::from_chars(contentLength.data(), contentLength.data() + contentLength.size(), length);
    if (bytes.size() < head.size() + length) return false;
    const size_t lineEnd = head.find("\r\n");
    const std::string line = head.substr(0, lineEnd);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from 4,
    // "/a". With fewer than two spaces the target is empty.
    const size_t sp1 = line.find(' ');
    const size_t sp2 = line.rfind(' ');
    request->method = line.substr(0, sp1);
    request->target = sp2 > sp1 ? line.substr(sp1 + 1, sp2 - sp1 - 1) : std::string();
    request->host = HeaderValue(head, "host");
    request->head = head;
    request->body = bytes.substr(head.size(), length);
    return true;
}

// Content-Length gives the body's size even for HEAD, where the body itself is left out.
std::string ReplyOf(const WebSite& site, bool head) {
    std::string reply = "HTTP/1.1 " + std::to_string(site.status) + " Lab\r\n";
    if (!site.location.empty()) reply += "Location: " + site.location + "\r\n";
    reply += "Content-Length: " + std::to_string(site.body.size()) +
             "\r\nConnection: close\r\n\r\n";
    if (!head) reply += site.body;
    return reply;
}

}  // namespace

// The lock guards listeners, stats and port. The jitter has its own mutex, and stopping is atomic
// because Serve tests it without the lock.
struct HttpLabServer::State {
    mutable std::mutex lock;
    std::vector<Listener> listeners;  // grows only while serving; guarded by lock
    // AddSite makes an empty entry per site, so the keys also tell which addresses are taken.
    std::map<uint32_t, std::vector<LabRequest>> stats;
    LogNormalJitter jitter;
    uint16_t port = 0;
    int wakeFd = -1;
    std::atomic<bool> stopping{false};
    std::thread thread;

    // The eventfd keeps its count until read, so a wake that comes while the thread is not in
    // ppoll makes the next ppoll return at once.
    void Wake() const {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(wakeFd, &one, sizeof one);
    }

    void Serve();
    void OnReadable(Connection& c);
};

// Makes a single recv per poll event, so it does not block; bytes beyond the buffer make the next
// ppoll report the socket again.
void HttpLabServer::State::OnReadable(Connection& c) {
    char buffer[4096];
    const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
        close(c.fd);
        c.fd = -1;
        return;
    }
    if (c.complete) return;  // one request per connection; the rest is ignored
    c.request.append(buffer, static_cast<size_t>(n));
    LabRequest request;
    if (!ParseRequest(c.request, &request)) {
        const size_t headEnd = c.request.find("\r\n\r\n");
        // A client that sends this header may hold its body back until told to go on. The flag
        // keeps later partial reads from sending the line again.
        if (headEnd != std::string::npos && !c.continued &&
            Lower(HeaderValue(c.request.substr(0, headEnd + 4), "expect")) == "100-continue") {
            static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            [[maybe_unused]] const ssize_t sent =
                send(c.fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL);
            c.continued = true;
        }
        return;
    }
    c.complete = true;
    c.isHead = request.method == "HEAD";
    WebSite site;
    double delayMs = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        const Listener& l = listeners[c.listener];
        site = l.site;
        delayMs = site.delayMs * jitter.Factor(site.jitterSigma);
        request.delayMs = delayMs;
        // Recorded before any reply is sent, so a client that has its reply will find its request
        // counted. Hanging sites record theirs too.
        stats[l.address].push_back(std::move(request));
    }
    if (site.behaviour == WebBehaviour::Answer) {
        // Microseconds keep the fraction of a jittered delay: 12.5 ms becomes 12500.
        c.replyAt = Clock::now() + std::chrono::microseconds(static_cast<int64_t>(delayMs * 1000));
    }
}

// Poll entries are laid out as the wake descriptor, then the listeners, then the connections; the
// index arithmetic below relies on this order.
void HttpLabServer::State::Serve() {
    std::vector<Connection> connections;
    std::vector<pollfd> fds;
    while (!stopping.load()) {
        fds.clear();
        fds.push_back({wakeFd, POLLIN, 0});
        size_t listenerCount = 0;
        {
            std::lock_guard<std::mutex> guard(lock);
            // Taken under the same lock as the entries, since AddSite may add a listener while
            // this round is polling.
            listenerCount = listeners.size();
            for (const Listener& l : listeners) fds.push_back({l.fd, POLLIN, 0});
        }
        bool timed = false;
        Clock::time_point next{};
        for (const Connection& c : connections) {
            fds.push_back({c.fd, POLLIN, 0});
            if (c.complete && c.replyAt != Clock::time_point{}) {
                if (!timed || c.replyAt < next) next = c.replyAt;
                timed = true;
            }
        }
        // Sleeps until the earliest deadline, or without limit when none is set. 1,500,000,000 ns
        // splits into 1 s and 500,000,000 ns; an overdue reply gives a zero wait.
        timespec timeout{};
        if (timed) {
            const auto wait = std::max(next - Clock::now(), Clock::duration::zero());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
            timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        }
        if (ppoll(fds.data(), fds.size(), timed ? &timeout : nullptr, nullptr) < 0) continue;
        if (fds[0].revents & POLLIN) {
            uint64_t value = 0;
            [[maybe_unused]] const ssize_t n = read(wakeFd, &value, sizeof value);
        }
        for (size_t i = 0; i < listenerCount; ++i) {
            if (!(fds[1 + i].revents & POLLIN)) continue;
            const int fd = accept4(fds[1 + i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) connections.push_back({fd, i, {}, false, false, false, {}});
        }
        // Connections accepted in this round have no poll entry yet.
        const size_t polled = fds.size() - 1 - listenerCount;
        // A connection closed here keeps its place in the vector, so that the remaining indices
        // still match the poll entries.
        for (size_t i = 0; i < polled; ++i) {
            if (fds[1 + listenerCount + i].revents & (POLLIN | POLLHUP | POLLERR)) {
                OnReadable(connections[i]);
            }
        }
        // Read after the requests were handled, so a reply with no delay goes out in the same
        // round.
        const auto now = Clock::now();
        for (Connection& c : connections) {
            if (c.fd < 0 || !c.complete || c.replyAt == Clock::time_point{} || c.replyAt > now) {
                continue;
            }
            WebSite site;
            {
                std::lock_guard<std::mutex> guard(lock);
                site = listeners[c.listener].site;
            }
            const std::string reply = ReplyOf(site, c.isHead);
            [[maybe_unused]] const ssize_t n = send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            // Ends the reply for the client but leaves the socket readable, so its own close still
            // arrives in OnReadable.
            shutdown(c.fd, SHUT_WR);
            c.replyAt = Clock::time_point{};  // answered; closed when the client closes
        }
        std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });
    }
    for (Connection& c : connections) close(c.fd);
}

HttpLabServer::HttpLabServer() : state_(std::make_unique<State>()) {
    state_->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The thread holds a plain pointer to the State, which stays valid because the destructor
    // joins before state_ is released.
    state_->thread = std::thread([s = state_.get()] { s->Serve(); });
}

HttpLabServer::~HttpLabServer() {
    // The flag must be set before the wake, or the thread could wake, find it false and sleep
    // again.
    state_->stopping.store(true);
    state_->Wake();
    state_->thread.join();
    for (const Listener& l : state_->listeners) close(l.fd);
    close(state_->wakeFd);
}

// An address already used, or one where bind or listen fails, costs one of 50 attempts. A failing
// socket call ends the search, as another address would not help.
uint32_t HttpLabServer::AddSite(const WebSite& site) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const uint32_t address = platform::ParseDottedQuad(RandomLoopbackAddress());
        uint16_t port = 0;
        {
            std::lock_guard<std::mutex> guard(state_->lock);
            if (state_->stats.count(address)) continue;
            port = state_->port;
        }
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return 0;
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = address;
        if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 64) != 0) {
            close(fd);
            continue;
        }
        socklen_t length = sizeof sa;
        // With port 0 the kernel chose the port at bind; this reads it back for later sites to
        // share.
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length);
        {
            std::lock_guard<std::mutex> guard(state_->lock);
            state_->port = ntohs(sa.sin_port);
            state_->listeners.push_back({fd, address, site});
            state_->stats[address];
        }
        // Without this a thread already asleep in ppoll would not watch the new listener until
        // something else woke it.
        state_->Wake();
        return address;
    }
    return 0;
}

uint32_t HttpLabServer::RefusingAddress() const {
    for (;;) {
        const uint32_t address = platform::ParseDottedQuad(RandomLoopbackAddress());
        std::lock_guard<std::mutex> guard(state_->lock);
        if (!state_->stats.count(address)) return address;
    }
}

void HttpLabServer::SetJitterSeed(uint64_t seed) { state_->jitter.Seed(seed); }

uint16_t HttpLabServer::Port() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->port;
}

int HttpLabServer::RequestCount(uint32_t address) const {
    std::lock_guard<std::mutex> guard(state_->lock);
    const auto it = state_->stats.find(address);
    return it == state_->stats.end() ? 0 : static_cast<int>(it->second.size());
}

int HttpLabServer::TotalRequests() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    int total = 0;
    for (const auto& [address, requests] : state_->stats) total += static_cast<int>(requests.size());
    return total;
}

std::vector<LabRequest> HttpLabServer::Requests(uint32_t address) const {
    std::lock_guard<std::mutex> guard(state_->lock);
    const auto it = state_->stats.find(address);
    return it == state_->stats.end() ? std::vector<LabRequest>{} : it->second;
}

}  // namespace lab
