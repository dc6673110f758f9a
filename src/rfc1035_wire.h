// SPDX-License-Identifier: BSD-2-Clause
// How a run of RFC 1035 names is read on the wire: the rules for compression
// pointers and label bounds. The library's decoder (rfc1035.cpp) and the
// vstr tool, which explains why the decoder refused some data, both read
// through these functions, so the two can never disagree about what is well
// formed. Header only, inline, no state.
#ifndef VEMOX_RFC1035_WIRE_H
#define VEMOX_RFC1035_WIRE_H

#include <cstddef>
#include <cstdint>

namespace vemox::rfc1035 {

// A byte with either top bit set starts a two-byte pointer 0xC0|hi, lo to an
// offset counted from the start of the data.
inline constexpr uint8_t kPointerFlags = 0xC0;

// A pointer that leads straight to another pointer reveals nothing, and no
// compressor writes one, but hostile data could chain thousands of them and
// point every name at the top (seconds of work for a megabyte). So at most
// this many pointers are followed in a row before a label or end byte must
// appear; with at most 512 labels per decoded text, the hops stay within
// kMaxPointerRun x (count / 2 + 512).
inline constexpr int kMaxPointerRun = 16;

inline constexpr bool is_pointer(uint8_t byte) noexcept
{
  return (byte & kPointerFlags) != 0;
}

enum class Hop : uint8_t {
  kLanded,      // `at` holds a label length or a zero byte
  kTruncated,   // the pointer at `at` lacks its second byte
  kTooMany,     // the pointer at `at` would be one more than kMaxPointerRun in a row
  kNotBackward, // the pointer at `at` points to `target`, which is not before it
};

struct PointerRun {
  Hop result;
  size_t at;           // see Hop
  size_t target;       // kNotBackward: where the pointer points
  size_t first_end;    // one past the first pointer of the run
  size_t first_target; // where the first pointer of the run points
};

// Follows the run of pointers that starts at r (r < count, in[r] a pointer).
// Only backward pointers are taken, so every run ends, and no byte at or past
// count is read.
inline PointerRun follow_pointers(const uint8_t *in, size_t count, size_t r) noexcept
{
  PointerRun run{Hop::kLanded, r, 0, r + 2, 0};
  for (int hops = 0; is_pointer(in[r]); ++hops) {
    if (count - r < 2)
      return {Hop::kTruncated, r, 0, run.first_end, run.first_target};
    if (hops == kMaxPointerRun)
      return {Hop::kTooMany, r, 0, run.first_end, run.first_target};
    const size_t t = (size_t(in[r] & 0x3F) << 8) | in[r + 1];
    if (t >= r)
      return {Hop::kNotBackward, r, t, run.first_end, run.first_target};
    if (hops == 0)
      run.first_target = t;
    r = t;
  }
  run.at = r;
  return run;
}

// A label of n bytes whose length byte is at r (r < count) is taken only when
// at least one byte of the data follows its text: the next label, a zero
// byte or a pointer.
inline constexpr bool label_fits(size_t count, size_t r, size_t n) noexcept
{
  return count - r > 1 + n;
}

} // namespace vemox::rfc1035

#endif // VEMOX_RFC1035_WIRE_H
