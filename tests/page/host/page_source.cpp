/*
 * Translates the shell's answer for a request target into httplib's response, moving the body
 * rather than copying it.
 */
#include "page_source.h"

#include "config/embedded_page.h"
#include "shell/page_server.h"

namespace moskel::testing {

void serve_page(const httplib::Request& request, const std::string& origin,
                httplib::Response& response) {
  // Built once, by the first request; others arriving meanwhile wait for it.
  static const shell::PageBundle bundle(bundles::embedded_page);
  shell::Response served = shell::serve_page_asset(bundle, request.target, origin);
  response.status = served.status;
  std::string type = "application/octet-stream";
  for (auto& [name, value] : served.headers) {
    // Held back because set_content below sets this header itself, from its type argument.
    if (name == "Content-Type") {
      type = value;
    } else {
      response.set_header(name.c_str(), value.c_str());
    }
  }
  response.set_content(std::move(served.body), type.c_str());
}

}  // namespace moskel::testing
