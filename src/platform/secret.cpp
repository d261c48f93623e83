/*
 * Stores, loads and erases secret bytes through libsecret, with a time limit on each call. The
 * three operations take one path: each wraps a blocking libsecret call in a lambda for
 * with_deadline, which returns at once when no session bus is known and otherwise runs the lambda
 * on a worker thread. GLib errors pass through from_error and come back as a status_t. Nothing is
 * kept between calls but the constant schema.
 */
#include "platform/secret.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <libsecret/secret.h>

namespace platform::secret {

namespace {

// With SECRET_SCHEMA_NONE the schema's name is matched along with the key attribute, so changing
// the name would hide secrets stored under the old one.
const SecretSchema* schema() {
    static const SecretSchema s = {
        "org.halvorine.ProtectedData",
        SECRET_SCHEMA_NONE,
        {
            {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

// Takes ownership of the error and frees it, so callers must not use it afterwards; null means
// success. Errors of other domains, such as libsecret's own, stay failed.
status_t from_error(GError* error) {
    if (!error) return status_t::ok;
    status_t s = status_t::failed;
    // No bus, or nothing on it that answers to the Secret Service's name.
    if (error->domain == G_IO_ERROR || error->domain == G_DBUS_ERROR) {
        // The cancel comes from with_deadline when its time is up, so a cancelled call is reported
        // as a timeout.
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) s = status_t::timed_out;
        else if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                 g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                 g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND) ||
                 g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED) ||
                 g_error_matches(error, G_IO_ERROR, G_IO_ERROR_FAILED) ||
                 g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_EXEC_FAILED) ||
                 g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_CHILD_EXITED) ||
                 g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_SERVER) ||
                 g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_FAILED))
            s = status_t::no_service;
    }
    g_error_free(error);
    return s;
}

// Runs a blocking service call on a worker and cancels it when it takes too
// long; the result is the call's own, so a secret reported as not stored
// really was not.
status_t with_deadline(std::uint32_t timeout_ms, const std::function<status_t(GCancellable*)>& call) {
    if (!session_bus_known()) return status_t::no_service;
    GCancellable* cancellable = g_cancellable_new();
    std::packaged_task<status_t()> task([&] { return call(cancellable); });
    auto result = task.get_future();
    std::thread worker(std::move(task));
    if (result.wait_for(std::chrono::milliseconds(timeout_ms)) != std::future_status::ready) g_cancellable_cancel(cancellable);
    // The call holds references to the cancellable and to the caller's locals, so the worker must
    // end before this returns. The wait can thus outlast timeout_ms by the time the call needs to
    // notice the cancel.
    worker.join();
    const status_t s = result.get();
    g_object_unref(cancellable);
    return s;
}

}  // namespace

const char* status_name(status_t s) {
    switch (s) {
        case status_t::ok: return "ok";
        case status_t::no_service: return "no Secret Service";
        case status_t::not_found: return "not found";
        case status_t::timed_out: return "timed out";
        case status_t::failed: return "failed";
    }
    return "unknown";
}

bool session_bus_known() {
    // Without an address GIO would try to start a bus of its own; a secret
    // must not wait for that.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
    // With XDG_RUNTIME_DIR set to /run/user/1000 the path tested is /run/user/1000/bus, which must
    // be a socket.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat st {};
    return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

status_t store(std::string_view key, std::span<const std::byte> data, std::uint32_t timeout_ms) {
    // A string_view need not end in a null character, which libsecret's attribute strings need.
    const std::string k(key);
    return with_deadline(timeout_ms, [&](GCancellable* cancel) {
        SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(data.data()), static_cast<gssize>(data.size()), "application/octet-stream");
        GError* error = nullptr;
        secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, "halvorine protected data", value, cancel, &error, "key", k.c_str(), nullptr);
        secret_value_unref(value);
        return from_error(error);
    });
}

status_t load(std::string_view key, std::vector<std::byte>& out, std::uint32_t timeout_ms) {
    // Cleared before anything can fail, so no earlier secret is left in out beside an error
    // status.
    out.clear();
    const std::string k(key);
    return with_deadline(timeout_ms, [&](GCancellable* cancel) {
        GError* error = nullptr;
        SecretValue* value = secret_password_lookup_binary_sync(schema(), cancel, &error, "key", k.c_str(), nullptr);
        if (error) return from_error(error);
        // A missing secret is no error to libsecret: it returns null and leaves error unset.
        if (!value) return status_t::not_found;
        gsize size = 0;
        const gchar* bytes = secret_value_get(value, &size);
        // The bytes belong to value, so they are copied before it is released.
        out.assign(reinterpret_cast<const std::byte*>(bytes), reinterpret_cast<const std::byte*>(bytes) + size);
        secret_value_unref(value);
        return status_t::ok;
    });
}

status_t erase(std::string_view key, std::uint32_t timeout_ms) {
    const std::string k(key);
    return with_deadline(timeout_ms, [&](GCancellable* cancel) {
        GError* error = nullptr;
        const gboolean removed = secret_password_clear_sync(schema(), cancel, &error, "key", k.c_str(), nullptr);
        if (error) return from_error(error);
        return removed ? status_t::ok : status_t::not_found;
    });
}

}  // namespace platform::secret
