/*
 * Finds an object member by name, scanning from the back so a repeated name yields its last.
 */
#include "core/json/json_value.hpp"

namespace zantra::json {

const Value* Value::find(std::string_view name) const {
  if (!is_object()) return nullptr;
  const Object& members = as_object();
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->first == name) return &it->second;
  }
  return nullptr;
}

}  // namespace zantra::json
