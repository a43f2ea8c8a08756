// The files generated at build time from the page's build output and the shell's own script.
#pragma once

#include <string_view>

#include "shell/asset_table.hpp"

namespace zantra::shell {

// The page files with their hash sources.
const AssetTable& embedded_asset_table();

// The script the shell injects into every page before the page's own scripts run.
std::string_view page_bridge_script();

}  // namespace zantra::shell
