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

namespace {

// Where the second pass of string_decode32 ends: the output written so far,
// and the values of the `have` characters of the last, unfinished group.
struct Decoded {
  uint8_t *o;
  uint64_t acc;
  int have;
};

// The second pass over [p, end) into [o, o_end). acc holds the values of the
// `have` characters of the current group (have < 8); each complete group
// gives five bytes. With a clean-run decoder (kClean), at a group boundary
// it takes the clean run that follows, up to the first group with a skipped
// byte. The vector it stopped at shows where all its skipped bytes lie: the
// characters up to the last of them are taken by that mask, without a test
// per byte. A try that gave fewer than two groups makes the next one wait,
// twice as long after each such try (up to kMaxWait bytes): on text with a
// separator every few bytes, trying at every group would cost more than the
// clean runs give. The byte loop below takes the rest, as at the scalar
// level.
// Invariant: o + (bytes still to come) == o_end.
constexpr size_t kMaxWait = 512;

template <bool kClean>
Decoded decode_groups(const vemox::Base32Kernels &k, const uint8_t *p, const uint8_t *end,
                      uint8_t *o, uint8_t *const o_end) noexcept
{
  const size_t width = size_t(k.decode_width);
  uint64_t acc = 0;
  int have = 0;
  const uint8_t *next_try = p; // no clean run is tried before it
  size_t wait = 0;
  while (p != end) {
    // Here have == 0, or the mask below left a group unfinished.
    if (have == 0) {
      if (kClean && p >= next_try && size_t(end - p) >= width) {
        // Through copies: p and o, whose addresses would otherwise escape to
        // the call, stay in registers in the loops here.
        const uint8_t *q = p;
        uint8_t *w = o;
        const vemox::Base32Stop stop = k.decode_clean(q, end, w, o_end);
        const size_t groups = size_t(q - p) / 8;
        p = q;
        o = w;
        if (stop.at != nullptr) {
          // The characters of [p, past the last skipped byte of the vector).
          const size_t last = size_t(63 - __builtin_clzll(stop.others));
          const size_t from = size_t(p - stop.at), n = last + 1 - from;
          uint64_t chars = ~stop.others >> from;
          if (n < 64)
            chars &= (uint64_t(1) << n) - 1;
          for (; chars != 0; chars &= chars - 1) {
            acc = acc << 5 | kBase32DecodeTable[p[__builtin_ctzll(chars)]].value;
            if (++have == 8) {
              base32_store_bytes(o, acc, 40, 5);
              o += 5;
              acc = 0;
              have = 0;
            }
          }
          p += n;
          wait = groups >= 2 ? 0 : wait == 0 ? width : wait < kMaxWait ? 2 * wait : kMaxWait;
          next_try = size_t(end - p) > wait ? p + wait : end;
          continue;
        }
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
    // Byte by byte to the end of the group.
    do {
      const Base32Entry &e = kBase32DecodeTable[*p++];
      if (e.valid == 0)
        continue;
      acc = acc << 5 | e.value;
      if (++have == 8) {
        base32_store_bytes(o, acc, 40, 5);
        o += 5;
        acc = 0;
        have = 0;
        break;
      }
    } while (p != end);
  }
  return {o, acc, have};
}

} // namespace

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
  // Second pass; the level's clean-run decoder, if it has one, is the only
  // difference, so the scalar loop has none of its bookkeeping.
  auto *o = static_cast<uint8_t *>(out);
  const Decoded r = k.decode_clean != nullptr ? decode_groups<true>(k, t, end, o, o + n)
                                              : decode_groups<false>(k, t, end, o, o + n);
  // The last 0, 2, 4, 5 or 7 characters give `tail` bytes; the 0 to 4 bits
  // below them are dropped unexamined.
  // have == c % 8, as both passes count the same characters, so the bits
  // held cover the `tail` bytes.
  assert(tail <= 5 * r.have / 8);
  base32_store_bytes(r.o, r.acc, 5 * r.have, tail);
  return int(n);
}

} // extern "C"
