#include "core/sftp/sftp_file_reader.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "core/sftp/detail/requests.hpp"

namespace zantra {

using sftp::PacketType;
using sftp::Reply;

namespace {

constexpr std::size_t kMaxReceiveWindow = 16 << 20;
// How far the read-ahead grows on a slow road: 8 MiB in flight fill a 50 ms round trip at
// 160 MB/s, past what one core hashes here.
constexpr std::size_t kMaxReadAhead = 8 << 20;

}  // namespace

// I/O thread only.
struct SftpFileReader::State : std::enable_shared_from_this<SftpFileReader::State> {
  std::shared_ptr<sftp::detail::SftpEngine> engine;
  std::string handle;
  std::uint32_t max_read = 0;
  std::size_t read_ahead = 0;
  std::uint64_t next_request = 0;  // first byte not yet asked for
  std::uint64_t consumed = 0;      // first byte not yet handed out
  std::map<std::uint64_t, std::string> ready;
  std::optional<std::uint64_t> eof_at;
  std::optional<std::uint64_t> expected_end;
  bool past_expected_end = false;  // data came from beyond expected_end: the file grew
  std::optional<SftpError> error;
  std::span<unsigned char> out;
  std::size_t filled = 0;
  detail::Completion<SftpResult<std::size_t>> waiter;
  bool abandoned = false;

  void ask(std::uint64_t offset, std::uint32_t length, std::string& packets,
           std::vector<std::pair<std::uint32_t, std::unique_ptr<sftp::detail::RequestHandler>>>& handlers);
  void request_more();
  void deliver();
  std::optional<std::string> on_data(std::uint64_t offset, std::uint32_t length, std::string_view data);
  void on_end(std::uint64_t offset) {
    eof_at = std::min(eof_at.value_or(offset), offset);
    deliver();
  }
  void on_error(const SftpError& e) {
    if (!error) error = e;
    deliver();
  }
  // A read that finds nothing ready waits on the road, not on its consumer: more in flight
  // then, doubling up to kMaxReadAhead, as the window of a transport grows.
  void grow_read_ahead() {
    if (read_ahead >= kMaxReadAhead) return;
    read_ahead = std::min(kMaxReadAhead, 2 * read_ahead);
    want_window(read_ahead);
  }
  void want_window(std::size_t bytes) {
    const std::size_t window = std::min(kMaxReceiveWindow, 2 * (bytes + max_read));
    engine->channel().want_receive_window(static_cast<std::uint32_t>(window));
  }
};

namespace {

class TrackedRead final : public sftp::detail::RequestHandler {
 public:
  TrackedRead(std::shared_ptr<SftpFileReader::State> state, std::uint64_t offset, std::uint32_t length)
      : state_(std::move(state)), offset_(offset), length_(length) {}
  std::uint32_t accepted_replies() const override {
    return sftp::detail::reply_bit(PacketType::Data) | sftp::detail::reply_bit(PacketType::Status);
  }
  std::optional<std::string> on_reply(const Reply& reply) override {
    if (reply.type == PacketType::Data) return state_->on_data(offset_, length_, std::get<sftp::DataReply>(reply.body).data);
    if (state_->abandoned) return std::nullopt;
    if (std::get<sftp::StatusReply>(reply.body).code == sftp::status::kEof) {
      state_->on_end(offset_);
    } else {
      state_->on_error(sftp::detail::status_error(reply));
    }
    return std::nullopt;
  }
  void on_failure(const SftpError& error) override {
    if (!state_->abandoned) state_->on_error(error);
  }

 private:
  std::shared_ptr<SftpFileReader::State> state_;
  std::uint64_t offset_;
  std::uint32_t length_;
};

}  // namespace

void SftpFileReader::State::ask(
    std::uint64_t offset, std::uint32_t length, std::string& packets,
    std::vector<std::pair<std::uint32_t, std::unique_ptr<sftp::detail::RequestHandler>>>& handlers) {
  const std::uint32_t id = engine->allocate_id();
  sftp::append_read(packets, id, handle, offset, length);
  handlers.emplace_back(id, std::make_unique<TrackedRead>(shared_from_this(), offset, length));
}

void SftpFileReader::State::request_more() {
  if (abandoned || error || eof_at) return;
  const std::size_t want = std::max(read_ahead, waiter ? out.size() - filled : std::size_t{0});
  std::string packets;
  std::vector<std::pair<std::uint32_t, std::unique_ptr<sftp::detail::RequestHandler>>> handlers;
  while (next_request - consumed < want) {
    // One request past the expected end finds the end; more go out only once the file has
    // shown more bytes than expected.
    if (expected_end && next_request > *expected_end && !past_expected_end) break;
    std::uint32_t length = max_read;
    // The request that reaches the expected end stops there: a file of that size is then
    // whole after one round of answers, and the next request's end-of-file says so, instead
    // of a short answer whose rest must be asked for again, a round trip later.
    if (expected_end && next_request < *expected_end && *expected_end - next_request < length) {
      length = static_cast<std::uint32_t>(*expected_end - next_request);
    }
    ask(next_request, length, packets, handlers);
    next_request += length;
  }
  if (!handlers.empty()) engine->submit(std::move(packets), std::move(handlers));
}

void SftpFileReader::State::deliver() {
  if (!waiter) return;
  while (filled < out.size() && !ready.empty() && ready.begin()->first == consumed) {
    auto it = ready.begin();
    const std::size_t n = std::min(it->second.size(), out.size() - filled);
    std::memcpy(out.data() + filled, it->second.data(), n);
    filled += n;
    consumed += n;
    if (n == it->second.size()) {
      ready.erase(it);
    } else {
      std::string rest = it->second.substr(n);
      ready.erase(it);
      ready.emplace(consumed, std::move(rest));
    }
  }
  if (filled == out.size() || (eof_at && consumed >= *eof_at)) {
    out = {};
    waiter(filled);
  } else if (error) {
    out = {};
    waiter(fail(*error));
  }
}

std::optional<std::string> SftpFileReader::State::on_data(std::uint64_t offset, std::uint32_t length,
                                                         std::string_view data) {
  if (data.size() > length) return fmt::format("SFTP read answered {} bytes for {} asked", data.size(), length);
  if (abandoned) return std::nullopt;
  if (data.empty()) {
    on_end(offset);
    return std::nullopt;
  }
  if (expected_end && offset + data.size() > *expected_end) past_expected_end = true;
  ready.emplace(offset, std::string(data));
  if (data.size() < length && !error) {
    // A short read: ask again for the part that did not come.
    std::string packets;
    std::vector<std::pair<std::uint32_t, std::unique_ptr<sftp::detail::RequestHandler>>> handlers;
    ask(offset + data.size(), static_cast<std::uint32_t>(length - data.size()), packets, handlers);
    engine->submit(std::move(packets), std::move(handlers));
  }
  deliver();
  request_more();
  return std::nullopt;
}

SftpFileReader::SftpFileReader(const SftpFile& file, std::uint64_t offset, std::size_t read_ahead,
                               std::optional<std::uint64_t> expected_end)
    : session_(file.session()), state_(std::make_shared<State>()) {
  state_->expected_end = expected_end;
  state_->engine = session_.engine();
  state_->handle = file.handle();
  state_->max_read = session_.max_read();
  state_->read_ahead = read_ahead;
  state_->next_request = state_->consumed = offset;
  session_.driver()->post([state = state_] {
    state->want_window(state->read_ahead);
    state->request_more();
  });
}

SftpFileReader::~SftpFileReader() {
  session_.driver()->post([state = state_] {
    state->abandoned = true;
    state->ready.clear();
    state->waiter(fail(SftpError{"read abandoned", std::nullopt}));
  });
}

asio::awaitable<SftpResult<std::size_t>> SftpFileReader::read(std::span<unsigned char> out) {
  if (out.empty()) co_return std::size_t{0};
  auto start = [this, out](detail::Completion<SftpResult<std::size_t>> done) mutable {
    session_.driver()->post([state = state_, out, done = std::move(done)]() mutable {
      state->out = out;
      state->filled = 0;
      state->waiter = std::move(done);
      if (out.size() > state->read_ahead) state->want_window(out.size());
      state->deliver();
      if (state->waiter) state->grow_read_ahead();
      state->request_more();
    });
  };
  co_return co_await detail::await_completion<SftpResult<std::size_t>>(session_.driver(), std::move(start),
                    &sftp_cancelled<std::size_t>);
}

}  // namespace zantra
