// SPDX-License-Identifier: BSD-2-Clause
// The bulk loops of the escape codecs, written once and instantiated by each
// level's escape kernels (src/*/escape.cpp) with that level's block; the
// source's kinds of bytes, which the loops and src/str_escape.cpp share.
#ifndef VEMOX_ESCAPE_RUN_H
#define VEMOX_ESCAPE_RUN_H

#include <stddef.h>
#include <stdint.h>

namespace vemox::escape {

// What the escaping converters do with a source byte.
enum Kind : uint8_t {
  kCopy,    // copied unchanged
  kSelf,    // written as a backslash and the byte itself
  kControl, // written as a backslash and the byte plus 100 (mod 256)
  kEnd,     // the source's NUL
  kAsk,     // an ASCII byte that is kControl if the locale calls it a control character
};

// ---- vector scans ----------------------------------------------------------
//
// A level's copy kernel for a class Stop (src/kernels.h, EscapeCopy) copies
// to out the prefix of s[0, n) that holds no byte of the class, one block at
// a time, and returns its length: up to the first such byte, or to the end of the last whole block
// (a tail shorter than a block is left to the byte loops, the scalar twin of
// these scans, which is also all that the scalar level does). Each block is
// loaded once, tested and stored; nothing past the prefix is written. All n
// bytes must be readable (they precede the source's NUL) and out must have
// room for them. Stop gives the class at each level: mask() over 16 bytes as
// generic vectors, then over 32 and 64 bytes with intrinsics.

// ---- bulk loops ------------------------------------------------------------
//
// The loops below convert whole blocks at a time and handle the stop bytes
// they meet themselves, so that a source with an escape every few dozen bytes
// does not return to the byte loops for each one. They store a whole block
// before knowing where its first stop byte is; the bytes past it are rewritten
// by the output that follows, which the conditions of each loop guarantee.
// Blk gives a level's block: kSize bytes, bits() with bit i set where byte i
// is a stop byte, and copy(). The loops are written once for every level and
// flattened into one function per level, marked for that level's target, so
// that every call inside is inlined with that level's instructions.

// strescape from s towards end (bytes known to precede the NUL) while two
// whole blocks are known and the room up to last holds three. The stop bytes
// of a block are taken from its mask in turn; the block stored ahead of each
// plain run reads no further than the second known block, and escaping never
// shortens the text, so the output will cover every byte stored ahead.
// Stops early at a byte whose kind the locale must still decide.
template <class Blk>
inline void escape_run(char *&out_ref, const uint8_t *&s_ref, const uint8_t *end, const char *last,
                       const Kind *kinds) noexcept
{
  constexpr size_t kSize = Blk::kSize;
  char *out = out_ref; // locals: stores through out could otherwise alias the references
  const uint8_t *s = s_ref;
  while (size_t(end - s) >= 2 * kSize && size_t(last - out) >= 3 * kSize) {
    const uint8_t *const block_end = s + kSize;
    uint64_t bits = Blk::bits(s); // bit i: s[i] is a stop byte
    Blk::copy(out, s);
    if (bits == 0) {
      out += kSize;
      s += kSize;
      continue;
    }
    // The stop bytes of the block in turn, from its mask: each turn stores
    // a block from s again, which covers the plain run before the next one.
    bool ask = false;
    do {
      const unsigned k = unsigned(__builtin_ctzll(bits));
      out += k;
      s += k;
      const uint8_t c = *s;
      const Kind kind = kinds[c];
      // Not taken today: the one caller decides every ASCII byte before a
      // bulk run. The stop keeps the loop right for tables that do not.
      if (kind == kAsk) {
        ask = true;
        break;
      }
      // Without branches on the kind (it varies from one stop byte to the
      // next): a copied byte writes a second byte too, which the next output
      // byte or the NUL then replaces.
      const bool copied = kind == kCopy;
      out[0] = char(copied ? c : uint8_t('\\'));
      out[1] = char(kind == kControl ? uint8_t(c + 100) : c);
      out += copied ? 1 : 2;
      ++s;
      bits = (bits >> k) >> 1;
      Blk::copy(out, s);
    } while (bits != 0);
    if (ask)
      break;
    out += block_end - s;
    s = block_end;
  }
  out_ref = out;
  s_ref = s;
}

// The unescapers from s towards end (bytes known to precede the NUL) while
// three whole blocks are known and the room up to last holds two; `decode`
// maps the byte after a backslash. The backslashes of a block are taken from
// its mask in turn, as in escape_run; the output of what follows any point of
// the block is at least one block long (half the known source at least), so
// it covers every byte stored ahead.
template <class Blk>
inline void unescape_run(char *&out_ref, const uint8_t *&s_ref, const uint8_t *end,
                         const char *last, const uint8_t *decode) noexcept
{
  constexpr size_t kSize = Blk::kSize;
  char *out = out_ref;
  const uint8_t *s = s_ref;
  while (size_t(end - s) >= 3 * kSize && size_t(last - out) >= 2 * kSize) {
    const uint8_t *const block_end = s + kSize;
    uint64_t bits = Blk::bits(s); // bit i: s[i] is a backslash
    Blk::copy(out, s);
    if (bits == 0) {
      out += kSize;
      s += kSize;
      continue;
    }
    do {
      const unsigned k = unsigned(__builtin_ctzll(bits));
      out += k;
      s += k; // at a backslash; the escaped byte (perhaps the next block's first) is known
      *out++ = char(decode[s[1]]);
      s += 2;
      bits = (bits >> k) >> 2;
      Blk::copy(out, s);
    } while (bits != 0);
    if (s < block_end) {
      out += block_end - s;
      s = block_end;
    }
  }
  out_ref = out;
  s_ref = s;
}

} // namespace vemox::escape

#endif
