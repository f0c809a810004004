/*
 * Runs a TLS client over a non-blocking socket: an OpenSSL call is tried, and when it reports that
 * it needs the socket readable or writable, Wait polls for that and the call is tried again. The
 * deadline is an absolute counter value, so retries do not extend it. Connect picks a shared
 * context, opens the TCP connection and then handshakes; SendAll and ReceiveExact work only after
 * that, while ssl_ is set. A read timeout leaves the stream open, while other send and receive
 * failures end in Close, which returns the object to its unconnected state.
 */
#include "platform/net/tls_stream.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/process/clock.h"

namespace platform {
namespace {

struct CtxDeleter {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
using CtxHandle = std::unique_ptr<SSL_CTX, CtxDeleter>;

// One context per trust source for the process: loading a CA store costs more than a
// handshake, and the contexts are read-only once made.
SSL_CTX* ContextFor(const std::string& caFile, std::string* error) {
    // The lock is held through loading, so two threads asking for the same new CA file do not both
    // load it.
    static std::mutex lock;
    // The map is allocated and not deleted, so no static destructor frees contexts while threads
    // may still use them at exit. Entries are not erased either, which keeps the returned raw
    // pointers valid.
    static auto* contexts = new std::map<std::string, CtxHandle>;
    std::lock_guard<std::mutex> guard(lock);
    if (auto found = contexts->find(caFile); found != contexts->end()) return found->second.get();
    CtxHandle ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx) {
        *error = "no TLS context";
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    // With SSL_VERIFY_PEER a client handshake fails when the chain does not verify, so Connect
    // needs no separate check after SSL_connect succeeds.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    const bool loaded = caFile.empty()
                            ? SSL_CTX_set_default_verify_paths(ctx.get()) == 1
                            : SSL_CTX_load_verify_locations(ctx.get(), caFile.c_str(), nullptr) == 1;
    // A context that failed to load is freed here and not stored, so a later call with the same
    // caFile tries again.
    if (!loaded) {
        *error = caFile.empty() ? "the system's CA store cannot be read"
                                : "the CA file " + caFile + " cannot be read";
        return nullptr;
    }
    // The pointer is taken before the move, which leaves ctx empty; the map owns the context from
    // then on.
    SSL_CTX* raw = ctx.get();
    contexts->emplace(caFile, std::move(ctx));
    return raw;
}

// Reports the oldest queued error of this thread and drops the rest, so they cannot be mistaken
// for the result of a later call. With an empty queue the text is just what.
std::string OpenSslError(const char* what) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return what;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return std::string(what) + ": " + text;
}

bool Now(int64_t* now) { return QueryPerformanceCounter(now); }

// OpenSSL writes to the socket without MSG_NOSIGNAL, so a write to a connection the
// server has closed would raise SIGPIPE and end the process. While one of these lives,
// SIGPIPE is blocked for this thread; one raised meanwhile is taken back before the
// mask is restored, so neither this thread nor the process ever sees it.
class NoSigpipe {
public:
    NoSigpipe() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE that was pending beforehand belongs to someone else and is left alone. This
        // also lets guards nest, as when Connect calls Close: the inner one leaves an earlier
        // signal to the outer one.
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~NoSigpipe() {
        sigset_t pending;
        sigpending(&pending);
        if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
            const timespec now{0, 0};
            // The zero timeout makes this a poll: it takes the pending signal or returns at once.
            // Only an interruption by another signal repeats it.
            while (sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    NoSigpipe(const NoSigpipe&) = delete;
    NoSigpipe& operator=(const NoSigpipe&) = delete;

private:
    sigset_t pipe_, old_;
    bool wasPending_ = false;
};

}  // namespace

TlsStream::~TlsStream() { Close(); }

void TlsStream::Close() {
    const NoSigpipe quiet;
    if (ssl_) {
        // The socket is non-blocking: the alert goes out if it can, nothing waits.
        SSL_shutdown(ssl_);
        // SSL_set_fd does not hand over ownership of the descriptor, so SSL_free leaves it open
        // and it is closed separately below.
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    // SSL_get_error also looks at the thread's error queue, so leftovers from this connection
    // could distort the result of the next one.
    ERR_clear_error();
}

// Returns false both at the deadline and when the clock or poll fails; callers treat these alike.
// True may also mean an error or hang-up on the socket, which the caller's next call on it then
// reports.
bool TlsStream::Wait(bool forWrite, int64_t deadline) {
    int64_t frequency = 0;
    if (!QueryPerformanceFrequency(&frequency) || frequency <= 0) return false;
    for (;;) {
        int64_t now = 0;
        if (!Now(&now) || now >= deadline) return false;
        const int64_t left = deadline - now;
        // Splits the remaining ticks into seconds and nanoseconds: at 1e9 ticks per second,
        // 2,500,000,000 left gives 2 s and 500,000,000 ns. Taking the remainder first keeps the
        // product below 1e18, within 64 bits.
        const timespec wait{static_cast<time_t>(left / frequency),
                            static_cast<long>(left % frequency * 1'000'000'000 / frequency)};
        pollfd p{fd_, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
        const int ready = ppoll(&p, 1, &wait, nullptr);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false;
        if (ready > 0) return true;
    }
}

bool TlsStream::Connect(const IpAddress& address, uint16_t port, const std::string& serverName,
                        const std::string& caFile, int64_t deadline, std::string* error) {
    Close();
    std::string why;
    std::string* out = error ? error : &why;
    SSL_CTX* ctx = ContextFor(caFile, out);
    if (!ctx) return false;
    // Started after the context is ready, so loading a CA store does not count as connection time.
    if (!Now(&started_)) return false;
    // Cleared so that a failed attempt does not show the times of an earlier connection.
    connected_ = established_ = 0;

    sockaddr_storage to{};
    socklen_t toLength = 0;
    if (address.v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&to);
        a->sin6_family = AF_INET6;
        a->sin6_port = HostToNetwork16(port);
        std::memcpy(&a->sin6_addr, address.bytes.data(), 16);
        toLength = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&to);
        a->sin_family = AF_INET;
        a->sin_port = HostToNetwork16(port);
        std::memcpy(&a->sin_addr, address.bytes.data(), 4);
        toLength = sizeof *a;
    }
    fd_ = socket(address.v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) {
        *out = std::string("socket: ") + strerror(errno);
        return false;
    }
    // The query goes out in one write; no reason to hold any of it back.
    const int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // On a non-blocking socket connect normally returns EINPROGRESS; the socket turns writable
    // once the attempt has ended, whether it succeeded or not.
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&to), toLength) != 0) {
        if (errno != EINPROGRESS) {
            *out = std::string("connect: ") + strerror(errno);
            Close();
            return false;
        }
        if (!Wait(true, deadline)) {
            *out = "connect: timed out";
            Close();
            return false;
        }
        int failure = 0;
        socklen_t length = sizeof failure;
        // Writability alone does not tell success from refusal; SO_ERROR holds the outcome, 0 when
        // connected.
        getsockopt(fd_, SOL_SOCKET, SO_ERROR, &failure, &length);
        if (failure != 0) {
            *out = std::string("connect: ") + strerror(failure);
            Close();
            return false;
        }
    }
    Now(&connected_);

    ssl_ = SSL_new(ctx);
    // The name is set twice for different purposes: the first is sent to the server as SNI, the
    // second is what the certificate is checked against.
    if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1 ||
        SSL_set_tlsext_host_name(ssl_, serverName.c_str()) != 1 ||
        SSL_set1_host(ssl_, serverName.c_str()) != 1) {
        *out = OpenSslError("TLS set-up");
        // The error text is built before Close, which empties the error queue and frees ssl_.
        Close();
        return false;
    }
    // A wildcard must be the whole label: *.example can match, d*.example cannot. This has to be
    // set before the handshake, where the name is checked.
    SSL_set_hostflags(ssl_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const NoSigpipe quiet;
    for (;;) {
        const int rc = SSL_connect(ssl_);
        if (rc == 1) break;
        // Sorts the failure from most to least specific. A refused certificate is asked for before
        // the general errors, because its verify result says more than the handshake error it
        // causes.
        const int reason = SSL_get_error(ssl_, rc);
        if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) {
            if (Wait(reason == SSL_ERROR_WANT_WRITE, deadline)) continue;
            *out = "TLS handshake: timed out";
        } else if (const long verify = SSL_get_verify_result(ssl_); verify != X509_V_OK) {
            *out = std::string("certificate verify failed: ") + X509_verify_cert_error_string(verify);
        } else if (reason == SSL_ERROR_SYSCALL || reason == SSL_ERROR_ZERO_RETURN) {
            *out = errno != 0 ? std::string("TLS handshake: ") + strerror(errno)
                              : "TLS handshake: the server closed the connection";
        } else {
            *out = OpenSslError("TLS handshake");
        }
        Close();
        return false;
    }
    Now(&established_);
    return true;
}

std::string TlsStream::Version() const { return ssl_ ? SSL_get_version(ssl_) : ""; }

bool TlsStream::SendAll(const void* data, size_t size, int64_t deadline) {
    if (!ssl_) return false;
    const NoSigpipe quiet;
    size_t written = 0;
    for (;;) {
        // A retry must repeat the same data and size, as OpenSSL may already hold a partly sent
        // record. Without partial-write mode, success means the whole buffer was taken.
        const int rc = SSL_write_ex(ssl_, data, size, &written);
        if (rc == 1) return written == size;
        const int reason = SSL_get_error(ssl_, rc);
        if ((reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) &&
            Wait(reason == SSL_ERROR_WANT_WRITE, deadline)) {
            continue;
        }
        // After a timeout the write is unfinished and the stream cannot carry other data, so it is
        // closed along with the broken ones.
        Close();
        return false;
    }
}

ReceiveStatus TlsStream::ReceiveExact(void* buffer, size_t size, int64_t deadline) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    // A read may write too (a key update, an alert).
    const NoSigpipe quiet;
    // Counts across reads, since one read returns at most one record's data: for size 10, reads of
    // 4 and 6 bytes fill the buffer in two rounds. A size of 0 returns Received without touching
    // the stream.
    size_t got = 0;
    while (got < size) {
        if (!ssl_) return ReceiveStatus::Failed;
        size_t read = 0;
        const int rc = SSL_read_ex(ssl_, bytes + got, size - got, &read);
        if (rc == 1) {
            got += read;
            continue;
        }
        const int reason = SSL_get_error(ssl_, rc);
        if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) {
            if (Wait(reason == SSL_ERROR_WANT_WRITE, deadline)) continue;
            // The stream stays open, but bytes already copied into buffer are consumed and a later
            // call does not deliver them again.
            return ReceiveStatus::TimedOut;
        }
        Close();
        return ReceiveStatus::Failed;
    }
    return ReceiveStatus::Received;
}

}  // namespace platform
