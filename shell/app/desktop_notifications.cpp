/*
 * Builds the arguments of a Notify call at once, then fetches the session bus and sends the call
 * from the callback, so the caller does not wait for either. The arguments travel as the
 * callback's user data with one reference, which withBus releases on both of its paths. Failures
 * are dropped silently.
 */
#include "shell/app/desktop_notifications.h"

#include "shell_settings.h"

namespace kx::shell {
namespace {

// Leaves the display time to the notification service.
constexpr int kDefaultExpiry = -1;

void sent(GObject* source, GAsyncResult* result, gpointer) {
  // Finishing yields null on failure, so only a real reply is released.
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (reply) g_variant_unref(reply);
}

void withBus(GObject*, GAsyncResult* result, gpointer raw) {
  GVariant* call = static_cast<GVariant*>(raw);
  GDBusConnection* bus = g_bus_get_finish(result, nullptr);
  if (!bus) {
    g_variant_unref(call);
    return;
  }
  g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify", call, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                         -1, nullptr, sent, nullptr);
  g_variant_unref(call);
  g_object_unref(bus);
}

}  // namespace

void showDesktopNotification(WebKitNotification* notification) {
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(settings::kApplicationId));
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // Sinking the floating reference makes it ours, so the variant survives until withBus runs. The
  // builders are consumed here.
  GVariant* call =
      g_variant_ref_sink(g_variant_new("(susssasa{sv}i)", settings::kProductName, 0u, "", title ? title : "",
                                       body ? body : "", &actions, &hints, kDefaultExpiry));
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, withBus, call);
}

}  // namespace kx::shell
