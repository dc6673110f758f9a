// SPDX-License-Identifier: BSD-2-Clause
// The build version records. The filled-in record is composed at compile
// time from the generated build information, so it is constant-initialised
// read-only data: no code runs at load time, and its texts can be read from
// the library file itself.
#include "vemox-string.h"

#include "vemox_build_info.h"
#include "version_record.h"

#include <cstddef>
#include <limits>

namespace {

using Record = vemox_sw_version;

namespace info = vemox::build_info;
static_assert(info::release_major <= std::numeric_limits<unsigned char>::max());
static_assert(info::release_minor <= std::numeric_limits<unsigned char>::max());
static_assert(info::year <= 9999 && info::month >= 1 && info::month <= 12 && info::day >= 1 &&
              info::day <= 31 && info::hour <= 23 && info::minute <= 59 && info::second <= 60);

constexpr char kComponentName[] = "LIBVEMOX-STRING";

// Fills one text field of N bytes from the start. Text beyond N - 1 bytes is
// dropped, so the field always ends in a NUL inside its extent (the record
// is zero-filled before).
template <std::size_t N>
class FieldWriter {
public:
  constexpr explicit FieldWriter(char (&field)[N]) : field_(field) {}

  constexpr FieldWriter &text(const char *s)
  {
    for (; *s != '\0' && len_ + 1 < N; ++s)
      field_[len_++] = *s;
    return *this;
  }

  // Decimal, zero-padded to at least `width` digits.
  constexpr FieldWriter &number(unsigned long long value, int width = 1)
  {
    char digits[std::numeric_limits<unsigned long long>::digits10 + 2] = {};
    int n = 0;
    do {
      digits[n++] = char('0' + value % 10);
      value /= 10;
    } while (value != 0 || n < width);
    char text_form[sizeof(digits) + 1] = {};
    for (int i = 0; i < n; ++i)
      text_form[i] = digits[n - 1 - i];
    return text(static_cast<const char *>(text_form));
  }

private:
  char (&field_)[N];
  std::size_t len_ = 0;
};

// The record of this build. The composite texts are built from the fields
// as stored (after cutting), so they always agree with them.
consteval Record make_record()
{
  Record r{};
  for (std::size_t i = 0; i < sizeof(r.magic); ++i)
    r.magic[i] = vemox::kVersionMagic[i];
  r.release_major[0] = static_cast<unsigned char>(info::release_major);
  r.release_minor[0] = static_cast<unsigned char>(info::release_minor);

  FieldWriter(r.component).text(kComponentName);
  FieldWriter(r.build_kind).text(info::kind);
  FieldWriter(r.build_account).text(info::account);
  FieldWriter(r.build_host).text(info::host);
  FieldWriter(r.build_directory).text(info::directory);
  FieldWriter(r.build_stamp)
      .number(info::year, 4)
      .number(info::month, 2)
      .number(info::day, 2)
      .text(".")
      .number(info::hour, 2)
      .number(info::minute, 2)
      .number(info::second, 2)
      .text("_")
      .text(r.build_account)
      .text(".r")
      .number(info::revision);
  FieldWriter(r.build_time)
      .number(info::year, 4)
      .text("-")
      .number(info::month, 2)
      .text("-")
      .number(info::day, 2)
      .text(" ")
      .number(info::hour, 2)
      .text(":")
      .number(info::minute, 2)
      .text(":")
      .number(info::second, 2)
      .text(" UTC");
  FieldWriter(r.what_release)
      .text("@(#)")
      .text(r.component)
      .text(" release ")
      .text(r.build_stamp)
      .text(" built by ")
      .text(r.build_account)
      .text(" on ")
      .text(r.build_time);
  FieldWriter(r.banner)
      .text(r.component)
      .text(" release ")
      .text(r.build_stamp)
      .text("\nBuilt by ")
      .text(r.build_account)
      .text(" on ")
      .text(r.build_time)
      .text("\n")
      .text(info::rights_notice);
  FieldWriter(r.what_host).text("@(#)").text(r.build_host).text(":").text(r.build_directory);
  return r;
}

// The layout is the public header's (its layout check); the record built
// for it must pass the integrity check.
static_assert(vemox::well_formed(make_record()));

} // namespace

extern "C" {

constinit const vemox_sw_version vemox_57bcb973_libvemox_string_sw_version = make_record();

constinit vemox_sw_version sw_version = {};

} // extern "C"
