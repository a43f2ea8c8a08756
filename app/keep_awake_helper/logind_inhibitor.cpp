/*
 * Takes a logind "block" inhibitor over a private connection to the system bus, which runs address
 * lookup, connect, the Inhibit call and then close. The reply carries an fd-list index, and the
 * file descriptor at that index is wrapped in a LogindInhibitor that closes it on destruction.
 * Every failure returns the bus library's error text, or a fixed message, in place of an
 * inhibitor.
 */
#include "app/keep_awake_helper/logind_inhibitor.hpp"

#include <unistd.h>

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <memory>

namespace zantra::keep_awake_helper {

namespace {

// The Inhibit call is given up to 5 seconds before it fails with the bus error.
constexpr int kCallTimeoutMs = 5000;

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GVariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct GFree {
  void operator()(gchar* text) const { g_free(text); }
};

// Takes ownership of the GError and frees it whatever happens. A null error yields "unknown
// error".
std::string take_message(GError* error) {
  std::unique_ptr<GError, GErrorFree> owned(error);
  return owned ? std::string(owned->message) : std::string("unknown error");
}

}  // namespace

// A moved-from inhibitor holds -1, so only the current owner closes the descriptor.
LogindInhibitor::~LogindInhibitor() {
  if (fd_ >= 0) ::close(fd_);
}

std::variant<LogindInhibitor, std::string> take_logind_inhibitor(const std::string& what, const std::string& who,
                                                                 const std::string& why) {
  GError* error = nullptr;
  std::unique_ptr<gchar, GFree> address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error));
  if (!address) return take_message(error);
  // A private connection, closed once the inhibitor is ours: the descriptor alone holds it.
  std::unique_ptr<GDBusConnection, GObjectUnref> bus(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  if (!bus) return take_message(error);

  GUnixFDList* raw_fds = nullptr;
  std::unique_ptr<GVariant, GVariantUnref> reply(g_dbus_connection_call_with_unix_fd_list_sync(
      bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
      g_variant_new("(ssss)", what.c_str(), who.c_str(), why.c_str(), "block"), G_VARIANT_TYPE("(h)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &raw_fds, nullptr, &error));
  // The fd list is owned before any early return, so a list that arrives along with a failed reply
  // is still released.
  std::unique_ptr<GUnixFDList, GObjectUnref> fds(raw_fds);
  // The connection is closed whether or not the call succeeded. From here on, the inhibitor
  // depends only on the descriptor.
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  if (!reply) return take_message(error);
  if (!fds) return std::string("the login manager sent no inhibitor descriptor");

  gint32 index = -1;
  // The "h" value is an index into the received fd list, not a descriptor itself.
  g_variant_get(reply.get(), "(h)", &index);
  const int fd = g_unix_fd_list_get(fds.get(), index, &error);  // a duplicate, ours to close
  if (fd < 0) return take_message(error);
  return LogindInhibitor(fd);
}

}  // namespace zantra::keep_awake_helper
