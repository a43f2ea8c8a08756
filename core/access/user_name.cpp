/*
 * Trims white space at both ends, then applies Unicode lower-casing.
 */
#include "core/access/user_name.hpp"

namespace zantra {

std::string normalize_user_name(std::string_view typed) { return unicode_lower(trim_white_space(typed)); }

}  // namespace zantra
