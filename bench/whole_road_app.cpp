/*
 * Drives the program's commands through the test dispatcher against one AppState. start runs
 * open_access, connect and set_parallelism in that order and stops at the first refused one.
 * upload and download only build the JSON arguments for enqueue_and_wait, which enqueues the batch
 * and then polls `queue` until its summary shows every item concluded, any failure, or no change
 * for kStallLimit. Wall and CPU time run from just before the enqueue call to the poll that first
 * sees all items concluded, and each poll adds one QueuePoint to the trace.
 */
#include "bench/whole_road_app.hpp"

#include <sys/resource.h>

#include <thread>

#include <fmt/format.h>

#include "app/state/program_runtime.hpp"
#include "bench/cpu_seconds.hpp"
#include "core/json/json_reader.hpp"
#include "core/json/json_writer.hpp"
#include "tests/support/call_command.hpp"

namespace zantra::bench {

namespace {

using Clock = std::chrono::steady_clock;

// A batch that shows no progress for this long has stalled (the longest retry wait is 60 s).
constexpr std::chrono::seconds kStallLimit{180};

// A null object, a missing member or a member of any other type gives 0, so absent summary counts
// read as zero.
std::uint64_t member_uint(const json::Value* object, std::string_view name) {
  const json::Value* v = object ? object->find(name) : nullptr;
  return v != nullptr && v->type() == json::Value::Type::UInt ? v->as_uint() : 0;
}

// The state and texts of the first job that did not conclude.
std::string first_unfinished_job(const json::Value& snapshot) {
  // Items without an "estado" are skipped; the first one whose "tipo" is not "concluido" is
  // described, with an empty origin when it has none.
  const json::Value* items = snapshot.find("itens");
  if (items == nullptr || !items->is_array()) return "no jobs in the snapshot";
  for (const json::Value& item : items->as_array()) {
    const json::Value* state = item.find("estado");
    if (state == nullptr) continue;
    const std::string kind = state->find("tipo") ? state->find("tipo")->as_string() : "?";
    if (kind == "concluido") continue;
    return fmt::format("job {} ({}): {}", member_uint(&item, "id"),
                       item.find("origem") ? item.find("origem")->as_string() : "", json::to_text(*state));
  }
  return "every job concluded";
}

}  // namespace

std::unique_ptr<AppRoad> AppRoad::start(const std::filesystem::path& access_file, const std::string& username,
                                        std::uint64_t parallelism, std::chrono::milliseconds poll_interval,
                                        std::string& problem) {
  auto state = std::make_shared<AppState>(program_runtime());
  const struct {
    std::string name, arguments;
  } steps[] = {
      {"open_access", fmt::format(R"({{"path":{},"username":{}}})", json::quote(access_file.string()),
                                  json::quote(username))},
      {"connect", "{}"},
      {"set_parallelism", fmt::format(R"({{"n":{}}})", parallelism)},
  };
  // The first refused step names itself in `problem`, and the AppState made so far is dropped with
  // the null result.
  for (const auto& step : steps) {
    const testing::Answer answer = testing::call_command(state, step.name, step.arguments);
    if (!answer.ok) {
      problem = step.name + ": " + answer.json;
      return nullptr;
    }
  }
  return std::unique_ptr<AppRoad>(new AppRoad(std::move(state), poll_interval));
}

bool AppRoad::set_parallelism(std::uint64_t n) {
  return testing::call_command(state_, "set_parallelism", fmt::format(R"({{"n":{}}})", n)).ok;
}

// The answer is ignored, since a destructor has no way to report it.
AppRoad::~AppRoad() { (void)testing::call_command(state_, "disconnect"); }

RoadRun AppRoad::upload(const std::vector<std::filesystem::path>& paths, const std::string& remote_dir) {
  json::Array list;
  for (const auto& p : paths) list.emplace_back(p.string());
  return enqueue_and_wait("enqueue_uploads",
                          fmt::format(R"({{"paths":{},"remoteDir":{},"policy":"perguntar"}})",
                                      json::to_text(json::Value(std::move(list))), json::quote(remote_dir)));
}

RoadRun AppRoad::download(const std::string& remote_path, bool is_dir, std::uint64_t size,
                          const std::filesystem::path& local_dir) {
  return enqueue_and_wait(
      "enqueue_downloads",
      fmt::format(R"({{"items":[{{"path":{},"is_dir":{},"size":{}}}],"localDir":{},"policy":"perguntar"}})",
                  json::quote(remote_path), is_dir ? "true" : "false", size, json::quote(local_dir.string())));
}

RoadRun AppRoad::enqueue_and_wait(const std::string& command, const std::string& arguments_json) {
  RoadRun run;
  (void)testing::call_command(state_, "clear_finished");
  const auto start = Clock::now();
  const double cpu_before = cpu_seconds(RUSAGE_SELF);
  const testing::Answer added = testing::call_command(state_, command, arguments_json);
  if (!added.ok) {
    run.problem = command + ": " + added.json;
    return run;
  }
  auto last_change = Clock::now();
  QueuePoint last{};
  for (;;) {
    const testing::Answer answer = testing::call_command(state_, "queue");
    const auto now = Clock::now();
    auto snapshot = json::parse(answer.json);
    // Either a refused answer or text that does not parse ends the wait; only the first 200
    // characters go into `problem`.
    if (!answer.ok || !snapshot) {
      run.problem = "queue: " + answer.json.substr(0, 200);
      return run;
    }
    const json::Value* summary = snapshot->find("resumo");
    const std::uint64_t items = member_uint(summary, "itens");
    QueuePoint point{std::chrono::duration<double>(now - start).count(), member_uint(summary, "concluidos"),
                     member_uint(summary, "ativos"), member_uint(summary, "bytes_feitos")};
    run.trace.push_back(point);
    // One failure ends the wait at once, even while other jobs are still active.
    if (member_uint(summary, "falhas") > 0) {
      run.problem = "a job failed: " + first_unfinished_job(*snapshot);
      return run;
    }
    // The `items > 0` test keeps an empty summary, where 0 concluded would equal 0 items, from
    // counting as done.
    if (items > 0 && point.concluded == items) {
      run.ok = true;
      run.seconds = point.seconds;
      run.cpu_seconds = cpu_seconds(RUSAGE_SELF) - cpu_before;
      return run;
    }
    // Only a change in concluded jobs or bytes done resets the stall clock; a change in active
    // jobs alone does not. `last` starts zeroed, so polls showing 0 concluded and 0 bytes still
    // age toward the 180 s limit.
    if (point.concluded != last.concluded || point.bytes_done != last.bytes_done) {
      last = point;
      last_change = now;
    } else if (now - last_change > kStallLimit) {
      run.problem = "no progress for 180 s: " + first_unfinished_job(*snapshot);
      return run;
    }
    std::this_thread::sleep_for(poll_interval_);
  }
}

}  // namespace zantra::bench
