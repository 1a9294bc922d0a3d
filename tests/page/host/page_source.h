// Where the test host takes the page from.
#pragma once

#include <httplib.h>

#include <string>

namespace moskel::testing {

void serve_page(const std::string& path, httplib::Response& response);

}  // namespace moskel::testing
