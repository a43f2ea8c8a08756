/*
 * Reads JSON records and plain values on json::Reader, with exact messages and positions.
 * read_record peeks at the first byte and hands an array to read_record_array, which takes the
 * fields in order, or an object to read_record_object, which matches keys by name. Both call the
 * caller's FieldReader with the field index and leave the reader after the closing bracket.
 * sequence_continues and end_sequence hold the comma and bracket rules shared by array records and
 * read_sequence. Value readers check the first byte before reading, so a value of the wrong kind
 * goes through invalid_type_here.
 */
#include "core/access/record_reading.hpp"

#include <vector>

#include "core/access/rfc3339_reader.hpp"
#include "core/json/json_describe.hpp"

namespace zantra::access_json {

namespace {

constexpr std::string_view kEofValue = "EOF while parsing a value";

// What a number was found to be, for the messages of integer fields.
std::string describe_number(const json::Value& number) {
  // "-0" is no integer to the reader: it is the floating point -0.0.
  if (number.type() == json::Value::Type::Int && number.as_int() == 0) return "floating point `-0.0`";
  return json::describe_found(number);
}

// A leading '-' is let through so that negative numbers are read and named in the message. An
// unsigned value above max is an invalid value (70000 for u16), and so is a negative integer. An
// Int of zero, or any non-integer such as 1.5, is an invalid type.
ReadResult<std::uint64_t> read_unsigned(json::Reader& reader, std::uint64_t max, std::string_view expecting) {
  const int c = reader.peek_non_whitespace();
  if (c == -1) return fail(reader.peek_error(std::string(kEofValue)));
  if (c != '-' && (c < '0' || c > '9')) return fail(invalid_type_here(reader, expecting));
  auto number = reader.read_number();
  if (!number) return fail(std::move(number).error());
  switch (number->type()) {
    case json::Value::Type::UInt:
      if (number->as_uint() > max) return fail(reader.error(json::invalid_value(describe_number(*number), expecting)));
      return number->as_uint();
    case json::Value::Type::Int:
      if (number->as_int() == 0) return fail(reader.error(json::invalid_type(describe_number(*number), expecting)));
      return fail(reader.error(json::invalid_value(describe_number(*number), expecting)));
    default:
      return fail(reader.error(json::invalid_type(describe_number(*number), expecting)));
  }
}

// Only a JSON string is read; any other value gives the invalid type error for `expecting`.
ReadResult<std::string> read_string_expecting(json::Reader& reader, std::string_view expecting) {
  const int c = reader.peek_non_whitespace();
  if (c == -1) return fail(reader.peek_error(std::string(kEofValue)));
  if (c != '"') return fail(invalid_type_here(reader, expecting));
  return reader.read_string();
}

// After a value of a sequence: "]" ends it; "," must be followed by another value.
// Gives true when the sequence has ended (the "]" consumed).
ReadResult<bool> sequence_continues(json::Reader& reader, bool& first) {
  // `first` starts true and is cleared at the first value. Gives false when the next byte is "]",
  // which is left for the caller to consume, and true when a value is to be read next. A comma
  // before the first value is not consumed here and fails in the element's reader. Tracing "[1,]":
  // after the 1, the comma is consumed and "trailing comma" is reported.
  int c = reader.peek_non_whitespace();
  if (c == ']') return false;
  if (c == ',' && !first) {
    reader.advance();
    c = reader.peek_non_whitespace();
  } else if (c == -1) {
    return fail(reader.peek_error("EOF while parsing a list"));
  } else if (first) {
    first = false;
  } else {
    return fail(reader.peek_error("expected `,` or `]`"));
  }
  if (c == ']') return fail(reader.peek_error("trailing comma"));
  if (c == -1) return fail(reader.peek_error(std::string(kEofValue)));
  return true;
}

// The closing "]" of a sequence whose elements were all read.
ReadResult<void> end_sequence(json::Reader& reader) {
  const int c = reader.peek_non_whitespace();
  if (c == ']') {
    reader.advance();
    return {};
  }
  if (c == ',') {
    reader.advance();
    if (reader.peek_non_whitespace() == ']') return fail(reader.peek_error("trailing comma"));
    return fail(reader.peek_error("trailing characters"));
  }
  if (c == -1) return fail(reader.peek_error("EOF while parsing a list"));
  return fail(reader.peek_error("trailing characters"));
}

// A "]" that comes before every field has been read is consumed and reported as invalid_length
// with the count read so far: ["h"] for an Endpoint gives length 1.
ReadResult<void> read_record_array(json::Reader& reader, const RecordShape& shape, const FieldReader& read_field) {
  reader.advance();  // "["
  bool first = true;
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    auto more = sequence_continues(reader, first);
    if (!more) return fail(std::move(more).error());
    if (!*more) {
      reader.advance();  // "]"
      return fail(reader.error(json::invalid_length(i, shape.array_expecting)));
    }
    if (auto r = read_field(i, reader); !r) return r;
  }
  return end_sequence(reader);
}

ReadResult<void> read_record_object(json::Reader& reader, const RecordShape& shape, const FieldReader& read_field) {
  reader.advance();  // "{"
  // One flag per field, set only after its value was read without error.
  std::vector<bool> seen(shape.fields.size(), false);
  bool first = true;
  while (true) {
    int c = reader.peek_non_whitespace();
    if (c == '}') break;
    if (c == ',' && !first) {
      reader.advance();
      c = reader.peek_non_whitespace();
    } else if (c == -1) {
      return fail(reader.peek_error("EOF while parsing an object"));
    } else if (first) {
      first = false;
    } else {
      return fail(reader.peek_error("expected `,` or `}`"));
    }
    if (c == '}') return fail(reader.peek_error("trailing comma"));
    if (c == -1) return fail(reader.peek_error(std::string(kEofValue)));
    if (c != '"') return fail(reader.peek_error("key must be a string"));
    auto key = reader.read_string();
    if (!key) return fail(std::move(key).error());

    // index stays at fields.size() for a key the shape does not know, and that key's value is
    // skipped below.
    std::size_t index = shape.fields.size();
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
      if (shape.fields[i] == *key) index = i;
    }
    // A repeated known key is refused before its colon, so the second value is never read.
    if (index < shape.fields.size() && seen[index]) {
      // Reported where the reader stands after the key and any white space.
      if (reader.peek_non_whitespace() == '}') reader.advance();
      return fail(reader.error(json::duplicate_field(shape.fields[index])));
    }

    c = reader.peek_non_whitespace();
    if (c == -1) return fail(reader.peek_error("EOF while parsing an object"));
    if (c != ':') return fail(reader.peek_error("expected `:`"));
    reader.advance();

    if (index < shape.fields.size()) {
      if (auto r = read_field(index, reader); !r) return r;
      seen[index] = true;
    } else if (auto r = reader.skip_value(); !r) {
      return r;
    }
  }
  reader.advance();  // "}"
  // Missing fields are checked after the closing "}" and reported in shape order; only the first
  // missing one is named.
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    if (!seen[i]) return fail(reader.error(json::missing_field(shape.fields[i])));
  }
  return {};
}

}  // namespace

// Null, booleans, strings and numbers are read in full so they can be named, which leaves the
// error position after them. An array or object is named by its first byte and left unread. A
// malformed literal or string gives the reader's own error instead, and a byte that starts no
// value gives "expected value".
json::ReadError invalid_type_here(json::Reader& reader, std::string_view expecting) {
  auto found_after = [&](std::string found) { return reader.error(json::invalid_type(found, expecting)); };
  switch (reader.peek()) {
    case 'n':
      reader.advance();
      if (auto r = reader.read_ident("ull"); !r) return std::move(r).error();
      return found_after("null");
    case 't':
      reader.advance();
      if (auto r = reader.read_ident("rue"); !r) return std::move(r).error();
      return found_after("boolean `true`");
    case 'f':
      reader.advance();
      if (auto r = reader.read_ident("alse"); !r) return std::move(r).error();
      return found_after("boolean `false`");
    case '"': {
      auto text = reader.read_string();
      if (!text) return std::move(text).error();
      return found_after("string " + json::quoted_text(*text));
    }
    case '[':
      return found_after("sequence");
    case '{':
      return found_after("map");
    default: {
      const int c = reader.peek();
      if (c == '-' || (c >= '0' && c <= '9')) {
        auto number = reader.read_number();
        if (!number) return std::move(number).error();
        return found_after(describe_number(*number));
      }
      return reader.peek_error("expected value");
    }
  }
}

ReadResult<void> read_record(json::Reader& reader, const RecordShape& shape, const FieldReader& read_field) {
  const int c = reader.peek_non_whitespace();
  // Empty or all-white-space input ends here with the EOF message.
  if (c == -1) return fail(reader.peek_error(std::string(kEofValue)));
  if (c == '[') return read_record_array(reader, shape, read_field);
  if (c == '{') return read_record_object(reader, shape, read_field);
  return fail(invalid_type_here(reader, shape.expecting));
}

ReadResult<void> read_sequence(json::Reader& reader, const std::function<ReadResult<void>(json::Reader&)>& read_element) {
  const int c = reader.peek_non_whitespace();
  if (c == -1) return fail(reader.peek_error(std::string(kEofValue)));
  // Any value that is not an array, an object included, is refused with "a sequence" as the
  // expectation.
  if (c != '[') return fail(invalid_type_here(reader, "a sequence"));
  reader.advance();
  bool first = true;
  while (true) {
    auto more = sequence_continues(reader, first);
    if (!more) return fail(std::move(more).error());
    // A "]" ends the loop unread; end_sequence consumes it.
    if (!*more) break;
    if (auto r = read_element(reader); !r) return r;
  }
  return end_sequence(reader);
}

ReadResult<std::string> read_string(json::Reader& reader) { return read_string_expecting(reader, "a string"); }

ReadResult<std::uint32_t> read_u32(json::Reader& reader) {
  auto v = read_unsigned(reader, 0xFFFF'FFFFu, "u32");
  if (!v) return fail(std::move(v).error());
  return static_cast<std::uint32_t>(*v);
}

ReadResult<std::uint16_t> read_u16(json::Reader& reader) {
  auto v = read_unsigned(reader, 0xFFFFu, "u16");
  if (!v) return fail(std::move(v).error());
  return static_cast<std::uint16_t>(*v);
}

ReadResult<UtcInstant> read_time(json::Reader& reader) {
  auto text = read_string_expecting(reader, "an RFC 3339 formatted date and time string");
  if (!text) return fail(std::move(text).error());
  auto instant = parse_rfc3339_time(*text);
  // The parser's message is placed at the reader's position after the string.
  if (!instant) return fail(reader.error(std::move(instant).error()));
  return *instant;
}

}  // namespace zantra::access_json
