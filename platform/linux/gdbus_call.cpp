#include "platform/linux/gdbus_call.h"

namespace platform::lnx {

ConnectionPtr ShareConnection(GDBusConnection* connection) {
    return ConnectionPtr(connection ? G_DBUS_CONNECTION(g_object_ref(connection)) : nullptr);
}

CallResult CallMethod(GDBusConnection* connection, const char* destination, const std::string& path,
                      const char* interface, const char* method, GVariant* parameters,
                      const char* replyType, bool interactive, int timeoutMs) {
    CallResult result;
    if (!connection || !g_variant_is_object_path(path.c_str())) {
        if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
        result.error = "org.freedesktop.DBus.Error.InvalidArgs";
        return result;
    }
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, destination, path.c_str(), interface, method, parameters,
        replyType ? G_VARIANT_TYPE(replyType) : nullptr,
        interactive ? G_DBUS_CALL_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION : G_DBUS_CALL_FLAGS_NONE,
        timeoutMs, nullptr, &error);
    if (reply) {
        result.reply.reset(reply);
    } else {
        gchar* remote = error ? g_dbus_error_get_remote_error(error) : nullptr;
        result.error = remote ? remote : (error ? error->message : "unknown");
        g_free(remote);
    }
    if (error) g_error_free(error);
    return result;
}

VariantPtr GetProperty(GDBusConnection* connection, const char* destination,
                       const std::string& path, const char* interface, const char* name) {
    CallResult r = CallMethod(connection, destination, path, "org.freedesktop.DBus.Properties",
                              "Get", g_variant_new("(ss)", interface, name), "(v)", false);
    if (!r) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(r.reply.get(), "(v)", &value);
    return VariantPtr(value);
}

bool NameHasOwner(GDBusConnection* connection, const char* name) {
    CallResult r = CallMethod(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                              "(b)", false);
    gboolean has = FALSE;
    if (r) g_variant_get(r.reply.get(), "(b)", &has);
    return has;
}

}  // namespace platform::lnx
