// The answer to one page call. The page's promise is settled through a reply object of
// WebKit that lives on the main thread; commands answer from any thread, exactly once.
#pragma once

#include <memory>
#include <mutex>

#include <webkit2/webkit2.h>

#include "app/dispatch/command_call.hpp"

namespace zantra::shell::gtk {

// Main thread only. Settles the page's promise once: the bridge script resolves it with the
// answer's JSON value, or rejects it with it. Destroyed without an answer, it rejects, so
// that no call hangs.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context);
  ~PendingReply();
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(const CommandAnswer& answer);

 private:
  WebKitScriptMessageReply* reply_;  // one reference, released after the answer
  JSCContext* context_;              // one reference
};

// Any thread: the first answer goes to the main thread, later ones are dropped. When every
// copy of the responder is gone without an answer, the call is rejected on the main thread.
Responder make_responder(std::unique_ptr<PendingReply> pending);

}  // namespace zantra::shell::gtk
