// SPDX-License-Identifier: BSD-2-Clause
// RFC 1035 domain names with compression.
//
// Wire form: a name is labels (one length byte 1..63, then the text) ended by
// a zero byte or by a two-byte pointer 0xC0|hi, lo to an earlier label start,
// the offset counting from the start of the encoded data. The encoder
// compresses a name only against the first name of its area; the decoder
// follows any backward pointer, chains included.
#include "vemox-string.h"

#include "copy.h"
#include "rfc1035_wire.h"
#include "thread_state.h"

#include <bit>
#include <errno.h>
#include <stdint.h>
#include <string.h>

namespace {

namespace rfc1035 = vemox::rfc1035;

constexpr size_t kRfc1035AreaSize = 1024; // both fixed result areas
constexpr size_t kMaxLabel = 63;          // longest label the encoder writes
constexpr size_t kMaxOffset = 0x3FFF;     // largest offset a pointer holds

// Top bits of a pointer's first byte, as the decoder's wire rules read them.
constexpr uint8_t kPointerFlags = rfc1035::kPointerFlags;

// Result areas of string_encode_rfc1035 (encoded names, length reported
// separately) and string_decode_rfc1035 (NUL-terminated text). One of each
// per thread, in thread-local storage (taking them never allocates here);
// threads never share them.
constinit thread_local unsigned char g_rfc1035_encoded[kRfc1035AreaSize] = {};
constinit thread_local char g_rfc1035_decoded[kRfc1035AreaSize] = {};

// Replaces the longest run of trailing labels that the name at [start, end)
// (labels only, zero byte at `end`, no empty label) shares with the first
// name of the area by a pointer to it. Returns the new used length, or 0 when
// nothing is shared.
//
// The candidates are the label starts c of the first name; each stands for
// the bytes from c to that name's zero byte z. A suffix s of the new name
// stands for [s, end). Two such strings can only be equal when their lengths
// are, so each suffix has at most one candidate, z - (end - s), and one walk
// over both names in step finds the first equality of the
// suffix-by-candidate search.
size_t compress_name(unsigned char *area, size_t start, size_t end) noexcept
{
  // The first name ends below `start` in an area this encoder wrote; stop at
  // `start` whatever the bytes say, so nothing outside them is read.
  // With the counters the encoder hands out, that name lies whole below
  // `start`, so the `z < start` guards fire only for a counter the caller
  // made up; the tests use the encoder's own.
  size_t z = 0;
  while (z < start && area[z] != 0)
    z += 1 + size_t(area[z]);
  if (z >= start)
    return 0;

  size_t c = 0;
  for (size_t s = start; s < end; s += 1 + size_t(area[s])) {
    size_t len = end - s;
    while (c < z && z - c > len)
      c += 1 + size_t(area[c]);
    // Later candidates only lie further on: none beyond a pointer's reach.
    if (c >= z || c > kMaxOffset)
      return 0;
    if (z - c == len && memcmp(area + c, area + s, len) == 0) {
      area[s] = uint8_t(kPointerFlags | (c >> 8));
      area[s + 1] = uint8_t(c & 0xFF);
      return s + 2;
    }
  }
  return 0;
}

// Length of the label at q: the bytes before the first '.' or `end`. Eight
// bytes are tested at a time while eight remain, then one at a time. A loop
// per byte ran at a speed that depended on where it fell in the code (up to
// 20% of string_encode_rfc1035 when it straddled a 64-byte block), and the
// labels of real names are mostly within one or two words.
inline size_t label_length(const char *q, const char *end) noexcept
{
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighs = 0x8080808080808080u;
  const char *p = q;
  for (; end - p >= 8; p += 8) {
    uint64_t w;
    memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big)
      w = __builtin_bswap64(w); // the first byte lowest
    w ^= kOnes * uint8_t('.');  // a dot becomes a zero byte
    // The lowest zero byte sets the high bit of its own byte (bytes above
    // it may be flagged too, never bytes below it).
    const uint64_t zero = (w - kOnes) & ~w & kHighs;
    if (zero != 0)
      return size_t(p - q) + size_t(std::countr_zero(zero) / 8);
  }
  while (p != end && *p != '.')
    ++p;
  return size_t(p - q);
}

// Appends the name at name[0, len) to area[0, capacity) at *counter; see
// string_encode_rfc1035_buffer. Every write lies below `capacity`: the
// length byte of a label is written only at p < capacity, its text only when
// p + 1 + n < capacity, which also leaves room for the zero byte.
bool encode_name(unsigned char *area, size_t capacity, uint64_t *counter, const char *name,
                 size_t len) noexcept
{
  if (*counter >= capacity)
    return false;
  const size_t start = size_t(*counter);
  size_t p = start;
  bool empty_label = false;
  const char *q = name;
  // p < capacity holds at both `p >= capacity` checks below (the first check
  // above, then each label's), so they never fire; they keep the bound local.
  const char *const end = name + len;
  while (q != end) {
    if (p >= capacity)
      return false;
    const size_t n = label_length(q, end);
    if (n > kMaxLabel)
      return false;
    area[p] = uint8_t(n);
    if (capacity - p <= 1 + n)
      return false;
    vemox::copy_bytes(reinterpret_cast<char *>(area) + p + 1, q, n);
    p += 1 + n;
    if (n == 0)
      empty_label = true;
    q += n;
    if (q == end)
      break;
    ++q; // past the dot
  }
  if (p >= capacity)
    return false;
  area[p] = 0;

  // A name with an empty label is several names on the wire; the compression
  // compares whole names up to their zero byte, so it would point at the
  // first of them and lose the rest. Such a name stays as written.
  size_t used = 0;
  if (start > 0 && p > start && !empty_label)
    used = compress_name(area, start, p);
  *counter = used != 0 ? used : p + 1;
  return true;
}

// Decodes the run of names in[0, count) into the calling thread's
// g_rfc1035_decoded, joined by `sep`; see string_decode_rfc1035. Returns the
// text, or null when the data is malformed or the text would not fit (the
// area then holds a partial text). The caller hands on this pointer rather
// than taking the area's address again: a second thread-local lookup after
// the writes made the whole call about 10% slower. Labels and separators are
// short, so they are copied inline (copy_bytes), not by a call each.
//
// Bounds: r < count at the top of each step and o < the area's size. Labels
// and pointers are read by the shared wire rules (rfc1035_wire.h): a label is
// taken only when a byte follows its text, a pointer only when its second
// byte lies below count and its target below the pointer itself, so no byte
// at or past count is read. Every pointer leads strictly backward, so each
// chain of pointers ends, and runs of pointers are bounded; a loop through
// labels writes on every pass, so the output fills and the call fails.
const char *decode_names(const uint8_t *in, size_t count, const char *sep) noexcept
{
  const size_t sep_len = strlen(sep);
  char *const out = vemox::thread_area(g_rfc1035_decoded);
  size_t r = 0;
  size_t resume = 0;      // where reading goes on once a followed name ends
  bool following = false; // r was reached through a pointer
  size_t labels = 0;      // labels written for the current name
  size_t o = 0;           // output length
  while (r < count) {
    if (rfc1035::is_pointer(in[r])) {
      const rfc1035::PointerRun run = rfc1035::follow_pointers(in, count, r);
      if (run.result != rfc1035::Hop::kLanded)
        return nullptr;
      if (!following) {
        resume = run.first_end;
        following = true;
      }
      r = run.at;
    }
    size_t n = in[r];
    if (n == 0) {
      if (following) {
        r = resume;
        following = false;
      } else {
        ++r;
      }
      labels = 0;
      continue;
    }
    if (!rfc1035::label_fits(count, r, n))
      return nullptr;
    size_t room = labels != 0 ? n + 1 : (o == 0 ? n : n + sep_len);
    if (room >= kRfc1035AreaSize - o)
      return nullptr;
    if (labels != 0) {
      out[o++] = '.';
    } else if (o != 0) {
      // Writes what snprintf_safe(out + o, room, "%s", sep) would and
      // advances by what it would return (sep_len, as room > sep_len); its
      // NUL would be overwritten by the label anyway.
      vemox::copy_bytes(out + o, sep, sep_len);
      o += sep_len;
    }
    vemox::copy_bytes(out + o, in + r + 1, n);
    o += n;
    ++labels;
    r += 1 + n;
  }
  out[o] = '\0';
  return out;
}

} // namespace

extern "C" {

int string_encode_rfc1035_buffer(void *area, size_t capacity, uint64_t *counter,
                                 const char *name) noexcept
{
  if (area == nullptr || counter == nullptr || name == nullptr ||
      !encode_name(static_cast<unsigned char *>(area), capacity, counter, name, strlen(name))) {
    errno = EINVAL;
    return 0;
  }
  return 1;
}

const unsigned char *string_encode_rfc1035(const char *names, const char *sep,
                                           uint32_t *length) noexcept
{
  if (names == nullptr || length == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  const size_t sep_len = sep != nullptr ? strlen(sep) : 0;
  unsigned char *const area = vemox::thread_area(g_rfc1035_encoded);
  uint64_t used = 0;
  const char *pos = names;
  while (*pos != '\0') {
    const char *hit = sep != nullptr ? strstr(pos, sep) : nullptr;
    size_t n = hit != nullptr ? size_t(hit - pos) : strnlen(pos, kRfc1035AreaSize);
    if (n >= kRfc1035AreaSize) {
      errno = EINVAL;
      return nullptr;
    }
    if (!encode_name(area, kRfc1035AreaSize, &used, pos, n)) {
      errno = EINVAL;
      return nullptr;
    }
    if (hit == nullptr)
      break;
    pos = hit + sep_len;
  }
  *length = uint32_t(used);
  return area;
}

const char *string_decode_rfc1035(const void *data, size_t count, const char *sep) noexcept
{
  const char *r = data != nullptr ? decode_names(static_cast<const uint8_t *>(data), count,
                                                 sep != nullptr ? sep : " ")
                                  : nullptr;
  if (r == nullptr)
    errno = EINVAL;
  return r;
}

} // extern "C"
