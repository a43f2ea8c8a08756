// Reads the envelope of an access file from the file's bytes: one JSON record (object or
// array form) with only white space around it.
#pragma once

#include <string_view>

#include "core/access/access_file.hpp"
#include "core/json/json_reader.hpp"

namespace zantra {

json::ReadResult<Envelope> read_envelope(std::string_view bytes);

// The `kdf` record at the reader's position.
json::ReadResult<Kdf> deserialize_kdf(json::Reader& reader);

}  // namespace zantra
