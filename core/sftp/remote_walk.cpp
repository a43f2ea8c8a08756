#include "core/sftp/remote_walk.hpp"

#include <exception>
#include <map>
#include <memory>
#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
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

using Listing = CoreResult<std::vector<RemoteEntry>>;

// One folder's listing. An exception from the lister, as it is called or while it runs, is the
// folder's RemoteIo: a listing task read ahead must always report, or the walk waits for ever.
asio::awaitable<Listing> list_folder(const RemoteFolderLister& list, const SftpSession& sftp, const std::string& path) {
  try {
    co_return co_await list(sftp, path);
  } catch (const std::exception& e) {
    co_return fail(CoreError::remote_io(path, e.what()));
  }
}

// Folders listed at once: one level of a wide tree costs a round trip or two instead of one
// listing's round trips per folder.
constexpr std::size_t kFoldersAtOnce = 32;

// Lists the folders of `paths` in that order, up to kFoldersAtOnce at a time, adding each
// listing's entries to `gathered` as it arrives; once `gathered` passes `max_entries` no further
// folder is started. Answers the folders started, the first ones of `paths`, once all have arrived.
asio::awaitable<std::vector<Listing>> list_folders(const SftpSession& sftp, const RemoteFolderLister& list,
                                                   const std::vector<std::string>& paths, std::size_t& gathered,
                                                   std::size_t max_entries) {
  using Finished = asio::experimental::concurrent_channel<void(asio::error_code, std::size_t)>;
  const auto executor = co_await asio::this_coro::executor;
  // Each listing task fills its own slot; the channel hands the slot over to this task.
  auto listings = std::make_shared<std::vector<std::optional<Listing>>>(paths.size());
  auto finished = std::make_shared<Finished>(executor, paths.size());
  std::size_t started = 0;
  const auto start_next = [&] {
    const std::size_t i = started++;
    asio::co_spawn(
        executor,
        [sftp, list, path = paths[i], listings, finished, i]() -> asio::awaitable<void> {
          (*listings)[i] = co_await list_folder(list, sftp, path);
          finished->try_send(asio::error_code{}, i);
        },
        asio::detached);
  };
  while (started < paths.size() && started < kFoldersAtOnce) start_next();
  for (std::size_t done = 0; done < started; ++done) {
    const auto [ec, i] = co_await finished->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    if (const Listing& listing = *(*listings)[i]) gathered += listing->size();
    if (started < paths.size() && gathered <= max_entries) start_next();
  }
  std::vector<Listing> answers;
  answers.reserve(started);
  for (std::size_t i = 0; i < started; ++i) answers.push_back(std::move(*(*listings)[i]));
  co_return answers;
}

// The listings of the walk's folders, read ahead a level at a time, as far as the walk's limits
// allow; the walk itself then goes depth first over them and lists any folder missing here.
// Each level is listed in the order the walk takes its folders, so that a walk bound to cross the
// entry limit finds the folders it needs up to there already listed, and nothing far beyond.
asio::awaitable<std::map<std::string, Listing>> list_ahead(const SftpSession& sftp, const RemoteFolderLister& list,
                                                           std::vector<FolderToWalk> level, std::size_t gathered,
                                                           const RemoteWalkLimits& limits) {
  std::map<std::string, Listing> listings;
  while (!level.empty() && gathered <= limits.max_entries) {
    std::vector<FolderToWalk> to_list;
    std::vector<std::string> paths;
    for (FolderToWalk& folder : level) {
      if (folder.depth > limits.max_depth || listings.contains(folder.remote_path)) continue;
      paths.push_back(folder.remote_path);
      to_list.push_back(std::move(folder));
    }
    std::vector<Listing> answers = co_await list_folders(sftp, list, paths, gathered, limits.max_entries);
    std::vector<FolderToWalk> next;
    for (std::size_t i = 0; i < answers.size(); ++i) {
      if (answers[i]) {
        // The walk takes a folder's sub-folders from the last listed back to the first.
        const std::string base = without_trailing_slashes(to_list[i].remote_path);
        for (auto entry = answers[i]->rbegin(); entry != answers[i]->rend(); ++entry) {
          if (entry->is_dir) next.push_back({base + "/" + entry->name, {}, to_list[i].depth + 1});
        }
      }
      listings.emplace(std::move(to_list[i].remote_path), std::move(answers[i]));
    }
    level = std::move(next);
  }
  co_return listings;
}

}  // namespace

asio::awaitable<CoreResult<std::vector<DownloadCandidate>>> expand_remote_selection(const SftpSession& sftp,
                                                                                  const std::vector<RemoteSelection>& items,
                                                                                  RemoteWalkLimits limits,
                                                                                  RemoteFolderLister list) {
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
  // The walk takes the selected folders from the last one back.
  std::map<std::string, Listing> listed_ahead =
      co_await list_ahead(sftp, list, std::vector<FolderToWalk>(stack.rbegin(), stack.rend()), gathered, limits);
  while (!stack.empty()) {
    FolderToWalk folder = std::move(stack.back());
    stack.pop_back();
    if (folder.depth > limits.max_depth) {
      co_return fail(CoreError::remote_io(std::move(folder.remote_path),
                                          fmt::format("more than {} folder levels", limits.max_depth)));
    }
    std::optional<Listing> listing;
    if (auto ahead = listed_ahead.extract(folder.remote_path)) {
      listing.emplace(std::move(ahead.mapped()));
    } else {
      listing.emplace(co_await list_folder(list, sftp, folder.remote_path));
    }
    Listing& entries = *listing;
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
