#include "app/queue/remote_selection.hpp"

#include "app/dispatch/arguments.hpp"
#include "core/json/json_describe.hpp"

namespace zantra {

namespace {

Expected<bool, std::string> read_bool(const json::Value& value) {
  if (value.type() != json::Value::Type::Bool) return fail(json::invalid_type(json::describe_found(value), "a boolean"));
  return value.as_bool();
}

Expected<RemoteSelection, std::string> read_one(const json::Value& value) {
  RemoteSelection item;
  if (value.is_object()) {
    const json::Value* path = value.find("path");
    if (!path) return fail(json::missing_field("path"));
    const json::Value* is_dir = value.find("is_dir");
    if (!is_dir) return fail(json::missing_field("is_dir"));
    auto p = read_string_value(*path);
    if (!p) return fail(p.error());
    auto d = read_bool(*is_dir);
    if (!d) return fail(d.error());
    item.path = std::move(*p);
    item.is_dir = *d;
    if (const json::Value* size = value.find("size")) {
      auto s = read_u64_value(*size);
      if (!s) return fail(s.error());
      item.size = *s;
    }
    return item;
  }
  if (value.is_array()) {
    const json::Array& a = value.as_array();
    if (a.size() < 2) return fail(json::invalid_length(a.size(), "struct RemoteSelection with 3 elements"));
    auto p = read_string_value(a[0]);
    if (!p) return fail(p.error());
    auto d = read_bool(a[1]);
    if (!d) return fail(d.error());
    item.path = std::move(*p);
    item.is_dir = *d;
    if (a.size() >= 3) {
      auto s = read_u64_value(a[2]);
      if (!s) return fail(s.error());
      item.size = *s;
    }
    if (a.size() > 3) return fail(json::invalid_length(a.size(), "fewer elements in array"));
    return item;
  }
  return fail(json::invalid_type(json::describe_found(value), "struct RemoteSelection"));
}

}  // namespace

Expected<std::vector<RemoteSelection>, std::string> read_remote_selections(const json::Value& value) {
  if (!value.is_array()) return fail(json::invalid_type(json::describe_found(value), "a sequence"));
  std::vector<RemoteSelection> items;
  for (const json::Value& element : value.as_array()) {
    auto item = read_one(element);
    if (!item) return fail(item.error());
    items.push_back(std::move(*item));
  }
  return items;
}

Expected<std::vector<std::string>, std::string> read_string_array(const json::Value& value) {
  if (!value.is_array()) return fail(json::invalid_type(json::describe_found(value), "a sequence"));
  std::vector<std::string> out;
  for (const json::Value& element : value.as_array()) {
    auto s = read_string_value(element);
    if (!s) return fail(s.error());
    out.push_back(std::move(*s));
  }
  return out;
}

}  // namespace zantra
