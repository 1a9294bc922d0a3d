/*
 * Checks the text form of UUIDs, and the device name made from a host name, which becomes a fresh
 * UUID when the host name is empty.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "core/utf8.h"
#include "core/uuid.h"
#include "main/device_identity.h"

namespace moskel {
namespace {

const std::regex kUuidV4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

TEST(Uuid, IsVersion4TextAndFresh) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    std::string id = new_uuid_v4();
    EXPECT_TRUE(std::regex_match(id, kUuidV4)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 64u);
  // With all bits set, the forced ones show: the version digit f becomes 4, and the ninth byte ff
  // becomes bf.
  std::array<std::uint8_t, 16> ones;
  ones.fill(0xFF);
  EXPECT_EQ(uuid_v4_text(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
}

TEST(DeviceName, ComesFromTheHostNameRepairedOrElseAFreshUuid) {
  EXPECT_EQ(device_name_from_host_name("studio"), "studio");
  // The length 9 carries the NUL into the view; the name ends there.
  EXPECT_EQ(device_name_from_host_name(std::string_view("desk\0junk", 9)), "desk");
  EXPECT_EQ(device_name_from_host_name("pc-\xFF\xC3"), "pc-\xEF\xBF\xBD\xEF\xBF\xBD");
  std::string empty = device_name_from_host_name("");
  EXPECT_TRUE(std::regex_match(empty, kUuidV4));
  EXPECT_NE(empty, device_name_from_host_name(""));
  auto local = local_device_name();
  ASSERT_TRUE(local);
  EXPECT_TRUE(is_valid_utf8(*local));
}

}  // namespace
}  // namespace moskel
