// The identity of this running copy: a fresh device id and the device name from the host name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace moskel {

// The device name for a host name as the system reported it: cut at the first NUL, ill-formed
// UTF-8 replaced by U+FFFD, and a fresh UUID text when nothing is left.
std::string device_name_from_host_name(std::string_view host_name);

// The computer's host name made into the device name; an error when the system cannot say.
Result<std::string> local_device_name();

}  // namespace moskel
