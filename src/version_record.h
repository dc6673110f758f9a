// SPDX-License-Identifier: BSD-2-Clause
// The build version record's fields as a table, and its integrity check. The
// layout itself is stated once, in the public header (the record type and its
// layout check); the table is derived from that type, never restated.
#ifndef VEMOX_VERSION_RECORD_H
#define VEMOX_VERSION_RECORD_H

#include "vemox-string.h"

#include <stddef.h>

#include <array>

namespace vemox {

struct VersionField {
  const char *name;
  size_t offset, extent;
  bool text; // NUL-terminated inside its extent and NUL-filled to its end
};

#define VEMOX_VERSION_FIELD(member, is_text)                                                       \
  VersionField                                                                                     \
  {                                                                                                \
#member, offsetof(vemox_sw_version, member), sizeof(vemox_sw_version::member), is_text         \
  }

// In the order of the record; together they cover it without a gap.
inline constexpr std::array<VersionField, 15> kVersionFields = {
    VEMOX_VERSION_FIELD(magic, false),     VEMOX_VERSION_FIELD(release_major, false),
    VEMOX_VERSION_FIELD(reserved1, false), VEMOX_VERSION_FIELD(release_minor, false),
    VEMOX_VERSION_FIELD(reserved2, false), VEMOX_VERSION_FIELD(build_stamp, true),
    VEMOX_VERSION_FIELD(build_kind, true), VEMOX_VERSION_FIELD(build_account, true),
    VEMOX_VERSION_FIELD(build_time, true), VEMOX_VERSION_FIELD(what_release, true),
    VEMOX_VERSION_FIELD(banner, true),     VEMOX_VERSION_FIELD(what_host, true),
    VEMOX_VERSION_FIELD(build_host, true), VEMOX_VERSION_FIELD(build_directory, true),
    VEMOX_VERSION_FIELD(component, true),
};

#undef VEMOX_VERSION_FIELD

constexpr bool fields_cover_the_record() noexcept
{
  size_t end = 0;
  for (const VersionField &f : kVersionFields) {
    if (f.offset != end)
      return false;
    end += f.extent;
  }
  return end == sizeof(vemox_sw_version);
}
static_assert(fields_cover_the_record());

inline constexpr char kVersionMagic[] = "@KQZV";
static_assert(sizeof(kVersionMagic) - 1 == sizeof(vemox_sw_version::magic));

// The filled-in record's invariants: the magic, zero reserved bytes, and
// every text field NUL-terminated inside its extent and NUL-filled after.
// Written over the record's members (not its bytes) so the library can check
// its own record at compile time.
constexpr bool well_formed(const vemox_sw_version &r) noexcept
{
  for (size_t i = 0; i < sizeof(r.magic); ++i)
    if (r.magic[i] != kVersionMagic[i])
      return false;
  if (r.reserved1[0] != 0 || r.reserved2[0] != 0 || r.reserved2[1] != 0)
    return false;
  const auto terminated_and_filled = [](const auto &field) {
    size_t len = 0;
    while (len < sizeof(field) && field[len] != '\0')
      ++len;
    if (len == sizeof(field))
      return false;
    for (size_t i = len; i < sizeof(field); ++i)
      if (field[i] != '\0')
        return false;
    return true;
  };
  return terminated_and_filled(r.build_stamp) && terminated_and_filled(r.build_kind) &&
         terminated_and_filled(r.build_account) && terminated_and_filled(r.build_time) &&
         terminated_and_filled(r.what_release) && terminated_and_filled(r.banner) &&
         terminated_and_filled(r.what_host) && terminated_and_filled(r.build_host) &&
         terminated_and_filled(r.build_directory) && terminated_and_filled(r.component);
}

} // namespace vemox

#endif
