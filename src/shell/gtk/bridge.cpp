#include "shell/gtk/bridge.hpp"

#include <memory>
#include <string_view>

#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/page_scripts.hpp"

namespace vn::shell::gtk {

namespace {

constexpr std::string_view kMalformed = "Invalid shell message: expected an object with a command name";

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// One page promise. Answered once on the main thread; a promise nobody answers is rejected when
// the last Answer holding it goes away, so the page never waits for ever.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* js)
      : reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  ~PendingReply() {
    post_to_main([reply = reply_, js = js_, answered = answered_] {
      if (!answered) webkit_script_message_reply_return_error_message(reply, "The command ended without an answer");
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  }

  // Main thread only.
  void finish(bool ok, const std::string& text) {
    if (answered_) return;
    answered_ = true;
    if (!ok) {
      webkit_script_message_reply_return_error_message(reply_, text.c_str());
      return;
    }
    JSCValue* value = jsc_value_new_string(js_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
  bool answered_ = false;
};

Answer make_answer(WebKitScriptMessageReply* reply, JSCContext* js) {
  auto pending = std::make_shared<PendingReply>(reply, js);
  return Answer([pending](bool ok, Json value) {
    // A rejection carries one plain text; a result goes to the page as JSON.
    std::string text = ok ? dump(value) : (value.is_string() ? value.get<std::string>() : dump(value));
    post_to_main([pending, ok, text = std::move(text)] { pending->finish(ok, text); });
  });
}

struct Owned {
  JSCValue* value;
  explicit Owned(JSCValue* v) : value(v) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (value) g_object_unref(value);
  }
};

std::optional<std::string> string_of(JSCValue* value) {
  if (!jsc_value_is_string(value)) return std::nullopt;
  char* raw = jsc_value_to_string(value);
  std::string text = raw ? raw : "";
  g_free(raw);
  return text;
}

// The args of a message: absent means an empty object. Raw bytes travel as base64 text under
// "raw" (the message channel turns typed arrays into plain objects).
std::optional<std::variant<Json, RawBytes>> decode_args(JSCValue* args, JSCValue* raw) {
  if (!jsc_value_is_undefined(raw)) {
    auto text = string_of(raw);
    if (!text || !jsc_value_is_undefined(args)) return std::nullopt;
    gsize length = 0;
    guchar* data = g_base64_decode(text->c_str(), &length);
    RawBytes bytes(data, data + length);
    g_free(data);
    return bytes;
  }
  if (jsc_value_is_undefined(args)) return Json::object();
  if (!jsc_value_is_object(args) || jsc_value_is_array(args) || jsc_value_is_function(args)) return std::nullopt;
  char* json = jsc_value_to_json(args, 0);
  if (!json) {
    jsc_context_clear_exception(jsc_value_get_context(args));
    return std::nullopt;
  }
  Json parsed = Json::parse(json, nullptr, false);
  g_free(json);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

}  // namespace

Bridge::Bridge(WebKitUserContentManager* content, Route route) : route_(std::move(route)) {
  const std::string signal = std::string("script-message-with-reply-received::") + kMessageHandler;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), this);
}

void Bridge::open() {
  open_ = true;
  auto held = std::move(held_);
  for (auto& message : held) route_(message);
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer self) {
  static_cast<Bridge*>(self)->receive(value, reply);
  return TRUE;
}

void Bridge::receive(JSCValue* value, WebKitScriptMessageReply* reply) {
  Answer answer = make_answer(reply, jsc_value_get_context(value));
  if (!jsc_value_is_object(value) || jsc_value_is_array(value)) {
    answer.reject(std::string(kMalformed));
    return;
  }
  Owned cmd(jsc_value_object_get_property(value, "cmd"));
  auto name = string_of(cmd.value);
  if (!name || name->empty()) {
    answer.reject(std::string(kMalformed));
    return;
  }
  Owned raw_args(jsc_value_object_get_property(value, "args"));
  Owned raw_bytes(jsc_value_object_get_property(value, "raw"));
  auto args = decode_args(raw_args.value, raw_bytes.value);
  if (!args) {
    answer.reject("Invalid shell message: the args of " + *name + " must be an object or a Uint8Array");
    return;
  }
  PageMessage message{std::move(*name), std::move(*args), std::move(answer)};
  if (open_)
    route_(message);
  else
    held_.push_back(std::move(message));
}

}  // namespace vn::shell::gtk
