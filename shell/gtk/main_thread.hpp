// Handing work to the GTK main thread, where every GTK, WebKit and JSC object lives.
#pragma once

#include <type_traits>
#include <utility>

#include <glib.h>

namespace zantra::shell::gtk {

// Runs `work` on the main thread: at once when called there, otherwise from the main loop.
// `work` is destroyed on the main thread after it ran.
template <class Work>
void post_to_main_thread(Work&& work) {
  using Stored = std::decay_t<Work>;
  auto* stored = new Stored(std::forward<Work>(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Stored*>(data))();
        return G_SOURCE_REMOVE;
      },
      stored, [](gpointer data) { delete static_cast<Stored*>(data); });
}

}  // namespace zantra::shell::gtk
