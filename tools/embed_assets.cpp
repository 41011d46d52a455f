// Build tool: turns a folder of web assets into a C++ source holding the
// asset table (path, MIME type, one Brotli stream per asset and its served
// length, a gzip copy for browsers, its ETag and whether its name carries
// its digest, sorted by path) and the script hashes of the content security
// policy, computed from the final texts.
//   embed_assets <asset folder> <output .cpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "lib/app/assets.hpp"

namespace fs = std::filesystem;

namespace {

// One gzip member at zlib's best compression; empty on failure. Made here,
// once, so the listener never compresses while a browser waits.
std::string gzip_compress(std::string_view bytes) {
  z_stream z{};
  // 15 window bits plus 16: a gzip header and trailer instead of zlib's.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    return {};
  std::string out(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int done = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return done == Z_STREAM_END ? out : std::string();
}

// The bytes as a C++ array definition.
void write_array(std::ostringstream& src, const std::string& name, std::string_view bytes) {
  src << "alignas(16) const char " << name << "[] = {";
  for (std::size_t j = 0; j < bytes.size(); ++j) {
    if (j % 24 == 0) src << "\n";
    src << static_cast<int>(static_cast<signed char>(bytes[j])) << ',';
  }
  src << "0};\n";
}

std::string cpp_string(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\')
      out += '\\', out += static_cast<char>(c);
    else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else
      out += static_cast<char>(c);
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed_assets <asset folder> <output.cpp>\n";
    return 2;
  }
  const fs::path root = argv[1];
  struct Entry {
    std::string key, mime, bytes, stored, page_hashes, gzip;
  };
  std::vector<Entry> entries;
  std::vector<std::string> script_hashes;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    const std::string key = "/" + fs::relative(item.path(), root).generic_string();
    std::ifstream in(item.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      std::cerr << "embed_assets: cannot read " << item.path() << "\n";
      return 1;
    }
    Entry e{key, std::string(tessavon::mime_type_for(key)), std::move(bytes), {}};
    if (e.mime == "text/html") {
      for (const auto& script : tessavon::inline_scripts(e.bytes)) {
        if (!e.page_hashes.empty()) e.page_hashes += ' ';
        e.page_hashes += tessavon::csp_script_hash(script);
      }
    } else if (e.mime == "text/javascript") {
      script_hashes.push_back(tessavon::csp_script_hash(e.bytes));
    }
    const bool text =
        e.mime.starts_with("text/") || e.mime == "application/json" || e.mime == "image/svg+xml";
    e.stored = tessavon::brotli_compress(e.bytes, text);
    // The program serves what decompresses from the table: check it here,
    // not in the window.
    if (e.stored.empty() || tessavon::brotli_decompress(e.stored, e.bytes.size()) != e.bytes) {
      std::cerr << "embed_assets: cannot compress " << item.path() << "\n";
      return 1;
    }
    if (text) {
      e.gzip = gzip_compress(e.bytes);
      if (e.gzip.empty()) {
        std::cerr << "embed_assets: cannot gzip " << item.path() << "\n";
        return 1;
      }
      if (e.gzip.size() >= e.bytes.size()) e.gzip.clear();
    }
    entries.push_back(std::move(e));
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.key < b.key; });
  std::sort(script_hashes.begin(), script_hashes.end());

  std::ostringstream src;
  src << "// Generated from the web assets at build time. Do not edit.\n"
         "#include \"lib/embedded_assets.hpp\"\n\nnamespace tessavon {\nnamespace {\n\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    write_array(src, "kBytes" + std::to_string(i), entries[i].stored);
    write_array(src, "kGzip" + std::to_string(i), entries[i].gzip);
  }
  src << "\nconst Asset kAssets[] = {\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    src << "    {" << cpp_string(e.key) << ", " << cpp_string(e.mime) << ", {kBytes" << i << ", "
        << e.stored.size() << "}, " << e.bytes.size() << ", " << cpp_string(e.page_hashes)
        << ", {kGzip" << i << ", " << e.gzip.size() << "}, "
        << cpp_string(tessavon::etag_of(e.bytes)) << ", "
        << (tessavon::is_content_named(e.key) ? "true" : "false") << "},\n";
  }
  src << "};\n\nconst std::string_view kScriptHashes[] = {";
  for (const auto& h : script_hashes) src << cpp_string(h) << ", ";
  src << "\"\"};\n\n}  // namespace\n\n"
         "const AssetTable& embedded_assets() {\n"
         "  static const AssetTable table{kAssets, std::span(kScriptHashes, "
      << script_hashes.size() << ")};\n  return table;\n}\n\n}  // namespace tessavon\n";

  // Rewrite only when something changed, so an unchanged asset folder does
  // not rebuild the shell.
  const std::string text = src.str();
  {
    std::ifstream old(argv[2], std::ios::binary);
    std::string previous((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
    if (previous == text) return 0;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << text;
  return out.good() ? 0 : 1;
}
