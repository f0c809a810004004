// platform/linux/gdbus_call: small owners and synchronous calls over a GDBus connection,
// shared by the resolver-manager clients.
//
// Calls that change settings carry the interactive-authorization flag, so the desktop's
// polkit agent can ask the user; a refusal comes back as an error like any other.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

namespace platform::lnx {

struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct ObjectUnref {
    void operator()(void* o) const { g_object_unref(o); }
};
using ConnectionPtr = std::unique_ptr<GDBusConnection, ObjectUnref>;

inline constexpr int kReadTimeoutMs = 5000;
// Long enough for a person to answer the authorization prompt.
inline constexpr int kChangeTimeoutMs = 120000;

struct CallResult {
    VariantPtr reply;   // the reply tuple, null on failure
    std::string error;  // the D-Bus error name on failure
    std::string message;  // the service's own words for it
    explicit operator bool() const { return reply != nullptr; }
    // "name: words", for a person.
    std::string Reason() const { return message.empty() ? error : error + ": " + message; }
};

// The system bus (a reference the caller owns), or null when it cannot be reached
// within timeoutMs: a bus that accepts but never answers must not hold start-up for
// good. The connection does not end the process when the bus goes away.
GDBusConnection* ConnectSystemBus(int timeoutMs = kReadTimeoutMs);

// Takes a new reference on the connection.
ConnectionPtr ShareConnection(GDBusConnection* connection);

// parameters may be floating (it is consumed) or null.
CallResult CallMethod(GDBusConnection* connection, const char* destination, const std::string& path,
                      const char* interface, const char* method, GVariant* parameters,
                      const char* replyType, bool interactive, int timeoutMs = kReadTimeoutMs);

// The value of a property (unboxed), null when it cannot be read.
VariantPtr GetProperty(GDBusConnection* connection, const char* destination,
                       const std::string& path, const char* interface, const char* name);

// The bus name has an owner now (the service runs).
bool NameHasOwner(GDBusConnection* connection, const char* name);

}  // namespace platform::lnx
