// Reads the decrypted payload of an access file: one JSON record (object or array form) with
// only white space around it.
#pragma once

#include <string_view>
#include <vector>

#include "core/access/access_file.hpp"
#include "core/json/json_reader.hpp"

namespace zantra {

// The JSON names of the directions, in variant order.
inline constexpr std::string_view kDirectionNames[] = {"upload", "download", "both"};
std::string_view direction_name(Direction direction);

json::ReadResult<Payload> deserialize_payload(std::string_view bytes);

// The `endpoints` array at the reader's position.
json::ReadResult<std::vector<Endpoint>> deserialize_endpoint(json::Reader& reader);

// A direction: its name as a string, or an object whose one key is the name with null.
json::ReadResult<Direction> deserialize_direction(json::Reader& reader);

// "unknown variant `{name}`, expected one of `upload`, `download`, `both`" at the reader.
json::ReadError reject_unknown_direction(const json::Reader& reader, std::string_view name);

}  // namespace zantra
