// Build-time tool: compresses every file of the page's build output with Brotli and writes a
// C++ source holding the asset table, the content types, the Content-Security-Policy hash
// sources and the shell's page script.
//
//   mirovel-embed-assets --dist <folder> --shell-script <file> --out <file.cpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/encode.h>

#include "shell/tools/content_hashes.hpp"

namespace fs = std::filesystem;

using zantra::shell::hash_source;
using zantra::shell::inline_script_sources;

namespace {

struct PageFile {
  std::string path;  // "/" + path relative to the build output, with "/" separators
  std::string content_type;
  std::string bytes;
  std::string brotli;
  std::vector<std::string> inline_script_sources;
};

bool read_file(const fs::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string content_type_for(const fs::path& file) {
  static const std::map<std::string, std::string> types{
      {".html", "text/html"},       {".htm", "text/html"},         {".js", "text/javascript"},
      {".mjs", "text/javascript"},  {".css", "text/css"},          {".png", "image/png"},
      {".svg", "image/svg+xml"},    {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},        {".webp", "image/webp"},       {".ico", "image/x-icon"},
      {".json", "application/json"}, {".map", "application/json"}, {".wasm", "application/wasm"},
      {".woff", "font/woff"},       {".woff2", "font/woff2"},      {".ttf", "font/ttf"},
      {".txt", "text/plain"},
  };
  auto it = types.find(lower(file.extension().string()));
  return it == types.end() ? "application/octet-stream" : it->second;
}

bool compress(const PageFile& file, std::string& out) {
  BrotliEncoderMode mode = BROTLI_MODE_GENERIC;
  if (file.content_type.starts_with("text/") || file.content_type == "application/json" ||
      file.content_type == "image/svg+xml") {
    mode = BROTLI_MODE_TEXT;
  } else if (file.content_type.starts_with("font/")) {
    mode = BROTLI_MODE_FONT;
  }
  std::size_t size = BrotliEncoderMaxCompressedSize(file.bytes.size());
  if (size == 0) size = file.bytes.size() + 1024;
  out.resize(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode, file.bytes.size(),
                             reinterpret_cast<const uint8_t*>(file.bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    return false;
  }
  out.resize(size);
  return true;
}

std::string cpp_string(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\%03o", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void write_bytes(std::ostringstream& out, const char* declaration, const std::string& bytes) {
  out << declaration << "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out << "\n   ";
    out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
  }
  if (bytes.empty()) out << " 0";
  out << "\n};\n";
}

std::string generate(const std::vector<PageFile>& files, const std::string& shell_script) {
  std::ostringstream out;
  out << "// Generated at build time from the page's build output: do not edit.\n"
         "#include <array>\n#include <span>\n\n#include \"shell/embedded_assets.hpp\"\n\n"
         "namespace zantra::shell {\n\nnamespace {\n\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    write_bytes(out, ("constexpr unsigned char stored_" + std::to_string(i)).c_str(), files[i].brotli);
  }
  write_bytes(out, "constexpr char bridge_script", shell_script);

  out << "\nconstexpr std::array<EmbeddedAsset, " << files.size() << "> assets{{\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out << "    {" << cpp_string(files[i].path) << ", " << cpp_string(files[i].content_type)
        << ", std::span<const unsigned char>(stored_" << i << ", " << files[i].brotli.size() << "), "
        << files[i].bytes.size() << "},\n";
  }
  out << "}};\n\n";

  out << "constexpr std::array<std::string_view, 1> global_sources{" << cpp_string(hash_source(shell_script))
      << "};\n";
  std::vector<const PageFile*> pages;
  for (const PageFile& file : files) {
    if (file.content_type == "text/html") pages.push_back(&file);
  }
  for (std::size_t i = 0; i < pages.size(); ++i) {
    out << "constexpr std::array<std::string_view, " << pages[i]->inline_script_sources.size() << "> page_sources_"
        << i << "{";
    for (const std::string& source : pages[i]->inline_script_sources) out << cpp_string(source) << ", ";
    out << "};\n";
  }
  out << "constexpr std::array<PageHashSources, " << pages.size() << "> pages{{\n";
  for (std::size_t i = 0; i < pages.size(); ++i) {
    out << "    {" << cpp_string(pages[i]->path) << ", page_sources_" << i << "},\n";
  }
  out << "}};\n\n}  // namespace\n\n"
         "const AssetTable& embedded_asset_table() {\n"
         "  static const AssetTable table{assets, global_sources, pages};\n"
         "  return table;\n}\n\n"
         "std::string_view page_bridge_script() { return {bridge_script, "
      << shell_script.size() << "}; }\n\n}  // namespace zantra::shell\n";
  return out.str();
}

int usage() {
  std::fputs("usage: mirovel-embed-assets --dist <folder> --shell-script <file> --out <file.cpp>\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dist, shell_script_file, out_file;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    if (option == "--dist") dist = argv[i + 1];
    else if (option == "--shell-script") shell_script_file = argv[i + 1];
    else if (option == "--out") out_file = argv[i + 1];
    else return usage();
  }
  if (argc % 2 == 0 || dist.empty() || shell_script_file.empty() || out_file.empty()) return usage();

  std::string shell_script;
  if (!read_file(shell_script_file, shell_script)) {
    std::fprintf(stderr, "cannot read %s\n", shell_script_file.c_str());
    return 1;
  }
  std::error_code ec;
  std::vector<PageFile> files;
  for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    PageFile file;
    file.path = "/" + fs::relative(it->path(), dist).generic_string();
    file.content_type = content_type_for(it->path());
    if (!read_file(it->path(), file.bytes) || !compress(file, file.brotli)) {
      std::fprintf(stderr, "cannot embed %s\n", it->path().c_str());
      return 1;
    }
    if (file.content_type == "text/html") file.inline_script_sources = inline_script_sources(file.bytes);
    files.push_back(std::move(file));
  }
  if (ec) {
    std::fprintf(stderr, "cannot read the folder %s: %s\n", dist.c_str(), ec.message().c_str());
    return 1;
  }
  if (std::none_of(files.begin(), files.end(), [](const PageFile& f) { return f.path == "/index.html"; })) {
    std::fprintf(stderr, "%s has no index.html\n", dist.c_str());
    return 1;
  }
  std::sort(files.begin(), files.end(), [](const PageFile& a, const PageFile& b) { return a.path < b.path; });

  const std::string generated = generate(files, shell_script);
  std::string previous;
  if (read_file(out_file, previous) && previous == generated) return 0;  // keeps dependants up to date
  std::ofstream out(out_file, std::ios::binary | std::ios::trunc);
  out << generated;
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", out_file.c_str());
    return 1;
  }
  return 0;
}
