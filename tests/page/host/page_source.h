// The test host serves the real compiled page bundle, by the same rules as the desktop shell.
#pragma once

#include <httplib.h>

#include <string>

namespace moskel::testing {

void serve_page(const httplib::Request& request, const std::string& origin,
                httplib::Response& response);

}  // namespace moskel::testing
