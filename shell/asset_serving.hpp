// Answering a page request from the embedded files: the lookup with its fallbacks, the
// decompression of each answer and the document's Content-Security-Policy.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error/expected.hpp"
#include "shell/asset_table.hpp"

namespace zantra::shell {

// The file stored under exactly this path, or null.
const EmbeddedAsset* find_asset(const AssetTable& table, std::string_view path);

// The file that answers a request path: the path itself, then the path followed by ".html",
// then followed by "/index.html", and last "/index.html". Null only when the table has no
// document at all.
const EmbeddedAsset* resolve_request(const AssetTable& table, std::string_view request_path);

// A fresh buffer with the file's bytes; an error text when the stored bytes are damaged.
Expected<std::vector<unsigned char>, std::string> decompress_asset(const EmbeddedAsset& asset);

// Whether the file is a page document (it gets the Content-Security-Policy header).
bool is_document(const EmbeddedAsset& asset);

// The policy extended by the hash sources of every page and of this page: the sources are
// added to "script-src", which starts as a copy of "default-src" when the policy has none.
std::string content_security_policy_for(std::string_view policy, const AssetTable& table,
                                        std::string_view page_path);

}  // namespace zantra::shell
