// Which of the shell's own operations the page may call. The program's commands need no
// permission; every shell operation outside the granted sets is refused.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zantra::shell {

// One permission set: its identifier and the shell operations it grants.
struct PermissionSet {
  std::string identifier;
  std::vector<std::string> operations;
};

struct PagePermissions {
  std::string window_label;        // the window whose page holds the grant
  bool local_origin_only = true;   // only pages of the application's own origin
  std::vector<PermissionSet> sets;

  bool allows(std::string_view operation) const;
};

// The grant of the window "main".
PagePermissions main_window_permissions();

// Whether a call name names one of the shell's own operations (as opposed to a program
// command): "plugin:..." operations and the core window operations.
bool is_shell_operation(std::string_view name);

}  // namespace zantra::shell
