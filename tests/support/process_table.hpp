// The processes of this machine as /proc lists them, for tests that check what a program
// started and whether it is gone again.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zantra::testing {

struct ProcessEntry {
  int pid = 0;
  char state = '?';  // the one-letter state of /proc/<pid>/stat: R, S, Z (zombie), X (dead) ...
  int parent = 0;

  // Alive and not merely waiting to be reaped.
  bool running() const { return state != 'Z' && state != 'X'; }
};

// The process as /proc/<pid>/stat describes it now; nothing once it is gone.
inline std::optional<ProcessEntry> read_process(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // The command name in parentheses may itself hold spaces and ')': the fields start after the last one.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  ProcessEntry entry;
  entry.pid = pid;
  std::istringstream rest(line.substr(close + 1));
  if (!(rest >> entry.state >> entry.parent)) return std::nullopt;
  return entry;
}

// Every process listed in /proc at this moment.
inline std::vector<ProcessEntry> all_processes() {
  std::vector<ProcessEntry> out;
  std::error_code ec;
  for (const auto& dir : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = dir.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (auto entry = read_process(std::stoi(name))) out.push_back(*entry);
  }
  return out;
}

// The processes whose parent is `pid`.
inline std::vector<ProcessEntry> children_of(int pid) {
  std::vector<ProcessEntry> out;
  for (const ProcessEntry& entry : all_processes()) {
    if (entry.parent == pid) out.push_back(entry);
  }
  return out;
}

// The processes below `pid`: its children, their children, and so on.
inline std::vector<int> descendants_of(int pid) {
  const std::vector<ProcessEntry> processes = all_processes();
  std::vector<int> found{pid};
  for (std::size_t i = 0; i < found.size(); ++i) {
    for (const ProcessEntry& entry : processes) {
      if (entry.parent == found[i]) found.push_back(entry.pid);
    }
  }
  found.erase(found.begin());
  return found;
}

}  // namespace zantra::testing
