/*
 * Fills 16 bytes from the kernel's random source and writes them as hyphenated hex, after
 * overwriting the six bits that mark version and variant.
 */
#include "core/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace moskel {

std::string uuid_v4_text(std::array<std::uint8_t, 16> bytes) {
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  // Only the top two bits change, to 10, so the digit after the third hyphen is 8, 9, a or b.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  static const char* hex = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += hex[bytes[i] >> 4];
    text += hex[bytes[i] & 0x0F];
  }
  return text;
}

std::string new_uuid_v4() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Without a random source no identity can be made; this is a broken system, not input.
      throw std::runtime_error("the system random source failed");
    }
    // getrandom may return fewer bytes than asked, so the next round continues from here.
    filled += static_cast<std::size_t>(n);
  }
  return uuid_v4_text(bytes);
}

}  // namespace moskel
