// SPDX-License-Identifier: BSD-2-Clause
// Base32. Both directions run the kernels of the level in use
// (src/kernels.h), which only ever handle whole groups (five bytes, eight
// characters); the code here does the rest, so every level gives the same
// bytes, results and errno. The alphabet and its tables are in
// src/base32_table.h.
#include "vemox-string.h"

#include "base32_table.h"
#include "kernels.h"

#include <assert.h>
#include <errno.h>
#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

using vemox::base32_decode_quad;
using vemox::base32_encode_block;
using vemox::base32_load_block;
using vemox::base32_store_block_wide;
using vemox::base32_store_bytes;
using vemox::Base32Entry;
using vemox::kBase32DecodeTable;
using vemox::kBase32TailBytes;
using vemox::kBase32TailChars;

extern "C" {

int string_encode32(const void *data, size_t len, char *out, size_t size) noexcept
{
  if (data == nullptr || len == 0 || out == nullptr || size == 0) {
    errno = EINVAL;
    return 0;
  }
  // n = 8 * len / 5 rounded up, formed only once it is known to fit an int.
  const size_t blocks = len / 5;
  const size_t rest = len % 5;
  if (blocks > (size_t(INT_MAX) - kBase32TailChars[rest]) / 8) {
    errno = EINVAL;
    return 0;
  }
  const size_t n = blocks * 8 + kBase32TailChars[rest];
  if (size < n) {
    errno = EINVAL;
    return 0;
  }
  const auto *d = static_cast<const uint8_t *>(data);
  vemox::kernels().base32.encode(d, len, out);
  if (rest != 0) {
    // The last bytes, filled with zero bits to a block; only the characters
    // they reach are kept.
    uint8_t last[5] = {};
    memcpy(last, d + 5 * blocks, rest);
    char chars[8];
    base32_encode_block(chars, base32_load_block(last));
    memcpy(out + 8 * blocks, chars, kBase32TailChars[rest]);
  }
  return int(n);
}

int string_decode32(const void *text, size_t len, void *out, size_t size) noexcept
{
  if (text == nullptr || len == 0 || out == nullptr || size == 0) {
    errno = EINVAL;
    return 0;
  }
  const vemox::Base32Kernels &k = vemox::kernels().base32;
  const auto *t = static_cast<const uint8_t *>(text);
  const uint8_t *const end = t + len;
  // First pass: count the Base32 characters, so the output length is known
  // and checked before anything is written.
  const size_t c = k.count(t, len);
  // A table of small numbers (-1: no text has that length), not characters.
  const int tail = kBase32TailBytes[c % 8]; // NOLINT(bugprone-signed-char-misuse,cert-str34-c)
  if (tail < 0) {
    errno = EINVAL;
    return 0;
  }
  const size_t n = c / 8 * 5 + size_t(tail); // < c <= len: no wrap
  // n > INT_MAX needs more than 3.4e9 characters of text: never in the tests,
  // and impossible in a 32-bit process.
  if (n > size_t(INT_MAX) || size < n) {
    errno = EINVAL;
    return 0;
  }
  // Second pass. acc holds the values of the `have` characters of the
  // current group (have < 8); each complete group gives five bytes. At each
  // group boundary the vector path takes the clean run that follows, up to
  // the first group with a skipped byte; the loop below goes on from there.
  // Invariant: o + (bytes still to come) == o_end == out + n.
  auto *o = static_cast<uint8_t *>(out);
  uint8_t *const o_end = o + n;
  const ptrdiff_t width = k.decode_width;
  uint64_t acc = 0;
  int have = 0;
  const uint8_t *p = t;
  while (p != end) {
    if (have == 0) {
      if (width != 0 && end - p >= width) {
        k.decode_clean(p, end, o, o_end);
        if (p == end)
          break;
      }
      if (end - p >= 8) {
        // Eight Base32 characters in a row make one block.
        int32_t all = 1;
        const uint32_t hi = base32_decode_quad(p, all);
        const uint64_t v = uint64_t(hi) << 20 | base32_decode_quad(p + 4, all);
        if (all != 0) {
          if (o_end - o >= 8)
            base32_store_block_wide(o, v);
          else
            base32_store_bytes(o, v, 40, 5);
          o += 5;
          p += 8;
          continue;
        }
      }
    }
    const Base32Entry &e = kBase32DecodeTable[*p++];
    if (e.valid == 0)
      continue;
    acc = acc << 5 | e.value;
    if (++have == 8) {
      base32_store_bytes(o, acc, 40, 5);
      o += 5;
      acc = 0;
      have = 0;
    }
  }
  // The last 0, 2, 4, 5 or 7 characters give `tail` bytes; the 0 to 4 bits
  // below them are dropped unexamined.
  // have == c % 8, as both passes count the same characters, so the bits
  // held cover the `tail` bytes.
  assert(tail <= 5 * have / 8);
  base32_store_bytes(o, acc, 5 * have, tail);
  return int(n);
}

} // extern "C"
