/*
 * Keeps the web view on the application's own pages. New-window requests are always ignored.
 * Navigations go through only for URIs under main.origin or about:blank, and every other decision
 * type is left to WebKit's default handling.
 */
#include "shell/gtk/navigation_policy.hpp"

#include <cstring>
#include <string>

namespace zantra::shell::gtk {

namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  const auto& main = *static_cast<const MainWindow*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // FALSE lets WebKit apply its default handling to responses and other decisions.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Allowed navigations also return FALSE and take the default path; anything else is ignored
  // here.
  if (is_own_page(main, uri) || std::strcmp(uri, "about:blank") == 0) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

bool is_own_page(const MainWindow& main, const char* uri) {
  if (uri == nullptr) return false;
  const std::string prefix = main.origin + "/";
  return std::strncmp(uri, prefix.c_str(), prefix.size()) == 0 || main.origin == uri;
}

void keep_to_own_pages(MainWindow& main) {
  g_signal_connect(main.view, "decide-policy", G_CALLBACK(on_decide_policy), &main);
}

}  // namespace zantra::shell::gtk
