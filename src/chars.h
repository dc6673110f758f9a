// SPDX-License-Identifier: BSD-2-Clause
// Byte classification. The locale decides for bytes 0 to 127; bytes 0x80 to
// 0xFF belong to no class and are never case-mapped. This is the only place
// that calls the <ctype.h> functions, so no negative or out-of-range value is
// ever passed to them.
#ifndef VEMOX_CHARS_H
#define VEMOX_CHARS_H

#include <ctype.h>
#include <stdint.h>

namespace vemox {

inline bool is_ascii(uint8_t c) noexcept
{
  return c < 0x80;
}
inline bool is_space(uint8_t c) noexcept
{
  return is_ascii(c) && isspace(c);
}
inline bool is_blank(uint8_t c) noexcept
{
  return is_ascii(c) && isblank(c);
}
inline bool is_upper(uint8_t c) noexcept
{
  return is_ascii(c) && isupper(c);
}
inline bool is_lower(uint8_t c) noexcept
{
  return is_ascii(c) && islower(c);
}
inline bool is_cntrl(uint8_t c) noexcept
{
  return is_ascii(c) && iscntrl(c);
}
inline bool is_print(uint8_t c) noexcept
{
  return is_ascii(c) && isprint(c);
}
inline uint8_t to_lower(uint8_t c) noexcept
{
  return is_upper(c) ? uint8_t(tolower(c)) : c;
}
inline uint8_t to_upper(uint8_t c) noexcept
{
  return is_lower(c) ? uint8_t(toupper(c)) : c;
}
// The mapping of a byte known to be in the source class (upper for
// lower_of_upper, lower for upper_of_lower): what to_lower and to_upper give
// it, without testing the class again, so that a loop over such bytes reads
// the locale's table with no branch around the read.
inline uint8_t lower_of_upper(uint8_t c) noexcept
{
  return uint8_t(tolower(c));
}
inline uint8_t upper_of_lower(uint8_t c) noexcept
{
  return uint8_t(toupper(c));
}

} // namespace vemox

#endif
