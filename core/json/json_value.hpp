// A parsed JSON value. Numbers keep the reader's three kinds (non-negative integer, negative
// integer, floating point), since argument readers refuse "3.0" where an integer is wanted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace zantra::json {

class Value;
using Array = std::vector<Value>;
// Members in the order they were read; a repeated name keeps every occurrence, lookups
// take the last one.
using Object = std::vector<std::pair<std::string, Value>>;

struct Null {};

class Value {
 public:
  enum class Type { Null, Bool, UInt, Int, Float, String, Array, Object };

  Value() = default;
  Value(Null) {}
  Value(bool b) : data_(b) {}
  Value(std::uint64_t n) : data_(n) {}
  Value(std::int64_t n) : data_(n) {}  // negative integers
  Value(double d) : data_(d) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Object o) : data_(std::move(o)) {}

  Type type() const { return static_cast<Type>(data_.index()); }
  bool is_null() const { return type() == Type::Null; }
  bool is_string() const { return type() == Type::String; }
  bool is_array() const { return type() == Type::Array; }
  bool is_object() const { return type() == Type::Object; }

  bool as_bool() const { return std::get<bool>(data_); }
  std::uint64_t as_uint() const { return std::get<std::uint64_t>(data_); }
  std::int64_t as_int() const { return std::get<std::int64_t>(data_); }
  double as_float() const { return std::get<double>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  Object& as_object() { return std::get<Object>(data_); }

  // The last member of that name of an object, or null when absent or not an object.
  const Value* find(std::string_view name) const;

 private:
  std::variant<Null, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> data_;
};

}  // namespace zantra::json
