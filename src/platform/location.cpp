/*
 * Reads the position from GeoClue2 over a system-bus connection of its own, kept with the client's
 * object path in a per-thread slot. start fills the slot if it is empty and asks the service to
 * begin, poll follows the client's Location path to the object holding the coordinates, and stop
 * empties the slot, which closes the connection. A refusal is kept in the slot, so that it is poll
 * that reports it and not start. Bus calls are synchronous and block the calling thread.
 */
#include "platform/location.hpp"

#include <gio/gio.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform::location {
namespace {

constexpr const char* service = "org.freedesktop.GeoClue2";
constexpr const char* manager_path = "/org/freedesktop/GeoClue2/Manager";
constexpr const char* manager_interface = "org.freedesktop.GeoClue2.Manager";
constexpr const char* client_interface = "org.freedesktop.GeoClue2.Client";
constexpr const char* location_interface = "org.freedesktop.GeoClue2.Location";
constexpr const char* properties_interface = "org.freedesktop.DBus.Properties";
constexpr const char* access_denied = "org.freedesktop.DBus.Error.AccessDenied";
constexpr std::uint32_t accuracy_none = 0;
constexpr std::uint32_t accuracy_exact = 8;
// The limit holds for one call, not for one poll: a poll that finds a location reads five
// properties in turn, so it can block for about ten seconds.
constexpr int call_timeout_ms = 2000;

// unique_ptr skips its deleter on null, so an absent reply needs no test here or in the other
// deleters.
struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

// This connection is private, not the shared one of g_bus_get, so closing it cuts off no other
// user. The close comes before the reference is given up, and its errors are ignored.
struct ConnectionClose {
  void operator()(GDBusConnection* connection) const {
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
  }
};
using Connection = std::unique_ptr<GDBusConnection, ConnectionClose>;

// The path names an object the service handed out on this very connection, so the two are kept and
// dropped together. denied is set when Start is refused.
struct Client {
  Connection connection;
  std::string path;
  bool denied = false;
};

// Each thread has its own slot: poll or stop on another thread than start's would find it empty
// and do nothing to the running client.
thread_local std::optional<Client> slot;

// One method call; the reply, or none with `failed` telling why.
Variant call(GDBusConnection* connection, const std::string& path, const char* interface, const char* method,
             GVariant* arguments, const char* reply_type, Error& failed) {
  GError* error = nullptr;
  // The call takes over a floating arguments variant, so callers build it in place and never
  // release it. Given a reply_type, a reply of another type becomes an error, and callers can
  // unpack without checking.
  GVariant* reply = g_dbus_connection_call_sync(connection, service, path.c_str(), interface, method, arguments,
                                                reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, call_timeout_ms, nullptr, &error);
  failed.reset(error);
  return Variant(reply);
}

// A property's value when it has the type asked for.
Variant property(GDBusConnection* connection, const std::string& path, const char* interface, const char* name,
                 const char* type) {
  Error failed;
  const Variant reply = call(connection, path, properties_interface, "Get", g_variant_new("(ss)", interface, name),
                             "(v)", failed);
  if (!reply) return nullptr;
  // Get wraps the value in a variant inside a tuple, so two layers come off; each step returns a
  // new reference, which its own handle releases.
  Variant value(g_variant_get_child_value(reply.get(), 0));
  Variant inner(g_variant_get_variant(value.get()));
  // The "(v)" above says nothing of the type inside, and the typed getters used by callers require
  // the right one.
  if (!g_variant_is_of_type(inner.get(), G_VARIANT_TYPE(type))) return nullptr;
  return inner;
}

// Works on the client interface only. Set returns no value, so a non-null reply is the whole sign
// of success.
bool set_property(GDBusConnection* connection, const std::string& path, const char* name, GVariant* value) {
  Error failed;
  return call(connection, path, properties_interface, "Set",
              g_variant_new("(ssv)", client_interface, name, value), nullptr, failed) != nullptr;
}

std::optional<double> finite_double(GDBusConnection* connection, const std::string& path, const char* name) {
  const Variant value = property(connection, path, location_interface, name, "d");
  if (!value) return std::nullopt;
  const double number = g_variant_get_double(value.get());
  // NaN would slip through poll's test for a negative accuracy, as each comparison with it is
  // false.
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

// Seconds since the fix was taken (negative for one in the future).
std::optional<double> age_seconds(GDBusConnection* connection, const std::string& path) {
  const Variant stamp = property(connection, path, location_interface, "Timestamp", "(tt)");
  if (!stamp) return std::nullopt;
  std::uint64_t seconds = 0;
  std::uint64_t microseconds = 0;
  g_variant_get(stamp.get(), "(tt)", &seconds, &microseconds);
  const double taken = static_cast<double>(seconds) + static_cast<double>(microseconds) / 1e6;
  const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Both times count from the Unix epoch on the wall clock, so a clock change shifts the age. A
  // stamp of 1000 s and 500,000 µs read at 1060 s gives 59.5.
  return now - taken;
}

Connection system_bus() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (address == nullptr) {
    g_clear_error(&error);
    return nullptr;
  }
  // The message-bus flag makes GIO register with the bus daemon, which must happen before any call
  // to a named service.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (connection == nullptr) {
    g_clear_error(&error);
    return nullptr;
  }
  // With exit-on-close set, losing the bus would end the whole process.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  return Connection(connection);
}

// A new client of the service, or none when the service is absent or off.
std::optional<Client> new_client() {
  Connection connection = system_bus();
  if (!connection) return std::nullopt;
  const Variant available =
      property(connection.get(), manager_path, manager_interface, "AvailableAccuracyLevel", "u");
  // One test covers a service that does not answer, a value of the wrong type and location turned
  // off, before any client is requested.
  if (!available || g_variant_get_uint32(available.get()) == accuracy_none) return std::nullopt;
  Error failed;
  const Variant reply =
      call(connection.get(), manager_path, manager_interface, "GetClient", nullptr, "(o)", failed);
  if (!reply) return std::nullopt;
  const gchar* path = nullptr;
  // "&o" borrows the string from reply, which must live until the path is copied into client.
  g_variant_get(reply.get(), "(&o)", &path);
  Client client{std::move(connection), path, false};
  // Both properties must be in place before start sends Start. If either fails, client is
  // destroyed on return and its connection closed.
  if (!set_property(client.connection.get(), client.path, "DesktopId",
                    g_variant_new_string(std::string(desktop_id).c_str())) ||
      !set_property(client.connection.get(), client.path, "RequestedAccuracyLevel",
                    g_variant_new_uint32(accuracy_exact)))
    return std::nullopt;
  return client;
}

}  // namespace

bool start() {
  if (!slot) {
    std::optional<Client> client = new_client();
    if (!client) return false;
    slot = std::move(client);
  }
  Error failed;
  if (call(slot->connection.get(), slot->path, client_interface, "Start", nullptr, nullptr, failed)) return true;
  // Only an error sent by the service has a remote name; a local one such as a timeout gives null
  // and counts as an ordinary failure.
  gchar* remote = failed ? g_dbus_error_get_remote_error(failed.get()) : nullptr;
  const bool denied = remote != nullptr && std::string_view(remote) == access_denied;
  g_free(remote);
  if (denied) {
    slot->denied = true;  // poll says so, and stop empties the slot
    return true;
  }
  // Any other failure drops the client, so the next start connects afresh.
  slot.reset();
  return false;
}

Poll poll() {
  if (!slot) return NoClient{};
  if (slot->denied) return Denied{};
  GDBusConnection* connection = slot->connection.get();
  const Variant location = property(connection, slot->path, client_interface, "Location", "o");
  if (!location) return Waiting{};
  const std::string path = g_variant_get_string(location.get(), nullptr);
  // An object path cannot be empty, so "/" is how the service says that there is no location yet.
  if (path == "/") return Waiting{};
  const std::optional<double> latitude = finite_double(connection, path, "Latitude");
  const std::optional<double> longitude = finite_double(connection, path, "Longitude");
  const std::optional<double> accuracy = finite_double(connection, path, "Accuracy");
  const std::optional<double> age = age_seconds(connection, path);
  // An age of exactly 120 seconds still passes, and so does a negative one, from a stamp slightly
  // ahead of this clock. One missing value discards the whole fix.
  if (!latitude || !longitude || !accuracy || *accuracy < 0 || !age || *age > oldest_fix_seconds) return Waiting{};
  return Fix{*latitude, *longitude, *accuracy};
}

void stop() {
  if (!slot) return;
  // A refused client has nothing running to stop. For the others the outcome of Stop is ignored,
  // since the slot is emptied either way.
  if (!slot->denied) {
    Error ignored;
    call(slot->connection.get(), slot->path, client_interface, "Stop", nullptr, nullptr, ignored);
  }
  slot.reset();
}

}  // namespace platform::location
