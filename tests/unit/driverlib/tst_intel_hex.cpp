/*
 * Checks that CheckIntelHexText accepts only complete Intel HEX text (well-formed records, valid
 * checksums, some data and an end record) and counts the data bytes.
 */
#include <gtest/gtest.h>

#include "intel_hex.h"

using kx24::emulator::CheckIntelHexText;

TEST(IntelHex, RecordsAndChecksums) {
  struct Case {
    const char* text;
    bool valid;
    size_t bytes;
  };
  // The first record's checksum is the two's complement of 04+00+00+00+01+02+03+04 = 0x0E, which
  // is F2. F3 breaks it, and a length of 05 claims a byte the record lacks.
  const Case cases[] = {
      {":0400000001020304F2\r\n:00000001FF\r\n", true, 4},
      {":020000040000FA\n:0400000001020304F2\n:00000001FF", true, 4},
      {":0400000001020304F3\r\n:00000001FF\r\n", false, 0},  // checksum
      {":0400000001020304F2\r\n", false, 0},                 // truncated: no end record
      {"", false, 0},
      {":00000001FF\r\n", false, 0},                         // no data
      {"0400000001020304F2\r\n:00000001FF\r\n", false, 0},   // no record mark
      {":0500000001020304F2\r\n:00000001FF\r\n", false, 0},  // length
      {":04000000010203G4F2\r\n:00000001FF\r\n", false, 0},  // not hexadecimal
      {":0400000901020304E9\r\n:00000001FF\r\n", false, 0},  // record type 9
  };
  for (const Case& c : cases) {
    const auto image = CheckIntelHexText(c.text);
    EXPECT_EQ(image.valid, c.valid) << c.text << " " << image.problem;
    if (c.valid) {
      EXPECT_EQ(image.dataBytes, c.bytes);
    }
  }
}
