#include "core/access/envelope_reader.hpp"

#include <array>

#include "core/access/record_reading.hpp"

namespace zantra {

namespace {

constexpr std::array<std::string_view, 4> kKdfFields{"name", "n", "r", "p"};
constexpr std::array<std::string_view, 5> kEnvelopeFields{"format", "version", "kdf", "sealed", "signature"};

template <class T>
json::ReadResult<void> store(json::ReadResult<T> value, T& target) {
  if (!value) return fail(std::move(value).error());
  target = std::move(*value);
  return {};
}

}  // namespace

json::ReadResult<Kdf> deserialize_kdf(json::Reader& reader) {
  Kdf kdf;
  const access_json::RecordShape shape{"struct Kdf", "struct Kdf with 4 elements", kKdfFields};
  auto result = access_json::read_record(reader, shape, [&](std::size_t index, json::Reader& r) -> json::ReadResult<void> {
    switch (index) {
      case 0: return store(access_json::read_string(r), kdf.name);
      case 1: return store(access_json::read_u32(r), kdf.n);
      case 2: return store(access_json::read_u32(r), kdf.r);
      default: return store(access_json::read_u32(r), kdf.p);
    }
  });
  if (!result) return fail(std::move(result).error());
  return kdf;
}

json::ReadResult<Envelope> read_envelope(std::string_view bytes) {
  json::Reader reader(bytes);
  Envelope envelope;
  const access_json::RecordShape shape{"struct Envelope", "struct Envelope with 5 elements", kEnvelopeFields};
  auto result = access_json::read_record(reader, shape, [&](std::size_t index, json::Reader& r) -> json::ReadResult<void> {
    switch (index) {
      case 0: return store(access_json::read_string(r), envelope.format);
      case 1: return store(access_json::read_u32(r), envelope.version);
      case 2: return store(deserialize_kdf(r), envelope.kdf);
      case 3: return store(access_json::read_string(r), envelope.sealed);
      default: return store(access_json::read_string(r), envelope.signature);
    }
  });
  if (!result) return fail(std::move(result).error());
  if (auto end = reader.expect_end(); !end) return fail(std::move(end).error());
  return envelope;
}

}  // namespace zantra
