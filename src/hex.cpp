// SPDX-License-Identifier: BSD-2-Clause
// Hexadecimal text: dumps of bytes as digits, and digits back to bytes. The
// vector work is in the kernels (src/kernels.h); the alphabet and its tables
// are in src/hex_table.h.
#include "vemox-string.h"

#include "copy.h"
#include "hex_table.h"
#include "kernels.h"
#include "thread_state.h"

#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <string.h>

// ---------------------------------------------------------------------------
// Dumps

namespace {

// Pieces of the separated dump: sep + pair(d[i]) for the bytes from at.i
// on, while whole pieces fit before `last` and the level in use has a block
// path for the separator; returns where the dump then stands. The pieces
// left over, and the cut, are the caller's. Without a separator the pieces
// are plain pairs, written by the level's hex_encode.
vemox::HexCursor put_pieces(vemox::HexCursor at, const char *last, const uint8_t *d, size_t len,
                            const char *sep, size_t seplen) noexcept
{
  const vemox::HexKernels &k = vemox::kernels().hex;
  if (seplen == 0) {
    const size_t room = size_t(last - at.p) / 2, n = len - at.i < room ? len - at.i : room;
    k.encode(at.p, d + at.i, n);
    return {at.p + 2 * n, at.i + n};
  }
  return k.pieces(at, last, d, len, sep, seplen);
}

// Result area of stream_bin2ascii_sep: the last dump, NUL-terminated, at most
// kDumpAreaSize - 1 characters. One per thread, in thread-local storage
// (taking it never allocates here); threads never share it.
constexpr size_t kDumpAreaSize = 1024;
constinit thread_local char g_dump_area[kDumpAreaSize] = {};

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
  char *const area = vemox::thread_area(g_dump_area);
  char *p = area;
  char *const last = area + kDumpAreaSize - 1; // place of the NUL at the latest
  // Invariant from here on: p <= last; [area, p) is the text so far.
  const vemox::HexCursor at =
      put_pieces({vemox::put_hex_pair(p, d[0]), 1}, last, d, len, sep, seplen);
  p = at.p;
  size_t i = at.i;
  if (seplen <= 8) {
    // Short separators go out as one 8-byte store from a local copy, while
    // a whole block and a pair surely fit; bytes past p are scratch.
    char block[8] = {};
    memcpy(block, sep, seplen); // NOLINT(bugprone-not-null-terminated-result): bytes, not a string
    for (; i < len && last - p >= 16; ++i) {
      memcpy(p, block, 8);
      p = vemox::put_hex_pair(p + seplen, d[i]);
    }
  }
  for (; i < len; ++i) {
    size_t room = size_t(last - p);
    if (room >= seplen + 2) {
      memcpy(p, sep, seplen);
      p = vemox::put_hex_pair(p + seplen, d[i]);
      continue;
    }
    // The piece is cut: as much of the separator as fits, then at most the
    // high digit (room is seplen + 1 at most here).
    const size_t n = room < seplen ? room : seplen;
    memcpy(p, sep, n);
    p += n;
    if (room > n)
      *p++ = vemox::kHexPairs[d[i]][0];
    break;
  }
  *p = '\0';
  return area;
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
  vemox::kernels().hex.encode(out + 2, d, n);
  out[2 + 2 * n] = '\0';
  return int(2 + 2 * n);
}

} // extern "C"


// ---------------------------------------------------------------------------
// Text to bytes

namespace vemox {
namespace {

// All pairs, then the odd last digit if `odd`, at the level in use.
template <unsigned Base>
void convert_pairs(uint8_t *out, const uint8_t *text, size_t pairs, bool odd,
                   unsigned base) noexcept
{
  const HexKernels &k = kernels().hex;
  if (Base == 16)
    k.pairs16(out, text, pairs, 16);
  else
    k.pairs(out, text, pairs, base);
  if (odd)
    out[pairs] = uint8_t(hex_digit_value(text[2 * pairs]));
}

// Shared body of both exported conversions. On a capacity too small for the
// whole result (or a result beyond int) nothing is written: *buflen = 0,
// errno = EINVAL, result 0.
template <unsigned Base>
int ascii2bin(void *out, size_t *buflen, const char *text, unsigned base) noexcept
{
  const size_t str_len = strlen(text);
  const size_t count = str_len / 2 + (str_len & 1); // never wraps
  // count > INT_MAX with a capacity to match needs a text over 4 GiB: never
  // in the tests, and impossible in a 32-bit process.
  if (count > *buflen || count > size_t(INT_MAX)) {
    *buflen = 0;
    errno = EINVAL;
    return 0;
  }
  convert_pairs<Base>(static_cast<uint8_t *>(out), reinterpret_cast<const uint8_t *>(text),
                      str_len / 2, (str_len & 1) != 0, base);
  *buflen = count;
  return int(count);
}

} // namespace
} // namespace vemox

extern "C" {

int stream_ascii2bin(void *out, size_t *buflen, const char *text, unsigned base) noexcept
{
  return vemox::ascii2bin<0>(out, buflen, text, base);
}

int stream_hex_ascii2bin(void *out, size_t *buflen, const char *text) noexcept
{
  return vemox::ascii2bin<16>(out, buflen, text, 16);
}

} // extern "C"
