// The queue as the page sees it, built in one pass under the queue's lock: per-job speed,
// remaining and elapsed time, and the totals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/queue/transfer_queue.hpp"

namespace zantra {

struct JobView {
  std::uint64_t id = 0;
  std::string kind;  // "download" or "envio"
  std::string nome;
  std::string origem;
  std::string destino;
  std::uint64_t tamanho = 0;
  std::uint64_t transferido = 0;
  JobState estado;
  std::uint64_t velocidade = 0;       // bytes per second, rounded
  std::optional<std::uint64_t> eta;   // seconds
  std::optional<std::string> sha256;
  std::optional<std::uint64_t> decorrido;  // whole seconds since the last start
};

struct QueueSummary {
  std::uint64_t itens = 0;
  std::uint64_t concluidos = 0;
  std::uint64_t ativos = 0;
  std::uint64_t falhas = 0;
  std::uint64_t bytes_total = 0;
  std::uint64_t bytes_feitos = 0;
  std::uint64_t velocidade_total = 0;
  std::optional<std::uint64_t> eta;
  std::uint64_t paralelismo = DEFAULT_PARALLELISM;
};

struct QueueSnapshot {
  std::vector<JobView> itens;
  QueueSummary resumo;
};

// The answer of the `queue` command. Never fails.
QueueSnapshot queue(TransferQueue& transfers, MonotonicClock::time_point now = MonotonicClock::now());

// The compact JSON text of a snapshot.
std::string write_queue_snapshot(const QueueSnapshot& snapshot);

// A local path as text, with every sequence that is not valid UTF-8 replaced by U+FFFD.
std::string path_to_text(const std::filesystem::path& path);

}  // namespace zantra
