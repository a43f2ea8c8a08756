/*
 * A recursive-descent JSON reader over a view of bytes. index_ is its only cursor, and each read
 * method moves it past what it consumed. Errors carry a message and the line and column of a byte
 * position. parse reads one value with read_value and then allows only white space after it.
 * skip_value passes over a value without building it and without recursion. Strings are built in a
 * buffer that is reserved once and wiped if reading fails, and containers may nest at most 128
 * levels in read_value_at_depth.
 */
#include "core/json/json_reader.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "core/text/utf8.hpp"
#include "core/text/wipe_text.hpp"

namespace zantra::json {

std::string ReadError::text() const { return fmt::format("{} at line {} column {}", message, line, column); }

// Skips only the four JSON white-space bytes; peek then gives the next byte, or -1 at the end,
// which callers treat as end of input.
int Reader::peek_non_whitespace() {
  while (!at_end()) {
    const char c = bytes_[index_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++index_;
  }
  return peek();
}

ReadError Reader::peek_error(std::string message) const {
  // Points one byte past the cursor, clamped to the size, so the offending byte itself is counted
  // in the column.
  return error_at(std::min(index_ + 1, bytes_.size()), std::move(message));
}

ReadError Reader::error_at(std::size_t index, std::string message) const {
  ReadError e{std::move(message)};
  // Columns count bytes, not characters: a line feed resets the column and every other byte adds
  // one, so an é in UTF-8 counts as two.
  for (std::size_t i = 0; i < index && i < bytes_.size(); ++i) {
    if (bytes_[i] == '\n') {
      ++e.line;
      e.column = 0;
    } else {
      ++e.column;
    }
  }
  return e;
}


ReadResult<std::uint32_t> Reader::read_hex4() {
  std::uint32_t value = 0;
  for (int k = 0; k < 4; ++k) {
    if (at_end()) return fail(error("EOF while parsing a string"));
    const char c = bytes_[index_++];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return fail(error("invalid escape"));
    // Most significant digit first, so "00e9" gives 0xE9.
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

// Where the string that starts at `index` ends: its closing quote, or the end of the bytes.
// Escapes never make the text longer than this span.
std::size_t Reader::string_span_end(std::size_t index) const {
  while (index < bytes_.size() && bytes_[index] != '"') index += bytes_[index] == '\\' ? 2 : 1;
  return std::min(index, bytes_.size());
}

ReadResult<std::string> Reader::read_string() {
  ++index_;  // the opening quote
  // Strings may hold key material: reserved once, so that no growing copy is freed unwiped,
  // and wiped when the reading fails.
  std::string out;
  out.reserve(string_span_end(index_) - index_);
  std::string returned;
  TextWiper wipe_partial(out);
  while (true) {
    if (at_end()) return fail(error("EOF while parsing a string"));
    const auto c = static_cast<unsigned char>(bytes_[index_]);
    if (c == '"') {
      ++index_;
      returned.swap(out);  // handed over whole; the wiper is left an empty text
      return returned;
    }
    // Raw bytes below 0x20 must be escaped in JSON. The cursor moves past the byte before the
    // error is built, as in the other single-byte faults below.
    if (c < 0x20) {
      ++index_;
      return fail(error("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    if (c == '\\') {
      ++index_;
      if (at_end()) return fail(error("EOF while parsing a string"));
      const char e = bytes_[index_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          auto first = read_hex4();
          if (!first) return fail(std::move(first).error());
          std::uint32_t cp = *first;
          // A low-surrogate unit cannot begin a character, so it is rejected here.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(error("lone leading surrogate in hex escape"));
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (at_end()) return fail(error("EOF while parsing a string"));
            if (bytes_[index_] != '\\') { ++index_; return fail(error("unexpected end of hex escape")); }
            ++index_;
            if (at_end()) return fail(error("EOF while parsing a string"));
            if (bytes_[index_] != 'u') { ++index_; return fail(error("unexpected end of hex escape")); }
            ++index_;
            auto second = read_hex4();
            if (!second) return fail(std::move(second).error());
            if (*second < 0xDC00 || *second > 0xDFFF) return fail(error("lone leading surrogate in hex escape"));
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default:
          return fail(error("invalid escape"));
      }
      continue;
    }
    // Unescaped bytes are copied one whole UTF-8 sequence at a time; a length of 0 marks bytes
    // that do not form a valid sequence.
    const std::size_t length = utf8_sequence_length(bytes_, index_);
    if (length == 0) {
      ++index_;
      return fail(error("invalid unicode code point"));
    }
    out.append(bytes_.substr(index_, length));
    index_ += length;
  }
}

ReadResult<Value> Reader::read_number() {
  const std::size_t start = index_;
  const bool negative = peek() == '-';
  if (negative) ++index_;
  auto is_digit = [&] { return !at_end() && bytes_[index_] >= '0' && bytes_[index_] <= '9'; };
  // Follows the JSON grammar. A leading zero may not be followed by another digit, so "01" fails,
  // and a fraction or exponent needs at least one digit, so "1." and "1e" fail.
  if (!is_digit()) return fail(peek_error("invalid number"));
  if (bytes_[index_] == '0') {
    ++index_;
    if (is_digit()) return fail(peek_error("invalid number"));
  } else {
    while (is_digit()) ++index_;
  }
  bool is_float = false;
  if (!at_end() && bytes_[index_] == '.') {
    is_float = true;
    ++index_;
    if (!is_digit()) return fail(peek_error("invalid number"));
    while (is_digit()) ++index_;
  }
  if (!at_end() && (bytes_[index_] == 'e' || bytes_[index_] == 'E')) {
    is_float = true;
    ++index_;
    if (!at_end() && (bytes_[index_] == '+' || bytes_[index_] == '-')) ++index_;
    if (!is_digit()) return fail(peek_error("invalid number"));
    while (is_digit()) ++index_;
  }
  // The cursor stops at the first byte that cannot continue the number, so "12x" reads 12 and
  // leaves x to the caller.
  const std::string text(bytes_.substr(start, index_ - start));
  // Integers with no fraction or exponent stay exact: a leading minus gives a signed 64-bit value,
  // and anything else an unsigned one. On overflow, such as 18446744073709551616, errno is set and
  // the text falls through to strtod. "-0" reads as the signed integer 0.
  if (!is_float) {
    errno = 0;
    if (negative) {
      const long long v = std::strtoll(text.c_str(), nullptr, 10);
      if (errno == 0) return Value(static_cast<std::int64_t>(v));
    } else {
      const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
      if (errno == 0) return Value(static_cast<std::uint64_t>(v));
    }
    // Beyond 64 bits: read as floating point, like the rest of the program's peers.
  }
  // Only infinity is rejected, so 1e400 fails while a value that underflows, such as 1e-400, is
  // kept.
  const double d = std::strtod(text.c_str(), nullptr);
  if (std::isinf(d)) return fail(error("number out of range"));
  return Value(d);
}

// Checks the rest of null, true or false after the first letter was consumed; "nul" at the end
// gives an EOF error and "nulx" gives an ident error.
ReadResult<void> Reader::read_ident(std::string_view rest) {
  for (char expected : rest) {
    if (at_end()) return fail(error("EOF while parsing a value"));
    if (bytes_[index_++] != expected) return fail(error("expected ident"));
  }
  return {};
}

ReadResult<Value> Reader::read_value() { return read_value_at_depth(0); }

ReadResult<Value> Reader::read_value_at_depth(int depth) {
  const int c = peek_non_whitespace();
  switch (c) {
    case -1:
      return fail(peek_error("EOF while parsing a value"));
    case 'n': {
      ++index_;
      if (auto r = read_ident("ull"); !r) return fail(std::move(r).error());
      return Value(Null{});
    }
    case 't': {
      ++index_;
      if (auto r = read_ident("rue"); !r) return fail(std::move(r).error());
      return Value(true);
    }
    case 'f': {
      ++index_;
      if (auto r = read_ident("alse"); !r) return fail(std::move(r).error());
      return Value(false);
    }
    case '"': {
      auto s = read_string();
      if (!s) return fail(std::move(s).error());
      return Value(std::move(*s));
    }
    case '[': {
      // The check runs before the bracket is consumed. The outermost container is depth 0, so 128
      // nested levels are accepted and the 129th fails.
      if (depth >= 128) return fail(peek_error("recursion limit exceeded"));
      ++index_;
      Array items;
      if (peek_non_whitespace() == ']') {
        ++index_;
        return Value(std::move(items));
      }
      while (true) {
        auto item = read_value_at_depth(depth + 1);
        if (!item) return fail(std::move(item).error());
        items.push_back(std::move(*item));
        const int next = peek_non_whitespace();
        if (next == ']') {
          ++index_;
          return Value(std::move(items));
        }
        if (next == -1) return fail(peek_error("EOF while parsing a list"));
        if (next != ',') return fail(peek_error("expected `,` or `]`"));
        ++index_;
        // A comma followed directly by the closing bracket is a trailing comma, which JSON
        // forbids.
        if (peek_non_whitespace() == ']') return fail(peek_error("trailing comma"));
      }
    }
    case '{': {
      if (depth >= 128) return fail(peek_error("recursion limit exceeded"));
      ++index_;
      Object members;
      int next = peek_non_whitespace();
      if (next == '}') {
        ++index_;
        return Value(std::move(members));
      }
      while (true) {
        if (next == -1) return fail(peek_error("EOF while parsing an object"));
        if (next != '"') return fail(peek_error("key must be a string"));
        auto key = read_string();
        if (!key) return fail(std::move(key).error());
        next = peek_non_whitespace();
        if (next == -1) return fail(peek_error("EOF while parsing an object"));
        if (next != ':') return fail(peek_error("expected `:`"));
        ++index_;
        auto value = read_value_at_depth(depth + 1);
        if (!value) return fail(std::move(value).error());
        // Members are appended in source order; repeated keys are not checked here.
        members.emplace_back(std::move(*key), std::move(*value));
        next = peek_non_whitespace();
        if (next == '}') {
          ++index_;
          return Value(std::move(members));
        }
        if (next == -1) return fail(peek_error("EOF while parsing an object"));
        if (next != ',') return fail(peek_error("expected `,` or `}`"));
        ++index_;
        next = peek_non_whitespace();
        if (next == '}') return fail(peek_error("trailing comma"));
      }
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) return read_number();
      return fail(peek_error("expected value"));
  }
}

// Each turn of the main loop consumes one value: first an object key when inside an object, then
// either an opening bracket, which pushes a level, or a whole scalar. after_value then closes any
// levels that are finished.
ReadResult<void> Reader::skip_value() {
  // Iterative, so that no nesting depth can exhaust the stack.
  std::vector<char> open;  // '[' or '{' for each level entered
  // Closes as many finished levels as it can. After a comma it returns false, so the loop reads
  // the next element or member; true means the stack is empty and the outermost value is complete.
  auto after_value = [&]() -> ReadResult<bool> {  // true when the outermost value is done
    while (!open.empty()) {
      const int next = peek_non_whitespace();
      const char closing = open.back() == '[' ? ']' : '}';
      if (next == closing) {
        ++index_;
        open.pop_back();
        continue;
      }
      if (next == -1) {
        return fail(peek_error(open.back() == '[' ? "EOF while parsing a list" : "EOF while parsing an object"));
      }
      if (next != ',') return fail(peek_error(open.back() == '[' ? "expected `,` or `]`" : "expected `,` or `}`"));
      ++index_;
      const int after_comma = peek_non_whitespace();
      if (after_comma == closing) return fail(peek_error("trailing comma"));
      return false;
    }
    return true;
  };
  while (true) {
    // At the start of a value, or of an object member when the innermost level is an object.
    if (!open.empty() && open.back() == '{') {
      const int k = peek_non_whitespace();
      if (k == -1) return fail(peek_error("EOF while parsing an object"));
      if (k != '"') return fail(peek_error("key must be a string"));
      if (auto key = read_string(); !key) return fail(std::move(key).error());
      const int colon = peek_non_whitespace();
      if (colon == -1) return fail(peek_error("EOF while parsing an object"));
      if (colon != ':') return fail(peek_error("expected `:`"));
      ++index_;
    }
    const int c = peek_non_whitespace();
    if (c == '[' || c == '{') {
      ++index_;
      const int next = peek_non_whitespace();
      // Empty containers are closed on the spot. Pushed as a level, an empty object would meet "}"
      // where a key is required, and an empty list would meet "]" where a value is required.
      if ((c == '[' && next == ']') || (c == '{' && next == '}')) {
        ++index_;
      } else {
        open.push_back(static_cast<char>(c));
        continue;
      }
    } else {
      // Scalars never nest, so depth 0 keeps the depth check out of play; the value that is read
      // is thrown away.
      auto scalar = read_value_at_depth(0);
      if (!scalar) return fail(std::move(scalar).error());
    }
    auto done = after_value();
    if (!done) return fail(std::move(done).error());
    if (*done) return {};
  }
}

ReadResult<void> Reader::expect_end() {
  // Only white space may follow the value, so "1 2" fails here with trailing characters.
  if (peek_non_whitespace() != -1) return fail(peek_error("trailing characters"));
  return {};
}

// A read error is returned as it stands; the end check runs only after a value was read.
ReadResult<Value> parse(std::string_view text) {
  Reader reader(text);
  auto value = reader.read_value();
  if (!value) return value;
  if (auto end = reader.expect_end(); !end) return fail(std::move(end).error());
  return value;
}

}  // namespace zantra::json
