// tests/lab/http_lab_server: a scriptable loopback web server for the timed requests.
//
// One server thread serves any number of sites, each on its own random 127.x.y.z
// address and all on one shared port (the program has one web port for every address).
// A site answers each request after a delay, or accepts and never answers. The server
// records every request of each address (request line, Host header, body). RefusingAddress
// gives an address on which nothing listens on the port, so a connection is refused at
// once. Request handling, counting and replies happen on the server thread; the
// accessors may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lab {

enum class WebBehaviour {
    Answer,  // a complete header-only reply after the site's delay
    Hang,    // accepts and reads the request, never answers
};

struct WebSite {
    WebBehaviour behaviour = WebBehaviour::Answer;
    int delayMs = 0;          // from the end of the request to the reply
    int status = 200;         // status of the reply
    std::string location;     // a Location header when not empty (for redirects)
    std::string body;         // sent after the header, except to a HEAD request
    double jitterSigma = 0;   // the delay times a log-normal factor of this sigma
};

struct LabRequest {
    std::string method;  // "HEAD", "GET", ...
    std::string target;  // as on the request line: "/", "/where?a=1"
    std::string host;    // the Host header's value
    std::string head;    // the whole header block
    std::string body;    // Content-Length bytes after the header block
    double delayMs = 0;  // the delay its reply was given (jitter included)
};

class HttpLabServer {
public:
    HttpLabServer();
    ~HttpLabServer();
    HttpLabServer(const HttpLabServer&) = delete;
    HttpLabServer& operator=(const HttpLabServer&) = delete;

    // Starts serving site on a fresh random loopback address; returns the address in
    // network byte order, 0 when no address could be bound. The first site chooses the
    // port (an ephemeral one); later sites share it.
    uint32_t AddSite(const WebSite& site);
    // A random loopback address that is none of this server's: nothing listens there.
    uint32_t RefusingAddress() const;
    uint16_t Port() const;
    void SetJitterSeed(uint64_t seed);

    // Complete requests (header block and body received) at address, in arrival order.
    int RequestCount(uint32_t address) const;
    int TotalRequests() const;
    std::vector<LabRequest> Requests(uint32_t address) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace lab
