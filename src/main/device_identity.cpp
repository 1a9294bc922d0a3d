/*
 * Makes a device name from the system's host name, keeping the clean-up apart from the system call
 * so that it works on any text.
 */
#include "main/device_identity.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "core/utf8.h"
#include "core/uuid.h"

namespace moskel {

std::string device_name_from_host_name(std::string_view host_name) {
  host_name = host_name.substr(0, host_name.find('\0'));
  std::string name = replace_invalid_utf8(host_name);
  return name.empty() ? new_uuid_v4() : name;
}

Result<std::string> local_device_name() {
  std::vector<char> buffer(HOST_NAME_MAX + 1, '\0');
  // The last byte is held back from the call and stays zero, so the name ends in a NUL even if the
  // system cuts a long one without adding its own.
  if (gethostname(buffer.data(), buffer.size() - 1) != 0) {
    return make_error(std::string("cannot read the host name: ") + std::strerror(errno));
  }
  return device_name_from_host_name(std::string_view(buffer.data(), buffer.size()));
}

}  // namespace moskel
