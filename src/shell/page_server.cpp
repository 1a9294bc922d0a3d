/*
 * Turns a request path into a bundled file with its headers. `page_path_of` cleans the path,
 * `asset_key_of` puts it into the table's form, and `serve_page_asset` tries a fixed series of
 * keys until one can be read. The content type comes from the first bytes of the content, and from
 * the extension of the requested path when these say nothing.
 */
#include "shell/page_server.h"

#include <array>
#include <cctype>
#include <optional>

#include "core/utf8.h"

namespace moskel::shell {

namespace {

// Gives -1 for a character that is no hex digit, which the decoder takes as a sign to leave the
// "%" as it is.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text. A cut-off "%4" or a malformed "%zz" is copied
    // literally instead of failing the request.
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        // For "%2F" this is 2 * 16 + 15 = 47, the character "/". The result is not scanned again,
        // so "%2541" becomes "%41" and stays so.
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // The casts matter: `std::tolower` is undefined for negative values, which a plain `char`
    // above 127 can have.
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

// The type that the first bytes of `content` announce, for formats other than plain text.
std::optional<std::string_view> sniffed_type(std::string_view content) {
  struct Magic {
    std::string_view bytes;
    std::string_view type;
  };
  static constexpr std::array<Magic, 5> binary = {{
      {"\x89PNG\r\n\x1a\n", "image/png"},
      {"\xff\xd8\xff", "image/jpeg"},
      {"GIF87a", "image/gif"},
      {"GIF89a", "image/gif"},
      {"%PDF-", "application/pdf"},
  }};
  for (const Magic& magic : binary) {
    if (content.starts_with(magic.bytes)) return magic.type;
  }
  std::size_t start = content.find_first_not_of(" \t\n\f\r");
  // Empty or blank content announces nothing, so the caller falls back to the extension.
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view text = content.substr(start);
  if (text.starts_with("<?xml")) return "text/xml";
  // The tags by which an HTML document is told from other text: the tag name must be followed
  // by a blank or ">".
  static constexpr std::array<std::string_view, 17> html_tags = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1",  "<DIV",  "<FONT", "<TABLE",
      "<A",             "<STYLE", "<TITLE", "<B",    "<BODY",   "<BR", "<P",    "<!--"};
  for (std::string_view tag : html_tags) {
    // The text must go on after the tag, since the next character decides: "<body>" fails against
    // "<B" because "o" follows, and matches later at "<BODY".
    if (!starts_with_ignoring_case(text, tag) || text.size() <= tag.size()) continue;
    char next = text[tag.size()];
    if (next == ' ' || next == '>') return "text/html";
  }
  return std::nullopt;
}

std::string_view type_of_extension(std::string_view path) {
  struct Row {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr std::array<Row, 13> rows = {{
      {"html", "text/html"},
      {"css", "text/css"},
      {"js", "text/javascript"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"gif", "image/gif"},
      {"ico", "image/vnd.microsoft.icon"},
      {"cur", "image/vnd.microsoft.icon"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},
      {"txt", "text/plain"},
  }};
  std::size_t dot = path.rfind('.');
  // A path without a dot counts as a page, as does an unknown extension below.
  if (dot == std::string_view::npos) return "text/html";
  std::string_view extension = path.substr(dot + 1);
  for (const Row& row : rows) {
    if (row.extension == extension) return row.type;
  }
  return "text/html";
}

}  // namespace

std::string_view request_path_of(std::string_view address, std::string_view origin) {
  if (!address.starts_with(origin)) return {};
  return address.substr(origin.size());
}

std::string page_path_of(std::string_view request_path) {
  // The query is cut before decoding, so an escaped "%3F" stays part of the file name. "/a%20b/?x"
  // goes through "/a%20b/" and "/a%20b" to "a b".
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  // Repair has to follow decoding, because the bytes of one UTF-8 character may arrive as several
  // escapes.
  std::string decoded = replace_invalid_utf8(percent_decode(path));
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

std::string asset_key_of(std::string_view path) {
  std::string key;
  std::size_t start = 0;
  // With `<=` an empty last part is visited too; the loop ends once `end` is the size and `start`
  // passes it. "a//./b\c" yields "/a/b/c".
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      key += '/';
      key += part;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

Response serve_page_asset(const PageBundle& bundle, std::string_view request_path,
                          std::string_view origin) {
  const std::string path = page_path_of(request_path);
  // For "docs" the keys are "/docs", "/docs.html", "/docs/index.html" and at last the entry
  // document, so an unknown path still gets a page.
  const std::array<std::string, 4> keys = {
      asset_key_of(path),
      asset_key_of(path + ".html"),
      asset_key_of(path + "/index.html"),
      "/index.html",
  };
  Response response;
  for (const std::string& key : keys) {
    std::optional<std::string> content = bundle.read_asset(key);
    // A stream that fails to decode looks like an absent key, and the next key is tried.
    if (!content) continue;
    // Only HTML is repaired; other files go out byte for byte.
    if (key.ends_with(".html")) *content = replace_invalid_utf8(*content);
    // The fallback uses the requested path, not the key that was found.
    std::string type(sniffed_type(*content).value_or(type_of_extension(path)));
    // An SVG image is XML too; served as plain XML a browser would not draw it.
    if (type == "text/xml" && type_of_extension(path) == "image/svg+xml") type = "image/svg+xml";
    response.headers = {{"Content-Type", std::move(type)},
                        {"Access-Control-Allow-Origin", std::string(origin)}};
    response.body = std::move(*content);
    return response;
  }
  // Reached only when even "/index.html" could not be read.
  response.status = 500;
  response.headers = {{"Content-Type", "text/plain"},
                      {"Access-Control-Allow-Origin", std::string(origin)}};
  response.body = "asset not found: " + path;
  return response;
}

}  // namespace moskel::shell
