/*
 * Holds the main window's grant as named sets of operation names and answers whether any set lists
 * an operation. is_shell_operation decides which call names go through this check at all: every
 * "plugin:" name plus the bare core names listed here.
 */
#include "shell/page_permissions.hpp"

#include <algorithm>
#include <array>

namespace zantra::shell {

namespace {

// Core operations that are called without a "plugin:" prefix.
constexpr std::array<std::string_view, 1> kBareCoreOperations{"start_dragging"};

}  // namespace

// Exact, case-sensitive match against every set; an operation listed in any one set is allowed.
// With no sets nothing is allowed.
bool PagePermissions::allows(std::string_view operation) const {
  return std::any_of(sets.begin(), sets.end(), [&](const PermissionSet& set) {
    return std::find(set.operations.begin(), set.operations.end(), operation) != set.operations.end();
  });
}

// The notification set lists more names than the shell has operations for; those pass the
// permission check and route_call then refuses them as not available.
PagePermissions main_window_permissions() {
  PagePermissions permissions;
  permissions.window_label = "main";
  permissions.local_origin_only = true;
  // The core default sets grant only read-only or page-internal operations; of these the page
  // uses the maximise toggle of the window set. The others have no operation in this shell.
  permissions.sets = {
      {"core:app:default", {}},
      {"core:event:default", {}},
      {"core:image:default", {}},
      {"core:menu:default", {}},
      {"core:path:default", {}},
      {"core:resources:default", {}},
      {"core:tray:default", {}},
      {"core:webview:default", {}},
      {"core:window:default", {"plugin:window|internal_toggle_maximize"}},
      {"core:window:allow-start-dragging", {"start_dragging"}},
      {"dialog:allow-open", {"plugin:dialog|open"}},
      {"log:default", {"plugin:log|log"}},
      {"notification:default",
       {"plugin:notification|batch", "plugin:notification|cancel", "plugin:notification|check_permissions",
        "plugin:notification|create_channel", "plugin:notification|delete_channel",
        "plugin:notification|get_active", "plugin:notification|get_pending",
        "plugin:notification|is_permission_granted", "plugin:notification|list_channels",
        "plugin:notification|notify", "plugin:notification|permission_state",
        "plugin:notification|register_action_types", "plugin:notification|register_listener",
        "plugin:notification|remove_active", "plugin:notification|remove_listener",
        "plugin:notification|request_permission", "plugin:notification|show"}},
  };
  return permissions;
}

// An unknown "plugin:" name still counts as a shell operation, so it is refused by the permissions
// or as unavailable and never reaches the program's command handler.
bool is_shell_operation(std::string_view name) {
  if (name.starts_with("plugin:")) return true;
  return std::find(kBareCoreOperations.begin(), kBareCoreOperations.end(), name) != kBareCoreOperations.end();
}

}  // namespace zantra::shell
