/*
 * Finds inline script elements in an HTML text and gives each one's content hash as a source
 * expression 'sha256-<base64>'. Matching runs on a lower-cased copy of the same length, while the
 * hashed content is taken from the original text at the same offsets. Script elements with a src
 * attribute are skipped.
 */
#include "shell/tools/content_hashes.hpp"

#include <algorithm>
#include <cctype>

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace zantra::shell {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Whether the opening tag (lower case, without "<script" and ">") names a "src" attribute.
bool has_src_attribute(std::string_view attributes) {
  // "src" counts only as a whole attribute name: preceded by a blank and followed by '=', a blank
  // or the end. So "data-src=x" is skipped because '-' precedes it, and "srcset" because 's'
  // follows.
  for (std::size_t p = attributes.find("src"); p != std::string_view::npos; p = attributes.find("src", p + 1)) {
    const bool starts = p > 0 && is_blank(attributes[p - 1]);
    const std::size_t after = p + 3;
    const bool ends = after >= attributes.size() || attributes[after] == '=' || is_blank(attributes[after]);
    if (starts && ends) return true;
  }
  return false;
}

}  // namespace

std::string hash_source(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  // 45 bytes: the 32 digest bytes make 11 base64 groups of 4 characters, 44 in all, plus the
  // terminating NUL that EVP_EncodeBlock writes.
  unsigned char base64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  const int length = EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64), length) + "'";
}

std::vector<std::string> inline_script_sources(std::string_view html) {
  std::vector<std::string> sources;
  const std::string text = lower(html);
  constexpr std::string_view open_tag = "<script";
  std::size_t at = 0;
  while ((at = text.find(open_tag, at)) != std::string::npos) {
    const std::size_t name_end = at + open_tag.size();
    // "<scripts>" or "<script-x>" is another element.
    if (name_end < text.size() && !is_blank(text[name_end]) && text[name_end] != '>') {
      at = name_end;
      continue;
    }
    const std::size_t tag_end = text.find('>', name_end);
    // With no '>' or no closing tag after the name, the scan stops and the sources found so far
    // are returned.
    if (tag_end == std::string::npos) break;
    const std::size_t close = text.find("</script", tag_end);
    if (close == std::string::npos) break;
    const std::string_view attributes = std::string_view(text).substr(name_end, tag_end - name_end);
    // The content is sliced from html, not text, so the hash covers the original case. For
    // "<script>a</script>", tag_end is 7 and close is 9, giving the one-byte source "a".
    if (!has_src_attribute(attributes)) sources.push_back(hash_source(html.substr(tag_end + 1, close - tag_end - 1)));
    // Scanning resumes at the closing tag, so a "<script" inside a script's content is never taken
    // as a new element.
    at = close;
  }
  return sources;
}

}  // namespace zantra::shell
