/*
 * Turns the decrypted payload JSON into a Payload through the access_json record readers. For each
 * record, a lambda picks the field reader by index. Direction and the endpoint list have readers
 * of their own, and deserialize_payload also requires the input to end after the record. A
 * KeyTextsWiper watches the private key and certificate texts, so a failed read leaves no copy of
 * them in the partly filled Payload.
 */
#include "core/access/payload_reader.hpp"

#include <array>

#include "core/access/record_reading.hpp"
#include "core/json/json_describe.hpp"
#include "core/text/wipe_text.hpp"

namespace zantra {

namespace {

// The position of each name is the index passed to the field reader, and the array form must list
// the values in this order; the switch in deserialize_payload follows it.
constexpr std::array<std::string_view, 12> kPayloadFields{
    "share_id", "label",    "folder_name", "direction",   "issued_at",   "expires_at",
    "endpoints", "host_key_fingerprint", "username", "remote_path", "private_key", "certificate"};
constexpr std::array<std::string_view, 2> kEndpointFields{"host", "port"};

// Moves a successful value into its field. On failure the field is left as it was and the error is
// passed on.
template <class T>
json::ReadResult<void> store(json::ReadResult<T> value, T& target) {
  if (!value) return fail(std::move(value).error());
  target = std::move(*value);
  return {};
}

json::ReadResult<Endpoint> read_endpoint(json::Reader& reader) {
  Endpoint endpoint;
  const access_json::RecordShape shape{"struct Endpoint", "struct Endpoint with 2 elements", kEndpointFields};
  auto result = access_json::read_record(reader, shape, [&](std::size_t index, json::Reader& r) -> json::ReadResult<void> {
    if (index == 0) return store(access_json::read_string(r), endpoint.host);
    // Index 1, the only other field, is the port; read_u16 refuses values above 65535.
    return store(access_json::read_u16(r), endpoint.port);
  });
  if (!result) return fail(std::move(result).error());
  return endpoint;
}

// The variant named by a string the reader has just read.
json::ReadResult<Direction> direction_from_name(const json::Reader& reader, std::string_view name) {
  // The index into kDirectionNames becomes the Direction, so that array has to stay in the enum's
  // order.
  for (std::size_t i = 0; i < std::size(kDirectionNames); ++i) {
    if (kDirectionNames[i] == name) return static_cast<Direction>(i);
  }
  return fail(reject_unknown_direction(reader, name));
}

}  // namespace

std::string_view direction_name(Direction direction) { return kDirectionNames[static_cast<std::size_t>(direction)]; }

json::ReadError reject_unknown_direction(const json::Reader& reader, std::string_view name) {
  return reader.error(json::unknown_variant(name, json::one_of({kDirectionNames[0], kDirectionNames[1], kDirectionNames[2]})));
}

json::ReadResult<Direction> deserialize_direction(json::Reader& reader) {
  const int c = reader.peek_non_whitespace();
  if (c == -1) return fail(reader.peek_error("EOF while parsing a value"));
  // The plain form: "download" gives the Direction at index 1, and an unknown name gives the
  // unknown variant error.
  if (c == '"') {
    auto name = reader.read_string();
    if (!name) return fail(std::move(name).error());
    return direction_from_name(reader, *name);
  }
  if (c != '{') return fail(reader.peek_error("expected value"));

  // The single-key form: {"both": null}.
  reader.advance();
  const int k = reader.peek_non_whitespace();
  if (k == -1) return fail(reader.peek_error("EOF while parsing a value"));
  // An empty object names no variant and is refused.
  if (k == '}') return fail(reader.peek_error("expected value"));
  if (k != '"') return fail(reader.peek_error("key must be a string"));
  auto name = reader.read_string();
  if (!name) return fail(std::move(name).error());
  auto direction = direction_from_name(reader, *name);
  // An unknown name is reported before the colon is looked at.
  if (!direction) return direction;
  const int colon = reader.peek_non_whitespace();
  if (colon == -1) return fail(reader.peek_error("EOF while parsing an object"));
  if (colon != ':') return fail(reader.peek_error("expected `:`"));
  reader.advance();
  const int v = reader.peek_non_whitespace();
  if (v == -1) return fail(reader.peek_error("EOF while parsing a value"));
  // Only null is accepted as the value. Anything else is read by invalid_type_here to build an
  // invalid type message expecting unit.
  if (v != 'n') return fail(access_json::invalid_type_here(reader, "unit"));
  reader.advance();
  if (auto r = reader.read_ident("ull"); !r) return fail(std::move(r).error());
  const int close = reader.peek_non_whitespace();
  // These two errors are placed with reader.error, after the null, instead of with peek_error.
  if (close == -1) return fail(reader.error("EOF while parsing an object"));
  if (close != '}') return fail(reader.error("expected value"));
  reader.advance();
  return direction;
}

// Reads the whole endpoints array and appends each Endpoint in order; an empty array gives an
// empty vector.
json::ReadResult<std::vector<Endpoint>> deserialize_endpoint(json::Reader& reader) {
  std::vector<Endpoint> endpoints;
  auto result = access_json::read_sequence(reader, [&](json::Reader& r) -> json::ReadResult<void> {
    auto endpoint = read_endpoint(r);
    if (!endpoint) return fail(std::move(endpoint).error());
    endpoints.push_back(std::move(*endpoint));
    return {};
  });
  if (!result) return fail(std::move(result).error());
  return endpoints;
}

namespace {

// The payload's key texts are wiped when its reading fails; once read, they are the caller's.
class KeyTextsWiper {
 public:
  explicit KeyTextsWiper(Payload& payload) : payload_(payload) {}
  KeyTextsWiper(const KeyTextsWiper&) = delete;
  KeyTextsWiper& operator=(const KeyTextsWiper&) = delete;
  // Runs on every exit from deserialize_payload. Unless read() was called, both texts are wiped,
  // even when the failure came after they were stored.
  ~KeyTextsWiper() {
    if (read_) return;
    wipe_text(payload_.private_key);
    wipe_text(payload_.certificate);
  }
  void read() { read_ = true; }

 private:
  Payload& payload_;
  bool read_ = false;
};

}  // namespace

json::ReadResult<Payload> deserialize_payload(std::string_view bytes) {
  json::Reader reader(bytes);
  Payload p;
  // Declared after p, so it is destroyed first and wipes p's texts while they still exist.
  KeyTextsWiper wiper(p);
  const access_json::RecordShape shape{"struct Payload", "struct Payload with 12 elements", kPayloadFields};
  auto result = access_json::read_record(reader, shape, [&](std::size_t index, json::Reader& r) -> json::ReadResult<void> {
    switch (index) {
      case 0: return store(access_json::read_string(r), p.share_id);
      case 1: return store(access_json::read_string(r), p.label);
      case 2: return store(access_json::read_string(r), p.folder_name);
      case 3: return store(deserialize_direction(r), p.direction);
      case 4: return store(access_json::read_time(r), p.issued_at);
      case 5: return store(access_json::read_time(r), p.expires_at);
      case 6: return store(deserialize_endpoint(r), p.endpoints);
      case 7: return store(access_json::read_string(r), p.host_key_fingerprint);
      case 8: return store(access_json::read_string(r), p.username);
      case 9: return store(access_json::read_string(r), p.remote_path);
      case 10: return store(access_json::read_string(r), p.private_key);
      // Index 11, the last field, is the certificate.
      default: return store(access_json::read_string(r), p.certificate);
    }
  });
  if (!result) return fail(std::move(result).error());
  // Only white space may follow the record. Anything else fails the read, so the wipe still
  // happens.
  if (auto end = reader.expect_end(); !end) return fail(std::move(end).error());
  wiper.read();
  return p;
}

}  // namespace zantra
