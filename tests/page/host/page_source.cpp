#include "page_source.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace moskel::testing {

// Until the compiled page bundle is linked in, the page comes straight from res/.
void serve_page(const std::string& path, httplib::Response& response) {
  namespace fs = std::filesystem;
  std::string relative = path == "/" ? "index.html" : path.substr(1);
  if (relative.find("..") != std::string::npos) {
    response.status = 404;
    return;
  }
  fs::path file = fs::path(MOSKEL_SOURCE_DIR) / "res" / relative;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    response.status = 404;
    return;
  }
  std::stringstream content;
  content << in.rdbuf();
  std::string ext = file.extension().string();
  const char* type = ext == ".html" ? "text/html" : ext == ".js" ? "text/javascript"
                     : ext == ".css" ? "text/css" : "application/octet-stream";
  response.set_content(content.str(), type);
}

}  // namespace moskel::testing
