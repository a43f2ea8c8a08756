// The walk of a download selection over the remote folders.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/error/core_error.hpp"
#include "core/sftp/remote_folders.hpp"
#include "core/sftp/sftp_session.hpp"

namespace zantra {

// One remote item chosen on the page.
struct RemoteSelection {
  std::string path;
  bool is_dir = false;
  std::uint64_t size = 0;  // 0 when not given
};

// One remote file to download, found by the walk.
struct DownloadCandidate {
  std::string remote_path;
  std::string relative_name;  // the item's own name, then "/" and one name per folder level
  std::uint64_t size = 0;
};

// Bounds of one walk, far above real trees: a server that lists a folder inside itself (a
// link it follows) must not keep the walk, and the connection lock it holds, for ever.
struct RemoteWalkLimits {
  std::size_t max_entries = 1'000'000;  // selected items and listed entries together
  std::size_t max_depth = 256;          // folder levels, the selected folder being the first
};

// Lists one folder for the walk; read_remote_dir outside tests.
using RemoteFolderLister =
    std::function<asio::awaitable<CoreResult<std::vector<RemoteEntry>>>(const SftpSession&, std::string)>;

// Selected files first, in selection order; then the folders, depth first, the last pushed
// folder listed next, all files of one folder together in listing order. The first listing
// that fails ends the walk with its error and everything gathered is dropped; so does a walk
// beyond its limits, with RemoteIo naming the folder where it stopped. A listing that throws
// fails as RemoteIo on its folder with the exception's text.
asio::awaitable<CoreResult<std::vector<DownloadCandidate>>> expand_remote_selection(const SftpSession& sftp,
                                                                                  const std::vector<RemoteSelection>& items,
                                                                                  RemoteWalkLimits limits = {},
                                                                                  RemoteFolderLister list = read_remote_dir);

}  // namespace zantra
