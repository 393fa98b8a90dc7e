// Test builds only: a way into the page for tests that need the shell as a user runs it. A view
// driven by WebKit's WebDriver is moved onto a throw-away network session, so nothing it does
// survives the process; a test of what survives a restart talks to an ordinary shell through
// this channel instead.
//
// With KESTRIX_TEST_SCRIPTS=1 the shell reads JSON lines {"id":N,"body":"…"} on standard input,
// runs each body as an async function in the page, and answers on standard output with a line
// "kestrix-test-script " followed by {"id":N,"value":…} or {"id":N,"error":"…"}.
#pragma once

#include <webkit/webkit.h>

namespace kx::shell {

void startTestScriptChannel(WebKitWebView* view);

}  // namespace kx::shell
