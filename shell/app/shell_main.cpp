/*
 * Sets up the profile lock, the web context, session and settings, one window and its view, then
 * turns a main loop until the window closes or a signal arrives. A single Shell on runShell's
 * stack is the state that the callbacks share: they get its address as user data, so it must
 * outlive the loop. Navigations come in through decidePolicy, which lets them load, blocks them,
 * sends them to the desktop or turns them into a restart request for the update task. The task
 * reports back on the window thread, either to announce a version in the page or to replace the
 * process through reexecute.
 */
#include "shell/app/shell_main.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "shell/app/asset_scheme.h"
#include "shell/app/desktop_notifications.h"
#include "shell/app/instance_lock.h"
#include "shell/app/owner_key_handover.h"
#if KX_SHELL_TEST_SCRIPTS
#include "shell/app/test_script_channel.h"
#endif
#include "shell/app/update_task.h"
#include "shell/rules/curl_fetch.h"
#include "shell/rules/injected_script.h"
#include "shell/rules/navigation_policy.h"
#include "shell/rules/security_headers.h"
#include "shell/rules/update_channel.h"
#include "shell/rules/update_endpoint.h"
#include "shell/rules/update_manifest.h"
#include "shell_settings.h"

namespace kx::shell {
namespace {

constexpr int kMinWidth = 320;
constexpr int kMinHeight = 480;
constexpr int kDefaultWidth = 1100;
constexpr int kDefaultHeight = 760;

struct Shell {
  std::vector<std::string> args;
  std::filesystem::path binary;  // the running program, as it was at start
  std::unique_ptr<AssetScheme> scheme;
  std::unique_ptr<UpdateTask> updates;
  GMainLoop* loop = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitNetworkSession* session = nullptr;
  WebKitSettings* settings = nullptr;
  WebKitWebView* view = nullptr;
};

// Read once at start, because the link follows the running file and not its name: after an update
// replaces that file, it would no longer give the path to start. An unreadable link gives an empty
// path, and makeUpdates then leaves updates off.
std::filesystem::path runningBinary() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

std::filesystem::path profileDir() { return std::filesystem::path(g_get_user_data_dir()) / settings::kProductName; }
std::filesystem::path cacheDir() { return std::filesystem::path(g_get_user_cache_dir()) / settings::kProductName; }

// Only automation builds look at the environment. There a variable that is set but empty still
// wins over the compiled value, and for the endpoint or the key that turns updates off.
std::string setting(const char* compiled, const char* testVariable) {
  if constexpr (settings::kAutomation) {
    if (const char* value = std::getenv(testVariable)) return value;
  }
  return compiled;
}

void announceUpdate(Shell& shell, const std::string& version) {
  const std::string script = updateNoticeScript(version);
  webkit_web_view_evaluate_javascript(shell.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// The new program is in place: replace this one with it, arguments and all. If it cannot start,
// the previous program goes back and the app carries on.
void reexecute(Shell& shell) {
  // execv runs no destructors, so the web process is ended by hand before the program is replaced.
  webkit_web_view_terminate_web_process(shell.view);
  std::vector<char*> argv;
  for (std::string& arg : shell.args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv(shell.binary.c_str(), argv.data());
  // execv returns only when it fails, so reaching this line is the failure itself. The reload then
  // gives the view a new web process in place of the one ended above.
  shell.updates->restartFailed();
  webkit_web_view_reload(shell.view);
}

std::unique_ptr<UpdateTask> makeUpdates(Shell& shell) {
  const std::string endpointTemplate = setting(settings::kUpdateEndpoint, "KESTRIX_TEST_UPDATE_ENDPOINT");
  const std::string keySetting = setting(settings::kUpdateKey, "KESTRIX_TEST_UPDATE_KEY");
  // A build without an endpoint or key is a normal case and stays quiet; a setting that is present
  // but unusable is reported below.
  if (endpointTemplate.empty() || keySetting.empty() || shell.binary.empty()) return nullptr;
  const std::optional<MinisignKey> key = parseMinisignKeySetting(keySetting);
  const std::string platform = platformKey();
  const std::string endpoint =
      expandEndpoint(endpointTemplate, {settings::kVersion, "linux", std::string(updateArch()), "binary"});
  if (!key || !isAllowedEndpoint(endpoint)) {
    std::fprintf(stderr, "kestrix: the update settings are not usable; updates are off\n");
    return nullptr;
  }
  const std::string userAgent = std::string(kDefaultUserAgent) + "/" + settings::kVersion;
  // The fetch function holds its own copy of the user agent because background threads go on using
  // the channel after makeUpdates has returned. The two callbacks hold the shell by reference,
  // which works because they run on the window thread and are dropped once the task is destroyed.
  auto channel = std::make_unique<UpdateChannel>(
      ChannelConfig{endpoint, *key, settings::kVersion, platform, shell.binary},
      [userAgent](const std::string& url, std::size_t limit) { return curlFetch(url, limit, userAgent); });
  return std::make_unique<UpdateTask>(
      std::move(channel), [&shell](const std::string& version) { announceUpdate(shell, version); },
      [&shell] { reexecute(shell); });
}

void openOutside(const char* uri) { g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, nullptr, nullptr); }

// TRUE tells WebKit that the decision was made here, while FALSE leaves a response to its default
// handling. Each of the four navigation cases ends in use or ignore, so none is left waiting.
gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer raw) {
  auto& shell = *static_cast<Shell*>(raw);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  switch (classifyNavigation(uri ? uri : "", newWindow)) {
    case Navigation::Allow:
      webkit_policy_decision_use(decision);
      return TRUE;
    case Navigation::Restart:
      webkit_policy_decision_ignore(decision);
      // The address is only a signal: it is never loaded, and with updates off it does nothing.
      if (shell.updates) shell.updates->requestRestart();
      return TRUE;
    case Navigation::OpenOutside:
      webkit_policy_decision_ignore(decision);
      // Only a link the user followed leaves the app: a page cannot open browser tabs by itself.
      if (webkit_navigation_action_is_user_gesture(action)) openOutside(uri);
      return TRUE;
    case Navigation::Block:
      webkit_policy_decision_ignore(decision);
      return TRUE;
  }
  return FALSE;
}

// A null answer means no second view is made, even for a new-window request that decidePolicy let
// through.
GtkWidget* refuseNewWindow(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean decidePermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    webkit_permission_request_allow(request);
    return TRUE;
  }
  // The camera reads a contact's QR code; the microphone is never used.
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // A request for camera and microphone together fails this test and is denied whole, since one
    // request gets one answer.
    if (webkit_user_media_permission_is_for_video_device(media) &&
        !webkit_user_media_permission_is_for_audio_device(media)) {
      webkit_permission_request_allow(request);
      return TRUE;
    }
  }
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean showNotification(WebKitWebView*, WebKitNotification* notification, gpointer) {
  showDesktopNotification(notification);
  return TRUE;
}

void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer raw) {
  if (event == WEBKIT_LOAD_FINISHED) handOverOwnerKeyOnce(view, static_cast<Shell*>(raw)->args);
}

WebKitWebView* makeView(Shell& shell, bool automated) {
  // The context, network session and automation flag can be set only while the view is being
  // constructed, hence g_object_new with properties.
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context, "network-session", shell.session,
                                   "settings", shell.settings, "is-controlled-by-automation", automated, nullptr));
  g_signal_connect(view, "decide-policy", G_CALLBACK(decidePolicy), &shell);
  g_signal_connect(view, "create", G_CALLBACK(refuseNewWindow), &shell);
  g_signal_connect(view, "permission-request", G_CALLBACK(decidePermission), &shell);
  g_signal_connect(view, "show-notification", G_CALLBACK(showNotification), &shell);
  g_signal_connect(view, "load-changed", G_CALLBACK(loadChanged), &shell);
  gtk_window_set_child(shell.window, GTK_WIDGET(view));
  shell.view = view;
  // Loading comes last, so that the handlers are connected and shell.view is set before the first
  // navigation is decided.
  webkit_web_view_load_uri(view, kStartAddress);
  return view;
}

// Test builds: WebKit's WebDriver starts the shell with an inspector address in the environment
// and asks for the view it will drive; it gets the app's own window.
WebKitWebView* viewForAutomation(WebKitAutomationSession*, gpointer raw) {
  auto& shell = *static_cast<Shell*>(raw);
  return shell.view ? shell.view : makeView(shell, true);
}

void automationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer raw) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, settings::kProductName);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(viewForAutomation), raw);
}

// The desktop's shutdown (or Ctrl-C in a terminal) closes the window as the user would, so the
// web engine ends its processes in order.
gboolean stopRequested(gpointer raw) {
  g_main_loop_quit(static_cast<Shell*>(raw)->loop);
  return G_SOURCE_CONTINUE;
}

gboolean windowClosing(GtkWindow*, gpointer raw) {
  g_main_loop_quit(static_cast<Shell*>(raw)->loop);
  return FALSE;
}

WebKitSettings* makeSettings() {
  WebKitSettings* s = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(s, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
  // Capture stays on for the camera that decidePermission allows, and WebRTC goes off, so a page
  // gets no peer connections.
  webkit_settings_set_enable_media_stream(s, TRUE);
  webkit_settings_set_enable_webrtc(s, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(s, settings::kAutomation);
  return s;
}

// Gives the app's origin its notification permission in advance, so the page finds it granted
// without asking. g_list_free drops only the list nodes, so the origin's reference is released on
// its own.
void allowNotifications(WebKitWebContext* context) {
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri("kestrix://localhost/");
  GList* allowed = g_list_append(nullptr, origin);
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  g_list_free(allowed);
  webkit_security_origin_unref(origin);
}

#if KX_SHELL_TEST_SCRIPTS
void startScriptsForTests(WebKitWebView* view) {
  if (const char* on = std::getenv("KESTRIX_TEST_SCRIPTS"); on && std::string_view(on) == "1")
    startTestScriptChannel(view);
}
#else
void startScriptsForTests(WebKitWebView*) {}
#endif

}  // namespace

// Each check that can fail returns before the loop and the web objects are made, so these early
// exits have nothing to release by hand.
int runShell(const std::vector<std::string>& args) {
  Shell shell;
  shell.args = args;
  shell.binary = runningBinary();
  try {
    // Refuses a relay setting the page's policy cannot carry before any window shows.
    (void)contentSecurityPolicy(settings::kRelayOrigin);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrix: %s\n", e.what());
    return EXIT_FAILURE;
  }

  // Taken before the web session opens the profile and held until this function returns, by which
  // time the session's reference has been dropped.
  InstanceLock lock;
  if (!lock.acquire(profileDir())) {
    std::fprintf(stderr, "kestrix is already open with this profile (%s).\n", profileDir().c_str());
    return EXIT_FAILURE;
  }

  g_set_prgname(settings::kApplicationId);
  g_set_application_name(settings::kProductName);
  if (!gtk_init_check()) {
    std::fprintf(stderr, "kestrix: cannot open a window (no display)\n");
    return EXIT_FAILURE;
  }

  shell.loop = g_main_loop_new(nullptr, FALSE);
  shell.context = webkit_web_context_new();
  shell.scheme = std::make_unique<AssetScheme>(settings::kRelayOrigin);
  shell.scheme->registerOn(shell.context);
  allowNotifications(shell.context);
  shell.session = webkit_network_session_new((profileDir() / "web").c_str(), (cacheDir() / "web").c_str());
  shell.settings = makeSettings();

  shell.window = GTK_WINDOW(gtk_window_new());
  gtk_widget_set_name(GTK_WIDGET(shell.window), "main");
  gtk_window_set_title(shell.window, settings::kProductName);
  gtk_window_set_default_size(shell.window, kDefaultWidth, kDefaultHeight);
  gtk_widget_set_size_request(GTK_WIDGET(shell.window), kMinWidth, kMinHeight);
  g_signal_connect(shell.window, "close-request", G_CALLBACK(windowClosing), &shell);

  const bool automated = settings::kAutomation && std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  if (automated) {
    webkit_web_context_set_automation_allowed(shell.context, TRUE);
    // No view is made here: viewForAutomation builds it with the automation flag, which cannot be
    // added to a view later.
    g_signal_connect(shell.context, "automation-started", G_CALLBACK(automationStarted), &shell);
  } else {
    makeView(shell, false);
    startScriptsForTests(shell.view);
  }
  gtk_window_present(shell.window);

  shell.updates = makeUpdates(shell);
  if (shell.updates) shell.updates->start();

  g_unix_signal_add(SIGTERM, stopRequested, &shell);
  g_unix_signal_add(SIGINT, stopRequested, &shell);
  g_main_loop_run(shell.loop);

  // Destroying the task marks it as stopping, so results still queued are dropped and never reach
  // a view that is being torn down.
  shell.updates.reset();
  if (GTK_IS_WINDOW(shell.window)) gtk_window_destroy(shell.window);
  g_object_unref(shell.settings);
  g_object_unref(shell.session);
  g_object_unref(shell.context);
  g_main_loop_unref(shell.loop);
  return EXIT_SUCCESS;
}

}  // namespace kx::shell
