/*
 * Maps a file name to the MIME type an upload is sent with by looking its extension up in a fixed,
 * sorted table. mime_type_for_path drives the flow. file_extension takes the text after the last
 * dot of the last path component. mime_type_for_extension lowercases that text and binary-searches
 * kMimeTable. Anything that misses either step becomes application/octet-stream. The table is
 * constexpr and checked at compile time for order and uniqueness, so lookups share no mutable
 * state and can be called in any order.
 */
#include "base/mime_types.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace tessavon {

namespace {

// One table row; the extension is the search key and must be written in lower case, because the
// lookup lowercases its input and then compares bytes exactly, so a row written "JPG" could never
// match.
struct MimeRow {
  std::string_view extension;  // lower case
  // The type handed back to callers; both views point at string literals, so a returned type stays
  // valid for the whole run of the program.
  std::string_view type;
};

// Common extensions and the one type each is sent as. Sorted by extension
// (byte order) for the binary search below; a static_assert keeps it so.
constexpr MimeRow kMimeTable[] = {
    {"3g2", "video/3gpp2"},
    {"3gp", "video/3gpp"},
    {"7z", "application/x-7z-compressed"},
    {"aac", "audio/aac"},
    {"abw", "application/x-abiword"},
    {"accdb", "application/msaccess"},
    {"ai", "application/postscript"},
    {"aif", "audio/x-aiff"},
    {"aifc", "audio/x-aiff"},
    {"aiff", "audio/x-aiff"},
    {"amr", "audio/amr"},
    {"apk", "application/vnd.android.package-archive"},
    {"arc", "application/x-freearc"},
    {"arw", "image/x-sony-arw"},
    {"asc", "application/pgp-signature"},
    {"asf", "video/x-ms-asf"},
    {"asm", "text/x-asm"},
    {"atom", "application/atom+xml"},
    {"au", "audio/basic"},
    {"avi", "video/x-msvideo"},
    {"avif", "image/avif"},
    {"azw", "application/vnd.amazon.ebook"},
    {"bat", "application/x-msdownload"},
    {"bin", "application/octet-stream"},
    {"bmp", "image/bmp"},
    {"bz", "application/x-bzip"},
    {"bz2", "application/x-bzip2"},
    {"c", "text/x-c"},
    {"cab", "application/vnd.ms-cab-compressed"},
    {"caf", "audio/x-caf"},
    {"cc", "text/x-c"},
    {"cer", "application/pkix-cert"},
    {"cfg", "text/plain"},
    {"cjs", "application/node"},
    {"class", "application/java-vm"},
    {"conf", "text/plain"},
    {"cpp", "text/x-c"},
    {"cr2", "image/x-canon-cr2"},
    {"crt", "application/x-x509-ca-cert"},
    {"cs", "text/x-csharp"},
    {"csh", "application/x-csh"},
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"cxx", "text/x-c"},
    {"dart", "application/vnd.dart"},
    {"deb", "application/vnd.debian.binary-package"},
    {"der", "application/x-x509-ca-cert"},
    {"diff", "text/x-diff"},
    {"djvu", "image/vnd.djvu"},
    {"dll", "application/x-msdownload"},
    {"dmg", "application/x-apple-diskimage"},
    {"dng", "image/x-adobe-dng"},
    {"doc", "application/msword"},
    {"docm", "application/vnd.ms-word.document.macroenabled.12"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"dot", "application/msword"},
    {"dotx", "application/vnd.openxmlformats-officedocument.wordprocessingml.template"},
    {"dtd", "application/xml-dtd"},
    {"dwg", "image/vnd.dwg"},
    {"dxf", "image/vnd.dxf"},
    {"eml", "message/rfc822"},
    {"eot", "application/vnd.ms-fontobject"},
    {"eps", "application/postscript"},
    {"epub", "application/epub+zip"},
    {"exe", "application/octet-stream"},
    {"f4v", "video/x-f4v"},
    {"flac", "audio/flac"},
    {"flv", "video/x-flv"},
    {"gif", "image/gif"},
    {"go", "text/x-go"},
    {"gpx", "application/gpx+xml"},
    {"gz", "application/gzip"},
    {"h", "text/x-c"},
    {"heic", "image/heic"},
    {"heif", "image/heif"},
    {"hpp", "text/x-c"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/x-icon"},
    {"ics", "text/calendar"},
    {"img", "application/octet-stream"},
    {"ini", "text/plain"},
    {"ipynb", "application/x-ipynb+json"},
    {"iso", "application/octet-stream"},
    {"jar", "application/java-archive"},
    {"java", "text/x-java-source"},
    {"jp2", "image/jp2"},
    {"jpe", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"jxl", "image/jxl"},
    {"kml", "application/vnd.google-earth.kml+xml"},
    {"kmz", "application/vnd.google-earth.kmz"},
    {"latex", "application/x-latex"},
    {"log", "text/plain"},
    {"lua", "text/x-lua"},
    {"lz", "application/x-lzip"},
    {"lzma", "application/x-lzma"},
    {"m2ts", "video/mp2t"},
    {"m3u", "audio/x-mpegurl"},
    {"m3u8", "application/vnd.apple.mpegurl"},
    {"m4a", "audio/mp4"},
    {"m4v", "video/x-m4v"},
    {"markdown", "text/markdown"},
    {"md", "text/markdown"},
    {"mdb", "application/x-msaccess"},
    {"mid", "audio/midi"},
    {"midi", "audio/midi"},
    {"mjs", "text/javascript"},
    {"mka", "audio/x-matroska"},
    {"mkv", "video/x-matroska"},
    {"mobi", "application/x-mobipocket-ebook"},
    {"mov", "video/quicktime"},
    {"mp2", "audio/mpeg"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"mpeg", "video/mpeg"},
    {"mpg", "video/mpeg"},
    {"mpkg", "application/vnd.apple.installer+xml"},
    {"msg", "application/vnd.ms-outlook"},
    {"msi", "application/x-msdownload"},
    {"mts", "video/mp2t"},
    {"nef", "image/x-nikon-nef"},
    {"numbers", "application/vnd.apple.numbers"},
    {"odg", "application/vnd.oasis.opendocument.graphics"},
    {"odp", "application/vnd.oasis.opendocument.presentation"},
    {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {"odt", "application/vnd.oasis.opendocument.text"},
    {"oga", "audio/ogg"},
    {"ogg", "audio/ogg"},
    {"ogv", "video/ogg"},
    {"ogx", "application/ogg"},
    {"one", "application/onenote"},
    {"opus", "audio/opus"},
    {"otf", "font/otf"},
    {"p12", "application/x-pkcs12"},
    {"pages", "application/vnd.apple.pages"},
    {"pdf", "application/pdf"},
    {"pem", "application/x-pem-file"},
    {"pfx", "application/x-pkcs12"},
    {"php", "application/x-httpd-php"},
    {"pl", "text/x-perl"},
    {"png", "image/png"},
    {"pps", "application/vnd.ms-powerpoint"},
    {"ppsx", "application/vnd.openxmlformats-officedocument.presentationml.slideshow"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptm", "application/vnd.ms-powerpoint.presentation.macroenabled.12"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"ps", "application/postscript"},
    {"psd", "image/vnd.adobe.photoshop"},
    {"pub", "application/x-mspublisher"},
    {"py", "text/x-python"},
    {"qt", "video/quicktime"},
    {"rar", "application/vnd.rar"},
    {"rb", "text/x-ruby"},
    {"rpm", "application/x-rpm"},
    {"rs", "text/x-rust"},
    {"rss", "application/rss+xml"},
    {"rtf", "application/rtf"},
    {"sh", "application/x-sh"},
    {"sql", "application/sql"},
    {"sqlite", "application/vnd.sqlite3"},
    {"srt", "application/x-subrip"},
    {"svg", "image/svg+xml"},
    {"svgz", "image/svg+xml"},
    {"swf", "application/x-shockwave-flash"},
    {"tar", "application/x-tar"},
    {"tex", "application/x-tex"},
    {"tga", "image/x-tga"},
    {"tgz", "application/gzip"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"toml", "application/toml"},
    {"torrent", "application/x-bittorrent"},
    {"ts", "video/mp2t"},
    {"tsv", "text/tab-separated-values"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
    {"vcf", "text/vcard"},
    {"vob", "video/mpeg"},
    {"vsd", "application/vnd.visio"},
    {"vtt", "text/vtt"},
    {"wasm", "application/wasm"},
    {"wav", "audio/wav"},
    {"weba", "audio/webm"},
    {"webm", "video/webm"},
    {"webmanifest", "application/manifest+json"},
    {"webp", "image/webp"},
    {"wma", "audio/x-ms-wma"},
    {"wmv", "video/x-ms-wmv"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"wpd", "application/vnd.wordperfect"},
    {"xcf", "image/x-xcf"},
    {"xhtml", "application/xhtml+xml"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsm", "application/vnd.ms-excel.sheet.macroenabled.12"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"xlt", "application/vnd.ms-excel"},
    {"xltx", "application/vnd.openxmlformats-officedocument.spreadsheetml.template"},
    {"xml", "application/xml"},
    {"xps", "application/vnd.ms-xpsdocument"},
    {"xsl", "application/xml"},
    {"xslt", "application/xslt+xml"},
    {"xz", "application/x-xz"},
    {"yaml", "application/yaml"},
    {"yml", "application/yaml"},
    {"zip", "application/zip"},
    {"zst", "application/zstd"},
};

// If a row is added out of byte order the build fails instead of lower_bound quietly missing rows;
// for example "cc" must follow "cab" and "caf", since after the equal 'c' the 'c' of "cc" sorts
// above the 'a'.
static_assert(std::ranges::is_sorted(kMimeTable, {}, &MimeRow::extension));
// In a sorted table any repeated extension would sit next to its twin, so finding no equal
// neighbours proves each extension names exactly one type.
static_assert(std::ranges::adjacent_find(kMimeTable, {}, &MimeRow::extension) ==
              std::ranges::end(kMimeTable));

}  // namespace

// Lowering the input lets "JPG", "Jpg" and "jpg" all reach the same lower-case row.
std::optional<std::string_view> mime_type_for_extension(std::string_view extension) {
  // An owned copy is needed because the table keys are lower case and string_view comparison is
  // byte-exact.
  const std::string lower = ascii_lowercase(extension);
  // lower_bound projects each row onto its extension and returns the first row not less than the
  // key; "jpg" lands on the "jpg" row after "jpe" and "jpeg", while the unknown "jpx" lands on
  // "js".
  auto it = std::ranges::lower_bound(kMimeTable, std::string_view(lower), {}, &MimeRow::extension);
  // lower_bound only gives a position, so equality must be checked: "jpx" stops at "js" and gets
  // nullopt, and an empty extension stops at the first row, "3g2", and also gets nullopt.
  if (it == std::ranges::end(kMimeTable) || it->extension != lower) return std::nullopt;
  // The view points into the static table, not into `lower`, so it outlives this call's local
  // string.
  return it->type;
}

// Works on the native string and treats '/' as the only separator.
std::optional<std::string> file_extension(const std::filesystem::path& path) {
  // The view borrows from `path`; the result is copied into its own string before it is returned.
  std::string_view p = path.native();
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  // The last component begins after the last '/'. Trailing slashes were stripped above, but a lone
  // "/" is kept. So "dir/a.txt/" gives "a.txt", and "/" gives an empty name.
  std::string_view name = p.substr(p.rfind('/') == std::string_view::npos ? 0 : p.rfind('/') + 1);
  // An empty name, from a bare "/" or an empty path, and ".." have no extension; "." needs no case
  // here, because its only dot is at index 0 and the next check refuses it.
  if (name.empty() || name == "..") return std::nullopt;
  // rfind takes the last dot, so "archive.tar.gz" yields "gz", not "tar.gz".
  const std::size_t dot = name.rfind('.');
  // No dot, or only a leading one (".profile"): no extension.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  // For "notes." the dot is the last character, so this substring is empty.
  std::string_view ext = name.substr(dot + 1);
  // Empty extensions and invalid UTF-8 are refused, so a returned extension is always text; case
  // is kept as written and is only lowered by the lookup.
  if (ext.empty() || !utf8::is_valid(ext)) return std::nullopt;
  // Copied into an owned string because `ext` views into the caller's path.
  return std::string(ext);
}

// Never fails: every miss falls back to kOctetStream.
std::string_view mime_type_for_path(const std::filesystem::path& path) {
  // Two steps can miss: there may be no usable extension ("Makefile", ".bashrc"), or the table may
  // lack the extension ("xyz"); both fall through to the default.
  if (auto ext = file_extension(path)) {
    // `*type` views a static literal, so returning it does not depend on `ext`, which is destroyed
    // when this block ends.
    if (auto type = mime_type_for_extension(*ext)) return *type;
  }
  // A view of the header's constant, valid whatever `path` was.
  return kOctetStream;
}

}  // namespace tessavon
