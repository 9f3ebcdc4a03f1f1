/*
 * Tests the parser that turns USB id text into vendor/product pairs, and the lookup that checks
 * one pair against such a list. The parser cases cover commas and newlines as separators, optional
 * 0x prefixes, upper and lower case, # comments, blank lines and CRLF endings. They also cover
 * malformed entries, which are dropped while their neighbours stay.
 */
#include "usb_ids.h"

#include <gtest/gtest.h>

namespace kelm::usb {
namespace {

struct IdsCase {
  const char* text;
  std::vector<UsbId> want;
};

class ParseUsbIds : public ::testing::TestWithParam<IdsCase> {};

TEST_P(ParseUsbIds, KeepsWellFormedEntriesOnly) {
  EXPECT_EQ(parse_usb_ids(GetParam().text, "test"), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseUsbIds,
    ::testing::Values(
        IdsCase{"", {}},
        IdsCase{"abcd:1234", {{0xabcd, 0x1234}}},
        IdsCase{"abcd:1234,0x1D6B:0x0104", {{0xabcd, 0x1234}, {0x1d6b, 0x0104}}},
        IdsCase{"# cameras\n  abcd:1234   # the lab one\n\n04b4:8613\r\n",
                {{0xabcd, 0x1234}, {0x04b4, 0x8613}}},
        IdsCase{"abcd:1234 # 1111:2222", {{0xabcd, 0x1234}}},
        // Malformed entries are skipped, their neighbours kept.
        IdsCase{"abcd, zzzz:0001, 12345:0001, abcd:, :1234, 0001:0002", {{0x0001, 0x0002}}}));

// Both halves must match together: swapping vendor and product does not count, and an empty list
// names no device.
TEST(UsbIdsFilter, MatchesVendorAndProductTogether) {
  const std::vector<UsbId> ids = {{0xabcd, 0x1234}};
  EXPECT_TRUE(is_named(ids, 0xabcd, 0x1234));
  EXPECT_FALSE(is_named(ids, 0xabcd, 0x1235));
  EXPECT_FALSE(is_named(ids, 0x1234, 0xabcd));
  EXPECT_FALSE(is_named({}, 0xabcd, 0x1234));
}

}  // namespace
}  // namespace kelm::usb
