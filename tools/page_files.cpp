/*
 * Checks the stored form of page text, computes Base64 digests of file contents and picks script
 * references out of HTML with a single forward scan. The functions share no state and can be
 * called in any order. Both public digest functions go through base64_digest and differ in what
 * they feed it: one drops the CR of each CR LF first, the other passes the bytes unchanged.
 */
#include "page_files.h"

#include <cctype>

#include <openssl/evp.h>

#include "core/utf8.h"

namespace moskel::tools {

std::optional<std::string> page_text_problem(std::string_view content) {
  if (content.starts_with("\xEF\xBB\xBF")) return "starts with a byte-order mark";
  if (!is_valid_utf8(content)) return "is not valid UTF-8";
  std::size_t line = 1;
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\r') {
      if (i + 1 >= content.size() || content[i + 1] != '\n') {
        return "line " + std::to_string(line) + ": CR without LF";
      }
      // Steps over the LF of this pair, which the next round would otherwise report as a lone LF.
      ++i;
      ++line;
    } else if (content[i] == '\n') {
      return "line " + std::to_string(line) + ": line ends with LF alone, expected CR LF";
    }
  }
  if (!content.empty() && !content.ends_with("\r\n")) {
    return "line " + std::to_string(line) + ": last line does not end with CR LF";
  }
  return std::nullopt;
}

namespace {

std::string base64_digest(std::string_view content, const EVP_MD* algorithm) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  EVP_Digest(content.data(), content.size(), digest, &digest_size, algorithm, nullptr);
  // A 32-byte SHA-256 digest needs 4 * 11 = 44 characters; the extra byte holds the NUL that
  // EVP_EncodeBlock appends, and the resize below drops it.
  std::string base64(4 * ((digest_size + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest,
                                static_cast<int>(digest_size));
  base64.resize(static_cast<std::size_t>(written));
  return base64;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Only `text` is lowered, so `prefix` must be given in lower case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string script_hash_of(std::string_view content) {
  std::string lf;
  lf.reserve(content.size());
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') continue;
    lf.push_back(content[i]);
  }
  return "'sha256-" + base64_digest(lf, EVP_sha256()) + "'";
}

std::string integrity_of(std::string_view content) {
  return "sha384-" + base64_digest(content, EVP_sha384());
}

std::vector<ScriptReference> script_references(std::string_view html) {
  std::vector<ScriptReference> found;
  std::size_t at = 0;
  while ((at = html.find('<', at)) != std::string_view::npos) {
    ++at;
    // The character after the name must be a blank or '>', so "<scripts>" is passed over, and so
    // is "</script>", whose '/' fails the prefix test.
    if (!starts_with_ignoring_case(html.substr(at), "script") || at + 6 >= html.size() ||
        !(is_blank(html[at + 6]) || html[at + 6] == '>')) {
      continue;
    }
    at += 6;
    ScriptReference reference;
    bool has_src = false;
    // Attributes up to the end of the start tag.
    while (at < html.size() && html[at] != '>') {
      if (is_blank(html[at]) || html[at] == '/') {
        ++at;
        continue;
      }
      // Each round from here consumes at least one character, be it part of a name or the '=', so
      // the loop ends on malformed tags too.
      std::string name;
      while (at < html.size() && !is_blank(html[at]) && html[at] != '=' && html[at] != '>') {
        name += lower(html[at++]);
      }
      while (at < html.size() && is_blank(html[at])) ++at;
      std::string value;
      if (at < html.size() && html[at] == '=') {
        ++at;
        while (at < html.size() && is_blank(html[at])) ++at;
        if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
          const char quote = html[at++];
          std::size_t end = html.find(quote, at);
          // An unclosed quote takes the rest of the document as its value.
          if (end == std::string_view::npos) end = html.size();
          value = html.substr(at, end - at);
          at = end == html.size() ? end : end + 1;
        } else {
          while (at < html.size() && !is_blank(html[at]) && html[at] != '>') value += html[at++];
        }
      }
      if (name == "src") {
        reference.src = value;
        has_src = true;
      } else if (name == "integrity") {
        reference.integrity = value;
      }
    }
    if (has_src) found.push_back(std::move(reference));
  }
  return found;
}

}  // namespace moskel::tools
