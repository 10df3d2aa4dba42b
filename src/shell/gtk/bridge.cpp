#include "shell/gtk/bridge.hpp"

#include <memory>
#include <string_view>

#include <asio/post.hpp>

#include "base/clipped_text.hpp"
#include "base/script_json.hpp"
#include "shell/gtk/shell_app.hpp"
#include "shell/gtk/page_scripts.hpp"

namespace vn::shell::gtk {

namespace {

constexpr std::string_view kMalformed = "Invalid shell message: expected an object with a command name";

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The page-side script turns the reply [ok, value] into the promise's outcome, so a rejection
// reaches the page as exactly the JSON value it was made with.
std::string envelope(bool ok, const Json& value) { return (ok ? "[true," : "[false,") + dump(value) + "]"; }

// One page promise. Answered once on the main thread; a promise nobody answers is rejected when
// the last Answer holding it goes away, so the page never waits for ever.
//
// The answer goes back as the reply's error text, which WebKit carries as plain text: a reply value
// would have to be made in the script context the message came in, and holding that context past
// the message keeps alive one that WebKit has already let go and replaced; the script engine then
// tears the two down over strings they share, and the window process dies. So nothing here holds
// a script context, and the page-side script reads the envelope from the rejection.
class PendingReply {
 public:
  explicit PendingReply(WebKitScriptMessageReply* reply) : reply_(webkit_script_message_reply_ref(reply)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  ~PendingReply() {
    post_to_main([reply = reply_, answered = answered_] {
      if (!answered) send(reply, envelope(false, "The command ended without an answer"));
      webkit_script_message_reply_unref(reply);
    });
  }

  // Main thread only.
  void finish(const std::string& reply) {
    if (answered_) return;
    answered_ = true;
    send(reply_, reply);
  }

 private:
  // The reply is JSON text, so it holds no NUL byte.
  static void send(WebKitScriptMessageReply* reply, const std::string& text) {
    webkit_script_message_reply_return_error_message(reply, text.c_str());
  }

  WebKitScriptMessageReply* reply_;
  bool answered_ = false;
};

Answer make_answer(WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(reply);
  return Answer([pending](bool ok, Json value) {
    post_to_main([pending, text = envelope(ok, value)] { pending->finish(text); });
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

// The whole text of a script string, NUL characters included.
std::optional<std::string> string_of(JSCValue* value) {
  if (!jsc_value_is_string(value)) return std::nullopt;
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data ? data : "", size);
  g_bytes_unref(bytes);
  return text;
}

// The args of a message as they arrive: absent (an empty object), "args" the JSON text of an
// object (written by the page-side script), or "raw" the base64 text of raw bytes.
struct ArgsText {
  enum class Kind { none, json, raw } kind = Kind::none;
  std::string text;
};

// Main thread (the script values live there); nothing when the fields are not texts.
std::optional<ArgsText> read_args(JSCValue* args, JSCValue* raw) {
  if (!jsc_value_is_undefined(raw)) {
    auto text = string_of(raw);
    if (!text || !jsc_value_is_undefined(args)) return std::nullopt;
    return ArgsText{ArgsText::Kind::raw, std::move(*text)};
  }
  if (jsc_value_is_undefined(args)) return ArgsText{};
  auto text = string_of(args);
  if (!text) return std::nullopt;
  return ArgsText{ArgsText::Kind::json, std::move(*text)};
}

// Any thread.
std::optional<std::variant<Json, RawBytes>> decode_args(const ArgsText& args) {
  switch (args.kind) {
    case ArgsText::Kind::none:
      return Json::object();
    case ArgsText::Kind::raw: {
      gsize length = 0;
      guchar* data = g_base64_decode(args.text.c_str(), &length);
      RawBytes bytes(data, data + length);
      g_free(data);
      return bytes;
    }
    case ArgsText::Kind::json: {
      auto parsed = base::read_script_json(args.text, kArgsMaxDepth);
      if (!parsed || !parsed->is_object()) return std::nullopt;
      return std::move(*parsed);
    }
  }
  return std::nullopt;
}

// Args longer than this are decoded on the bridge's own thread, so that a page sending
// megabytes never holds the window thread for the reading.
constexpr std::size_t kInlineDecodeBytes = 64 * 1024;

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
  Answer answer = make_answer(reply);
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
  auto args = read_args(raw_args.value, raw_bytes.value);
  auto pending = std::make_shared<Decoding>(Decoding{std::move(*name), {}, std::move(answer)});
  if (!args) return deliver(*pending);
  // Long args are read on the decoding thread; the message is delivered once they are, after
  // the short ones that came meanwhile (a page's own commands are short, and keep their order).
  if (args->text.size() <= kInlineDecodeBytes) {
    pending->args = decode_args(*args);
    return deliver(*pending);
  }
  asio::post(decoder_, [this, pending, args = std::move(*args)] {
    pending->args = decode_args(args);
    post_to_main([this, pending] { deliver(*pending); });
  });
}

void Bridge::deliver(Decoding& decoded) {
  if (!decoded.args) {
    decoded.answer.reject("Invalid shell message: the args of " + base::clipped(decoded.name) +
                          " must be an object or a Uint8Array");
    return;
  }
  PageMessage message{std::move(decoded.name), std::move(*decoded.args), std::move(decoded.answer)};
  if (open_)
    route_(message);
  else
    held_.push_back(std::move(message));
}

}  // namespace vn::shell::gtk
