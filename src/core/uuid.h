// Version-4 UUID texts (36 lower-case characters, 8-4-4-4-12) from the system's random source.
// Safe to call from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace moskel {

// A fresh random UUID text.
std::string new_uuid_v4();

// The UUID text of 16 random bytes, with the version and variant bits set.
std::string uuid_v4_text(std::array<std::uint8_t, 16> bytes);

}  // namespace moskel
