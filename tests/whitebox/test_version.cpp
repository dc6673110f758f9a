// SPDX-License-Identifier: BSD-2-Clause
// The version record's integrity check: the library's own record passes it,
// and each kind of damage to a copy of it is caught.
#include "version_record.h"

#include <gtest/gtest.h>

#include <string.h>

namespace {

const vemox_sw_version &rec = vemox_57bcb973_libvemox_string_sw_version;

TEST(VersionWellFormed, HoldsForTheLibrarysRecordOnly)
{
  EXPECT_TRUE(vemox::well_formed(rec));
  EXPECT_FALSE(vemox::well_formed(sw_version)) << "the zero record has no magic";
}

TEST(VersionWellFormed, FailsOnACorruptedRecord)
{
  for (size_t i = 0; i < sizeof rec.magic; ++i) {
    vemox_sw_version r = rec;
    r.magic[i] ^= 0x20;
    EXPECT_FALSE(vemox::well_formed(r)) << "magic byte " << i;
  }
  for (const vemox::VersionField &f : vemox::kVersionFields) {
    SCOPED_TRACE(f.name);
    vemox_sw_version r = rec;
    unsigned char *field = reinterpret_cast<unsigned char *>(&r) + f.offset;
    if (f.text) {
      // No NUL inside the extent.
      memset(field, 'x', f.extent);
      EXPECT_FALSE(vemox::well_formed(r));
      // A byte after the terminating NUL that is not NUL.
      r = rec;
      const size_t len = strnlen(reinterpret_cast<const char *>(field), f.extent);
      ASSERT_LT(len + 1, f.extent);
      field[f.extent - 1] = 'x';
      EXPECT_FALSE(vemox::well_formed(r));
      // A shorter text, NUL-filled, is still well formed.
      r = rec;
      if (len > 0) {
        field[len - 1] = '\0';
        EXPECT_TRUE(vemox::well_formed(r));
      }
    } else if (strncmp(f.name, "reserved", 8) == 0) {
      field[f.extent - 1] = 1;
      EXPECT_FALSE(vemox::well_formed(r));
    } else if (strcmp(f.name, "magic") != 0) {
      field[0] = 0xff; // the release numbers may hold any value
      EXPECT_TRUE(vemox::well_formed(r));
    }
  }
}

} // namespace
