#include "core/sftp/remote_walk.hpp"

#include <fmt/format.h>

#include "core/sftp/remote_folders.hpp"

namespace zantra {

namespace {

std::string without_trailing_slashes(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

std::string last_name(const std::string& path) {
  const std::string trimmed = without_trailing_slashes(path);
  const auto slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

struct FolderToWalk {
  std::string remote_path;
  std::string relative_name;
  std::size_t depth = 1;
};

}  // namespace

asio::awaitable<CoreResult<std::vector<DownloadCandidate>>> expand_remote_selection(const SftpSession& sftp,
                                                                                  const std::vector<RemoteSelection>& items,
                                                                                  RemoteWalkLimits limits) {
  std::vector<DownloadCandidate> files;
  std::vector<FolderToWalk> stack;
  for (const RemoteSelection& item : items) {
    if (item.is_dir) {
      stack.push_back({item.path, last_name(item.path)});
    } else {
      files.push_back({item.path, last_name(item.path), item.size});
    }
  }
  std::size_t gathered = items.size();
  while (!stack.empty()) {
    FolderToWalk folder = std::move(stack.back());
    stack.pop_back();
    if (folder.depth > limits.max_depth) {
      co_return fail(CoreError::remote_io(std::move(folder.remote_path),
                                          fmt::format("more than {} folder levels", limits.max_depth)));
    }
    auto entries = co_await read_remote_dir(sftp, folder.remote_path);
    if (!entries) co_return fail(std::move(entries).error());
    gathered += entries->size();
    if (gathered > limits.max_entries) {
      co_return fail(CoreError::remote_io(std::move(folder.remote_path),
                                          fmt::format("more than {} entries in the selection", limits.max_entries)));
    }
    const std::string base = without_trailing_slashes(folder.remote_path);
    for (const RemoteEntry& entry : *entries) {
      std::string remote_path = base + "/" + entry.name;
      std::string relative_name = folder.relative_name + "/" + entry.name;
      if (entry.is_dir) {
        stack.push_back({std::move(remote_path), std::move(relative_name), folder.depth + 1});
      } else {
        files.push_back({std::move(remote_path), std::move(relative_name), entry.size});
      }
    }
  }
  co_return files;
}

}  // namespace zantra
