/*
 * Builds compact JSON text by appending to one buffer, either from explicit begin, key, value and
 * end calls or by walking a Value. before_value decides the comma between siblings from a stack
 * with one flag per open container, and a key sets after_key_ so that the value following it takes
 * no comma of its own. Each begin must be matched by its end. Keys and strings share
 * append_escaped, which replaces invalid UTF-8 before escaping.
 */
#include "core/json/json_writer.hpp"

#include "core/json/json_describe.hpp"
#include "core/text/utf8.hpp"

namespace zantra::json {

void append_escaped(std::string& out, std::string_view raw) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  // JSON text is UTF-8. Names from a server or a disk need not be, and one stray byte would
  // make the whole answer unreadable for the page.
  std::string repaired;
  std::string_view text = raw;
  if (!is_valid_utf8(raw)) {
    repaired = utf8_lossy(raw);
    text = repaired;
  }
  out += '"';
  // Characters that need no escape are copied in runs: answers can be megabytes of names.
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes 0x80 and above pass unescaped, so valid multi-byte UTF-8 is copied as it stands.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Flushes the run before this byte, then moves run_start past it so the escaped byte is not
    // copied as well.
    out.append(text, run_start, i - run_start);
    run_start = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHexDigits[c >> 4];
        out += kHexDigits[c & 0xF];
    }
  }
  // Copies the last run; a text with no escapes is copied here in a single append.
  out.append(text, run_start, text.size() - run_start);
  out += '"';
}

std::string quote(std::string_view text) {
  std::string out;
  append_escaped(out, text);
  return out;
}

void Writer::before_value() {
  // The value right after a key takes no comma, because the key already went through before_value.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // An empty stack means top level, where no comma is written. Inside [1,2], the 1 finds false and
  // only sets the flag, while the 2 finds true and writes ','.
  if (!has_items_.empty()) {
    if (has_items_.back()) out_ += ',';
    has_items_.back() = true;
  }
}

Writer& Writer::begin_object() {
  before_value();
  out_ += '{';
  has_items_.push_back(false);
  return *this;
}

// Closing never needs a comma, so before_value is not called; pop_back requires a matching earlier
// begin.
Writer& Writer::end_object() {
  out_ += '}';
  has_items_.pop_back();
  return *this;
}

Writer& Writer::begin_array() {
  before_value();
  out_ += '[';
  has_items_.push_back(false);
  return *this;
}

Writer& Writer::end_array() {
  out_ += ']';
  has_items_.pop_back();
  return *this;
}

Writer& Writer::key(std::string_view name) {
  before_value();
  append_escaped(out_, name);
  out_ += ':';
  after_key_ = true;
  return *this;
}

Writer& Writer::string(std::string_view text) {
  before_value();
  append_escaped(out_, text);
  return *this;
}

Writer& Writer::uint(std::uint64_t n) {
  before_value();
  out_ += std::to_string(n);
  return *this;
}

Writer& Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}

Writer& Writer::raw(std::string_view json_text) {
  before_value();
  out_ += json_text;
  return *this;
}

Writer& Writer::value(const Value& v) {
  switch (v.type()) {
    case Value::Type::Null: return null();
    case Value::Type::Bool: return boolean(v.as_bool());
    case Value::Type::UInt: return uint(v.as_uint());
    // Negative integers and floats go in as number text through raw, which still handles the
    // comma.
    case Value::Type::Int: return raw(std::to_string(v.as_int()));
    case Value::Type::Float: return raw(float_text(v.as_float()));
    case Value::Type::String: return string(v.as_string());
    case Value::Type::Array:
      begin_array();
      for (const Value& item : v.as_array()) value(item);
      return end_array();
    case Value::Type::Object:
      begin_object();
      for (const auto& [name, member] : v.as_object()) {
        key(name);
        value(member);
      }
      return end_object();
  }
  return *this;
}

// A fresh Writer per call, so the result holds exactly this one value.
std::string to_text(const Value& value) {
  Writer w;
  w.value(value);
  return w.take();
}

}  // namespace zantra::json
