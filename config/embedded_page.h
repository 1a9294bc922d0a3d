// The program's own page: every file of res/, compressed into the program by the build.
#pragma once

#include "shell/page_bundle.h"

namespace moskel::bundles {

extern const shell::BundleData embedded_page;

}  // namespace moskel::bundles
