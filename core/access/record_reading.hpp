// The building blocks of the access file's record readers, on top of the positioned JSON
// reader: a record in its object or array form, and the plain values inside records, each
// with the program's exact messages and positions.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/json/json_reader.hpp"
#include "core/time/utc_instant.hpp"

namespace zantra::access_json {

using json::ReadResult;

struct RecordShape {
  std::string_view expecting;        // "struct Kdf"
  std::string_view array_expecting;  // "struct Kdf with 4 elements"
  std::span<const std::string_view> fields;
};

// Reads one value of field `index` into the record being built.
using FieldReader = std::function<ReadResult<void>(std::size_t index, json::Reader& reader)>;

// An object (known keys once each, unknown keys skipped at any depth, every field present) or
// an array of exactly the fields in their order.
ReadResult<void> read_record(json::Reader& reader, const RecordShape& shape, const FieldReader& read_field);

// An element-by-element JSON array; `read_element` reads one element.
ReadResult<void> read_sequence(json::Reader& reader, const std::function<ReadResult<void>(json::Reader&)>& read_element);

ReadResult<std::string> read_string(json::Reader& reader);
ReadResult<std::uint32_t> read_u32(json::Reader& reader);
ReadResult<std::uint16_t> read_u16(json::Reader& reader);
// A JSON string holding an RFC 3339 date and time.
ReadResult<UtcInstant> read_time(json::Reader& reader);

// The error for a value of the wrong kind at the reader's next byte: the value is read so that
// the message can say what was found ("invalid type: {found}, expected {expecting}").
json::ReadError invalid_type_here(json::Reader& reader, std::string_view expecting);

}  // namespace zantra::access_json
