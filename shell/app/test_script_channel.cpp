/*
 * Carries JSON requests from standard input into the page and writes the results to standard
 * output. lineRead starts a request's body as an async function and at once asks for the next
 * line, so several scripts can be under way and answers may come in another order than the
 * requests. The id that a Call carries to finished ties an answer to its request.
 */
#include "shell/app/test_script_channel.h"

#include <gio/gunixinputstream.h>

#include <cstdio>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace kx::shell {
namespace {

constexpr const char* kAnswerPrefix = "kestrix-test-script ";

struct Channel {
  WebKitWebView* view;
  GDataInputStream* input;
};

struct Call {
  nlohmann::json id;
};

void answer(const nlohmann::json& line) {
  const std::string text = kAnswerPrefix + line.dump() + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Standard output is block-buffered on a pipe, so without the flush a waiting test might not see
  // its answer.
  std::fflush(stdout);
}

void finished(GObject* source, GAsyncResult* result, gpointer raw) {
  std::unique_ptr<Call> call(static_cast<Call*>(raw));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    answer({{"id", call->id}, {"error", error ? error->message : "the script failed"}});
    if (error) g_error_free(error);
    return;
  }
  // An undefined result has no JSON form, so a script that returns nothing is answered with null.
  nlohmann::json out = nullptr;
  if (!jsc_value_is_undefined(value)) {
    char* json = jsc_value_to_json(value, 0);
    if (json) out = nlohmann::json::parse(json, nullptr, false);
    g_free(json);
  }
  g_object_unref(value);
  answer({{"id", call->id}, {"value", out.is_discarded() ? nlohmann::json() : out}});
}

void readNext(Channel* channel);

void lineRead(GObject*, GAsyncResult* result, gpointer raw) {
  auto* channel = static_cast<Channel*>(raw);
  gsize length = 0;
  char* line = g_data_input_stream_read_line_finish_utf8(channel->input, result, &length, nullptr);
  if (!line) return;  // the test closed its end
  const nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
  g_free(line);
  // Malformed JSON parses to a discarded value, which is no object and so takes the error branch.
  // The object test must come first, because value() throws on other types.
  if (request.is_object() && request.contains("id") && request.value("body", nlohmann::json()).is_string()) {
    const std::string body = request["body"].get<std::string>();
    webkit_web_view_call_async_javascript_function(channel->view, body.c_str(), static_cast<gssize>(body.size()),
                                                   nullptr, nullptr, nullptr, nullptr, finished,
                                                   new Call{request["id"]});
  } else {
    answer({{"id", nullptr}, {"error", "not a script request"}});
  }
  readNext(channel);
}

void readNext(Channel* channel) {
  g_data_input_stream_read_line_async(channel->input, G_PRIORITY_DEFAULT, nullptr, lineRead, channel);
}

}  // namespace

void startTestScriptChannel(WebKitWebView* view) {
  // Lives as long as the process: the channel is read until standard input closes.
  auto* channel = new Channel{view, g_data_input_stream_new(g_unix_input_stream_new(0, FALSE))};
  readNext(channel);
}

}  // namespace kx::shell
