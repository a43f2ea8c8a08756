#include "app/commands/local_disk_commands.hpp"

#include "app/dispatch/answers.hpp"

namespace zantra {

CommandAnswer local_roots_command(AppState&, const Arguments&) { return answer_json("[]"); }
CommandAnswer list_local_command(AppState&, const Arguments&) { return answer_json("[]"); }
CommandAnswer local_parent_command(AppState&, const Arguments&) { return answer_null(); }

}  // namespace zantra
