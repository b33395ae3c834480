/*
 * Guesses a MIME type from a file name alone, by binary search in a fixed table of lower-case
 * extensions. Neither the file's content nor anything Dropbox reports is consulted, and an
 * extension outside the table gives none.
 */
#include "cloud/dropbox/mime.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "support/utf8.hpp"

namespace quillmoor::cloud::dropbox_api {

namespace {

// Sorted by extension for the binary search below.
constexpr std::array<std::pair<std::string_view, std::string_view>, 78> TABLE{{
    {"7z", "application/x-7z-compressed"},
    {"aac", "audio/aac"},
    {"ai", "application/postscript"},
    {"avi", "video/x-msvideo"},
    {"bmp", "image/bmp"},
    {"bz2", "application/x-bzip2"},
    {"c", "text/x-c"},
    {"cpp", "text/x-c"},
    {"css", "text/css"},
    {"csv", "text/csv"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"eml", "message/rfc822"},
    {"eps", "application/postscript"},
    {"epub", "application/epub+zip"},
    {"flac", "audio/flac"},
    {"gif", "image/gif"},
    {"gz", "application/gzip"},
    {"h", "text/x-c"},
    {"heic", "image/heic"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/x-icon"},
    {"ics", "text/calendar"},
    {"java", "text/x-java-source"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "application/javascript"},
    {"json", "application/json"},
    {"key", "application/vnd.apple.keynote"},
    {"m4a", "audio/mp4"},
    {"m4v", "video/x-m4v"},
    {"md", "text/markdown"},
    {"mid", "audio/midi"},
    {"mkv", "video/x-matroska"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"mpeg", "video/mpeg"},
    {"mpg", "video/mpeg"},
    {"numbers", "application/vnd.apple.numbers"},
    {"odp", "application/vnd.oasis.opendocument.presentation"},
    {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {"odt", "application/vnd.oasis.opendocument.text"},
    {"ogg", "audio/ogg"},
    {"otf", "font/otf"},
    {"pages", "application/vnd.apple.pages"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"ps", "application/postscript"},
    {"psd", "image/vnd.adobe.photoshop"},
    {"py", "text/x-python"},
    {"rar", "application/vnd.rar"},
    {"rtf", "application/rtf"},
    {"sh", "application/x-sh"},
    {"svg", "image/svg+xml"},
    {"swift", "text/x-swift"},
    {"tar", "application/x-tar"},
    {"tgz", "application/gzip"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"ts", "video/mp2t"},
    {"tsv", "text/tab-separated-values"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
    {"wav", "audio/wav"},
    {"webm", "video/webm"},
    {"webp", "image/webp"},
    {"wma", "audio/x-ms-wma"},
    {"wmv", "video/x-ms-wmv"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"xml", "application/xml"},
    {"zip", "application/zip"},
}};

} // namespace

std::optional<std::string> guess_mime_type(std::string_view name) {
    // Only the last full stop counts, so "archive.tar.gz" is looked up as "gz". A name without one
    // is looked up whole: a file called just "pdf" gets application/pdf.
    auto dot = name.rfind('.');
    // The table holds lower-case keys only, so the extension is lowered first: "Photo.JPG" is
    // looked up as "jpg".
    std::string key = support::utf8::to_lower_utf8(dot == std::string_view::npos ? name : name.substr(dot + 1));
    // Finds the first entry not less than the key, which is right only while the table is in byte
    // order: digits before letters, and a prefix before its extensions, as "doc" before "docx". An
    // entry added out of order can make itself or others impossible to find. The array's stated
    // length must grow with it too.
    auto it = std::lower_bound(TABLE.begin(), TABLE.end(), key,
                               [](const auto& entry, const std::string& k) { return entry.first < k; });
    // lower_bound also stops at a mere neighbour, so equality is tested. For "xyz" it stops at
    // "zip", which differs, and a name ending in a full stop gives an empty key, which stops at
    // "7z". Both give none. The end test must come first, since a key such as "zzz" lies past the
    // last entry.
    if (it == TABLE.end() || it->first != key) return std::nullopt;
    return std::string(it->second);
}

} // namespace quillmoor::cloud::dropbox_api
