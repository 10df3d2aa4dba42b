#pragma once
// The page bridge: the page posts {cmd, args} (args the JSON text of an object, written by the
// page-side script; or {cmd, raw} with a Uint8Array's bytes in base64) to the script message
// handler and gets a promise back. Each message is decoded here and handed on with an Answer that
// resolves the promise with a JSON value or rejects it with one, from any thread. Messages that
// arrive before open() wait; malformed ones are rejected at once. Long args are decoded on the
// bridge's own thread, so that reading them never holds the window.

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <asio/thread_pool.hpp>
#include <webkit2/webkit2.h>

#include "shell/shell.hpp"

namespace vn::shell::gtk {

struct PageMessage {
  std::string name;
  std::variant<Json, RawBytes> args;
  Answer answer;
};

class Bridge {
 public:
  using Route = std::function<void(PageMessage&)>;

  Bridge(WebKitUserContentManager* content, Route route);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Delivers the messages held so far, then every further one as it comes.
  void open();

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  void receive(JSCValue* value, WebKitScriptMessageReply* reply);

  // A message whose args are being decoded; args stays empty when they are malformed.
  struct Decoding {
    std::string name;
    std::optional<std::variant<Json, RawBytes>> args;
    Answer answer;
  };
  void deliver(Decoding& decoded);

  Route route_;
  bool open_ = false;
  std::vector<PageMessage> held_;
  asio::thread_pool decoder_{1};
};

}  // namespace vn::shell::gtk
