/*
 * Runs D-Bus requests to completion on the calling thread and returns what they yield as owned
 * values. ConnectSystemBus turns GLib's asynchronous bus lookup into a wait with a time limit, and
 * its connection is what the other functions take. GetProperty and NameHasOwner both go through
 * CallMethod, which keeps the error text; they reduce a failed call to null or false.
 */
#include "platform/linux/gdbus_call.h"

namespace platform::lnx {

GDBusConnection* ConnectSystemBus(int timeoutMs) {
    struct Wait {
        GDBusConnection* connection = nullptr;
        bool done = false;
        bool expired = false;
    } wait;
    // A context of our own, so that only the connection's answer and the timer run here.
    GMainContext* context = g_main_context_new();
    // Must come before g_bus_get, which delivers its callback to the context that is
    // thread-default when it starts. Without the push the answer would go to another context and
    // the loops below would never see done.
    g_main_context_push_thread_default(context);
    GCancellable* cancellable = g_cancellable_new();
    // The callback writes into wait on this stack frame, so the function may not return before it
    // has run, even after the timer has expired.
    g_bus_get(G_BUS_TYPE_SYSTEM, cancellable,
              [](GObject*, GAsyncResult* result, gpointer data) {
                  auto* w = static_cast<Wait*>(data);
                  // A failure still sets done; the null connection is then the only sign of it.
                  w->connection = g_bus_get_finish(result, nullptr);
                  w->done = true;
              },
              &wait);
    GSource* timer = g_timeout_source_new(static_cast<guint>(timeoutMs));
    g_source_set_callback(
        timer,
        [](gpointer data) -> gboolean {
            static_cast<Wait*>(data)->expired = true;
            return G_SOURCE_REMOVE;
        },
        &wait, nullptr);
    g_source_attach(timer, context);
    while (!wait.done && !wait.expired) g_main_context_iteration(context, TRUE);
    // Cancelled, the attempt ends at once; its answer still comes and must be taken here.
    if (!wait.done) g_cancellable_cancel(cancellable);
    while (!wait.done) g_main_context_iteration(context, TRUE);
    // The timer may still be pending or may have removed itself by firing; destroying it again is
    // harmless, and the unref drops the reference from its creation.
    g_source_destroy(timer);
    g_source_unref(timer);
    g_object_unref(cancellable);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    // The bus daemon restarting is no reason for the program to end.
    if (wait.connection) g_dbus_connection_set_exit_on_close(wait.connection, FALSE);
    return wait.connection;
}

ConnectionPtr ShareConnection(GDBusConnection* connection) {
    return ConnectionPtr(connection ? G_DBUS_CONNECTION(g_object_ref(connection)) : nullptr);
}

CallResult CallMethod(GDBusConnection* connection, const char* destination, const std::string& path,
                      const char* interface, const char* method, GVariant* parameters,
                      const char* replyType, bool interactive, int timeoutMs) {
    CallResult result;
    if (!connection || !g_variant_is_object_path(path.c_str())) {
        // Sinking first makes a floating value ours, so the unref frees it. For a value that is
        // not floating the pair cancels out and the caller's reference stays, just as in a real
        // call.
        if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
        result.error = "org.freedesktop.DBus.Error.InvalidArgs";
        return result;
    }
    GError* error = nullptr;
    // A reply whose type differs from replyType comes back as an error, so callers may unpack a
    // non-null reply by that type without checking it again.
    GVariant* reply = g_dbus_connection_call_sync(
        connection, destination, path.c_str(), interface, method, parameters,
        replyType ? G_VARIANT_TYPE(replyType) : nullptr,
        interactive ? G_DBUS_CALL_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION : G_DBUS_CALL_FLAGS_NONE,
        timeoutMs, nullptr, &error);
    if (reply) {
        result.reply.reset(reply);
    } else {
        // Errors without a D-Bus name, such as a local timeout, put GLib's own text in error and
        // leave message empty.
        gchar* remote = error ? g_dbus_error_get_remote_error(error) : nullptr;
        result.error = remote ? remote : (error ? error->message : "unknown");
        // The message carries the remote name in front of the service's words.
        if (remote && error && g_dbus_error_strip_remote_error(error)) result.message = error->message;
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
    // Unpacking "v" yields a new reference to the inner value, so it outlives the reply tuple that
    // r frees on return.
    g_variant_get(r.reply.get(), "(v)", &value);
    return VariantPtr(value);
}

// A failed call also reads as false: "no owner" and "could not ask" look the same here.
bool NameHasOwner(GDBusConnection* connection, const char* name) {
    CallResult r = CallMethod(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                              "(b)", false);
    gboolean has = FALSE;
    if (r) g_variant_get(r.reply.get(), "(b)", &has);
    return has;
}

}  // namespace platform::lnx
