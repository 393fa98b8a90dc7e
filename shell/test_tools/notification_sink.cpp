// A desktop notification service for the shell's tests: it takes the session bus name
// org.freedesktop.Notifications and writes each notification it is asked to show as one JSON line
// to the file named on its command line, so a test can see what the shell handed the desktop.
//   kestrix-notification-sink FILE      (prints "ready" once it owns the name)
#include <gio/gio.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

// GDBus checks incoming calls against this description before onCall runs, so a change to the
// Notify arguments here has to be matched by the format string in onCall.
constexpr const char* kInterface = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg direction="in" type="s" name="app_name"/><arg direction="in" type="u" name="replaces_id"/>
      <arg direction="in" type="s" name="app_icon"/><arg direction="in" type="s" name="summary"/>
      <arg direction="in" type="s" name="body"/><arg direction="in" type="as" name="actions"/>
      <arg direction="in" type="a{sv}" name="hints"/><arg direction="in" type="i" name="expire_timeout"/>
      <arg direction="out" type="u" name="id"/>
    </method>
    <method name="GetCapabilities"><arg direction="out" type="as" name="caps"/></method>
    <method name="GetServerInformation">
      <arg direction="out" type="s" name="name"/><arg direction="out" type="s" name="vendor"/>
      <arg direction="out" type="s" name="version"/><arg direction="out" type="s" name="spec_version"/>
    </method>
  </interface>
</node>)";

std::string outputFile;
guint32 lastId = 0;

// Answers calls by method name. The interface declares three methods, so the last branch serves
// GetServerInformation.
void onCall(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
            GDBusMethodInvocation* invocation, gpointer) {
  const std::string name = method;
  if (name == "Notify") {
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 expiry = 0;
    // "&s" borrows strings owned by `parameters`, so they are not freed and must not be kept after
    // the call. The null pointers skip the actions and hints.
    g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, nullptr, nullptr,
                  &expiry);
    // The temporary stream is closed at the end of this statement, so the line is written before
    // the caller gets its reply. JSON escapes line breaks, so a body with several lines still
    // takes one.
    std::ofstream(outputFile, std::ios::app)
        << nlohmann::json{{"app", app}, {"summary", summary}, {"body", body}}.dump() << "\n";
    // Incremented before use, so the first notification gets the id 1.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", ++lastId));
  } else if (name == "GetCapabilities") {
    const char* caps[] = {"body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(ssss)", "kestrix-notification-sink", "kestrix", "1", "1.2"));
  }
}

const GDBusInterfaceVTable kVTable = {onCall, nullptr, nullptr, {}};

// GIO calls this once the bus connection exists and before it asks for the name, so the object is
// registered by the time onName prints "ready".
void onBus(GDBusConnection* bus, const char*, gpointer info) {
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications",
                                    static_cast<GDBusNodeInfo*>(info)->interfaces[0], &kVTable, nullptr, nullptr,
                                    nullptr);
}

void onName(GDBusConnection*, const char*, gpointer) {
  std::puts("ready");
  // Output to a pipe is held in a buffer; without the flush a test waiting for "ready" would go on
  // waiting.
  std::fflush(stdout);
}

void onLost(GDBusConnection*, const char*, gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: kestrix-notification-sink FILE\n", stderr);
    return 2;
  }
  outputFile = argv[1];
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // The callbacks run from the main loop, so `outputFile` is set before the first call arrives.
  // The replace flag takes the name over from an owner that allows it.
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_REPLACE, onBus, onName,
                 onLost, info, nullptr);
  g_main_loop_run(loop);
  std::fputs("kestrix-notification-sink: no session bus, or the name is taken\n", stderr);
  return 1;
}
