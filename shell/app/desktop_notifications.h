// The page's notifications, shown by the desktop's notification service. A desktop without one
// (or one that refuses) loses the notification, never the app.
#pragma once

#include <webkit/webkit.h>

namespace kx::shell {

// Shows `notification` through org.freedesktop.Notifications; returns at once.
void showDesktopNotification(WebKitNotification* notification);

}  // namespace kx::shell
