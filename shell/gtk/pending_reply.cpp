#include "shell/gtk/pending_reply.hpp"

#include <string>
#include <utility>

#include "core/json/json_writer.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/main_thread.hpp"

namespace zantra::shell::gtk {

namespace {

constexpr const char* kUnansweredText = "the call ended without an answer";

// The bridge script parses this text, resolves with "value" when "ok" is true and throws
// "error" otherwise, since a reply can reject only with a message text.
std::string envelope(const CommandAnswer& answer) {
  const std::string_view head = answer.ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
  std::string text;
  text.reserve(head.size() + answer.json.size() + 1);  // one allocation, also for megabytes
  text.append(head).append(answer.json).push_back('}');
  return text;
}

class ReplyHandoff {
 public:
  explicit ReplyHandoff(std::unique_ptr<PendingReply> pending) : pending_(std::move(pending)) {}
  ~ReplyHandoff() {
    if (pending_) post_to_main_thread([pending = std::move(pending_)] {});  // rejects there
  }
  ReplyHandoff(const ReplyHandoff&) = delete;
  ReplyHandoff& operator=(const ReplyHandoff&) = delete;

  void answer(CommandAnswer answer) {
    std::unique_ptr<PendingReply> pending;
    {
      std::lock_guard lock(mutex_);
      pending = std::move(pending_);
    }
    if (!pending) return;  // answered already
    post_to_main_thread([pending = std::move(pending), answer = std::move(answer)] { pending->answer(answer); });
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<PendingReply> pending_;
};

}  // namespace

PendingReply::PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

PendingReply::~PendingReply() {
  if (reply_ != nullptr) answer(CommandAnswer::failure(json::quote(kUnansweredText)));
  g_object_unref(context_);
}

void PendingReply::answer(const CommandAnswer& answer) {
  if (reply_ == nullptr) return;
  WebKitScriptMessageReply* reply = std::exchange(reply_, nullptr);
  // The page gets the JSON text and parses it itself: members keep their written order, and
  // a large answer crosses to the page as one string instead of a value built member by
  // member on this thread.
  auto text = GObjectRef<JSCValue>::adopt(jsc_value_new_string(context_, envelope(answer).c_str()));
  webkit_script_message_reply_return_value(reply, text.get());
  webkit_script_message_reply_unref(reply);
}

Responder make_responder(std::unique_ptr<PendingReply> pending) {
  auto handoff = std::make_shared<ReplyHandoff>(std::move(pending));
  return [handoff](CommandAnswer answer) { handoff->answer(std::move(answer)); };
}

}  // namespace zantra::shell::gtk
