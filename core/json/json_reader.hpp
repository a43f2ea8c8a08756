// A positioned JSON reader over raw bytes. It gives the byte-exact syntax messages of the
// program ("EOF while parsing a value", "trailing comma", ...) with " at line L column C",
// and is the base both of the DOM parser below and of the record readers of the access file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error/expected.hpp"
#include "core/json/json_value.hpp"

namespace zantra::json {

struct ReadError {
  std::string message;
  std::size_t line = 1;
  std::size_t column = 0;
  // "{message} at line {line} column {column}"
  std::string text() const;
};

template <class T>
using ReadResult = Expected<T, ReadError>;

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  std::size_t index() const { return index_; }
  bool at_end() const { return index_ >= bytes_.size(); }
  // The next byte, or -1 at the end.
  int peek() const { return at_end() ? -1 : static_cast<unsigned char>(bytes_[index_]); }
  void advance() { ++index_; }
  // Skips blank, tab, line feed and carriage return, then peeks.
  int peek_non_whitespace();

  // An error placed at the reader's index (after the byte just consumed).
  ReadError error(std::string message) const { return error_at(index_, std::move(message)); }
  // An error placed on the next, not yet consumed, byte.
  ReadError peek_error(std::string message) const;
  ReadError error_at(std::size_t index, std::string message) const;

  // The reader is on the opening quote; reads the string and unescapes it.
  ReadResult<std::string> read_string();
  // The reader is on '-' or a digit.
  ReadResult<Value> read_number();
  // Reads one whole value into memory (nesting limited to 128 levels).
  ReadResult<Value> read_value();
  // Skips one well-formed value of any depth without building it.
  ReadResult<void> skip_value();
  // Only white space may follow: otherwise "trailing characters".
  ReadResult<void> expect_end();
  // Reads the rest of a literal after its first byte ("rue" of true).
  ReadResult<void> read_ident(std::string_view rest);

 private:
  ReadResult<Value> read_value_at_depth(int depth);
  ReadResult<std::uint32_t> read_hex4();
  std::size_t string_span_end(std::size_t index) const;

  std::string_view bytes_;
  std::size_t index_ = 0;
};

// Parses a whole JSON text: one value with only white space around it.
ReadResult<Value> parse(std::string_view text);

}  // namespace zantra::json
