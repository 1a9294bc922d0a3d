// The application icon, drawn at any square size: the default window icon (16 pixels) and the
// PNG files of the icon theme come from here. Any thread.
#pragma once

#include "config/app_configuration.h"

namespace moskel::config {

// Fully opaque: a blue tile holding three word blocks.
IconImage app_icon(int size);

}  // namespace moskel::config
