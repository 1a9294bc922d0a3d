#include "page_files.h"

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

std::string script_hash_of(std::string_view content) {
  std::string lf;
  lf.reserve(content.size());
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') continue;
    lf.push_back(content[i]);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  EVP_Digest(lf.data(), lf.size(), digest, &digest_size, EVP_sha256(), nullptr);
  std::string base64(4 * ((digest_size + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest,
                                static_cast<int>(digest_size));
  base64.resize(static_cast<std::size_t>(written));
  return "'sha256-" + base64 + "'";
}

}  // namespace moskel::tools
