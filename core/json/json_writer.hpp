// The compact JSON writer: no blanks or line breaks, members in the order written, strings
// with the JSON escapes (quotation mark, reverse solidus, control characters) and every
// other character, non-ASCII included, written as UTF-8 as it stands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_value.hpp"

namespace zantra::json {

class Writer {
 public:
  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view name);

  Writer& string(std::string_view text);
  Writer& uint(std::uint64_t n);
  Writer& boolean(bool b);
  Writer& null();
  Writer& optional_uint(const std::optional<std::uint64_t>& n) { return n ? uint(*n) : null(); }
  Writer& optional_string(const std::optional<std::string>& s) { return s ? string(*s) : null(); }
  Writer& value(const Value& v);
  // An already written JSON text, inserted as one value.
  Writer& raw(std::string_view json_text);

  // Shorthands for one member.
  Writer& member(std::string_view name, std::string_view text) { return key(name).string(text); }
  Writer& member(std::string_view name, const char* text) { return key(name).string(text); }
  Writer& member(std::string_view name, std::uint64_t n) { return key(name).uint(n); }
  Writer& member(std::string_view name, bool b) { return key(name).boolean(b); }

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();

  std::string out_;
  std::vector<bool> has_items_;  // per open container: whether a value was written
  bool after_key_ = false;
};

void append_escaped(std::string& out, std::string_view text);
std::string quote(std::string_view text);       // the JSON string literal of a text
std::string to_text(const Value& value);        // the compact JSON text of a value

}  // namespace zantra::json
