// Data encodings: hexadecimal dumps, Base32, and RFC 1035 domain names.
#include "vemox-string.h"

#include "copy.h"

#include <array>
#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <string.h>

// ---------------------------------------------------------------------------
// Hexadecimal dumps

namespace {

// Two lower-case digits for each byte value, high digit first.
constexpr std::array<std::array<char, 2>, 256> hex_pairs = [] {
  constexpr char digits[] = "0123456789abcdef";
  std::array<std::array<char, 2>, 256> t{};
  for (int b = 0; b < 256; ++b)
    t[b] = {digits[b >> 4], digits[b & 15]};
  return t;
}();
static_assert(hex_pairs[0x00][0] == '0' && hex_pairs[0x00][1] == '0');
static_assert(hex_pairs[0xab][0] == 'a' && hex_pairs[0xab][1] == 'b');
static_assert(hex_pairs[0x7f][0] == '7' && hex_pairs[0xff][1] == 'f');

inline char *put_hex_pair(char *p, uint8_t b) noexcept
{
  memcpy(p, hex_pairs[b].data(), 2);
  return p + 2;
}

// Result area of stream_bin2ascii_sep: the last dump, NUL-terminated, at most
// dump_area_size - 1 characters.
constexpr size_t dump_area_size = 1024;
char dump_area[dump_area_size];

} // namespace

extern "C" {

// The dump is the text  pair(d[0]) sep pair(d[1]) sep ... pair(d[len-1])
// cut to its first 1023 characters; the cut may fall inside a separator or
// between the two digits of a byte.
const char *stream_bin2ascii_sep(const void *data, size_t len, const char *sep) noexcept
{
  if (data == nullptr || len == 0)
    return "NULL";
  const auto *d = static_cast<const uint8_t *>(data);
  if (sep == nullptr)
    sep = "";
  const size_t seplen = strlen(sep);
  char *p = dump_area;
  char *const last = dump_area + dump_area_size - 1; // place of the NUL at the latest
  // Invariant from here on: p <= last; [dump_area, p) is the text so far.
  p = put_hex_pair(p, d[0]);
  size_t i = 1;
  if (seplen <= 8) {
    // Short separators go out as one 8-byte store from a local copy, while
    // a whole block and a pair surely fit; bytes past p are scratch.
    char block[8] = {};
    memcpy(block, sep, seplen);
    for (; i < len && last - p >= 16; ++i) {
      memcpy(p, block, 8);
      p = put_hex_pair(p + seplen, d[i]);
    }
  }
  for (; i < len; ++i) {
    size_t room = size_t(last - p);
    if (room >= seplen + 2) {
      memcpy(p, sep, seplen);
      p = put_hex_pair(p + seplen, d[i]);
      continue;
    }
    // The piece is cut: as much of the separator as fits, then at most the
    // high digit (room is seplen + 1 at most here).
    const size_t n = room < seplen ? room : seplen;
    memcpy(p, sep, n);
    p += n;
    if (room > n)
      *p++ = hex_pairs[d[i]][0];
    break;
  }
  *p = '\0';
  return dump_area;
}

int strhexdump(char *out, size_t size, const char *data) noexcept
{
  // The result is an int: a larger buffer is used as if it had INT_MAX bytes.
  if (size > size_t(INT_MAX))
    size = size_t(INT_MAX);
  vemox::strlcpy(out, "0x", size);
  if (size <= 2)
    return int(size);
  // Room left after the prefix is size - 2 with the NUL; a byte is written
  // while at least 3 remain, so (room - 1) / 2 bytes fit.
  const size_t fit = (size - 3) / 2;
  const size_t n = strnlen(data, fit);
  const auto *d = reinterpret_cast<const uint8_t *>(data);
  char *p = out + 2;
  for (size_t i = 0; i < n; ++i)
    p = put_hex_pair(p, d[i]);
  *p = '\0';
  return int(2 + 2 * n);
}

} // extern "C"


// ---------------------------------------------------------------------------
// Base32


// ---------------------------------------------------------------------------
// RFC 1035 domain names
