// Data encodings: hexadecimal dumps, Base32, and RFC 1035 domain names.
#include "vemox-string.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>

// ---------------------------------------------------------------------------
// Hexadecimal dumps


// ---------------------------------------------------------------------------
// Base32


// ---------------------------------------------------------------------------
// RFC 1035 domain names
//
// Wire form: a name is labels (one length byte 1..63, then the text) ended by
// a zero byte or by a two-byte pointer 0xC0|hi, lo to an earlier label start,
// the offset counting from the start of the encoded data. The encoder
// compresses a name only against the first name of its area; the decoder
// follows any backward pointer, chains included.

namespace {

constexpr size_t kRfc1035AreaSize = 1024; // both fixed result areas
constexpr size_t kMaxLabel = 63;          // longest label the encoder writes
constexpr size_t kMaxOffset = 0x3FFF;     // largest offset a pointer holds
constexpr uint8_t kPointerFlags = 0xC0;   // top bits of a pointer's first byte

// Result areas of string_encode_rfc1035 (encoded names, length reported
// separately) and string_decode_rfc1035 (NUL-terminated text).
unsigned char rfc1035_encoded[kRfc1035AreaSize];
char rfc1035_decoded[kRfc1035AreaSize];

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

// Appends `name` to area[0, capacity) at *counter; see string_encode_rfc1035_buffer.
// Every write lies below `capacity`: the length byte of a label is written
// only at p < capacity, its text only when p + 1 + n < capacity, which also
// leaves room for the zero byte.
bool encode_name(unsigned char *area, size_t capacity, uint64_t *counter, const char *name) noexcept
{
  if (*counter >= capacity)
    return false;
  const size_t start = size_t(*counter);
  size_t p = start;
  bool empty_label = false;
  const char *q = name;
  while (*q != '\0') {
    if (p >= capacity)
      return false;
    size_t n = 0;
    while (q[n] != '.' && q[n] != '\0') {
      if (++n > kMaxLabel)
        return false;
    }
    area[p] = uint8_t(n);
    if (capacity - p <= 1 + n)
      return false;
    memcpy(area + p + 1, q, n);
    p += 1 + n;
    if (n == 0)
      empty_label = true;
    q += n;
    if (*q == '\0')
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

// Decodes the run of names in[0, count) into rfc1035_decoded, joined by
// `sep`; see string_decode_rfc1035. False when the data is malformed or the
// text would not fit; the area then holds a partial text.
//
// Bounds: r < count at the top of each step and o < the area's size. A label
// is taken only when r + 1 + n < count, a pointer only when its second byte
// lies below count and its target below the pointer itself, so no byte at or
// past count is read. Every pointer leads strictly backward, so each chain of
// pointers ends; a loop through labels writes on every pass, so the output
// fills and the call fails. Work is linear in count plus the chain hops,
// which hostile data can make as many as count / 2 names times 8192 hops.
bool decode_names(const uint8_t *in, size_t count, const char *sep) noexcept
{
  const size_t sep_len = strlen(sep);
  char *const out = rfc1035_decoded;
  size_t r = 0;
  size_t resume = 0;      // where reading goes on once a followed name ends
  bool following = false; // r was reached through a pointer
  size_t labels = 0;      // labels written for the current name
  size_t o = 0;           // output length
  while (r < count) {
    while ((in[r] & kPointerFlags) != 0) {
      if (count - r < 2)
        return false;
      size_t t = (size_t(in[r] & 0x3F) << 8) | in[r + 1];
      if (t >= r)
        return false;
      if (!following) {
        resume = r + 2;
        following = true;
      }
      r = t;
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
    if (count - r <= 1 + n)
      return false;
    size_t room = labels != 0 ? n + 1 : (o == 0 ? n : n + sep_len);
    if (room >= kRfc1035AreaSize - o)
      return false;
    if (labels != 0) {
      out[o++] = '.';
    } else if (o != 0) {
      // Writes what snprintf_safe(out + o, room, "%s", sep) would and
      // advances by what it would return (sep_len, as room > sep_len); its
      // NUL would be overwritten by the label anyway.
      memcpy(out + o, sep, sep_len);
      o += sep_len;
    }
    memcpy(out + o, in + r + 1, n);
    o += n;
    ++labels;
    r += 1 + n;
  }
  out[o] = '\0';
  return true;
}

} // namespace

extern "C" {

int string_encode_rfc1035_buffer(void *area, size_t capacity, uint64_t *counter,
                                 const char *name) noexcept
{
  if (area == nullptr || counter == nullptr || name == nullptr ||
      !encode_name(static_cast<unsigned char *>(area), capacity, counter, name)) {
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
  uint64_t used = 0;
  char piece[kRfc1035AreaSize];
  const char *pos = names;
  while (*pos != '\0') {
    const char *hit = sep != nullptr ? strstr(pos, sep) : nullptr;
    size_t n = hit != nullptr ? size_t(hit - pos) : strnlen(pos, kRfc1035AreaSize);
    if (n >= kRfc1035AreaSize) {
      errno = EINVAL;
      return nullptr;
    }
    memcpy(piece, pos, n);
    piece[n] = '\0';
    if (!encode_name(rfc1035_encoded, kRfc1035AreaSize, &used, piece)) {
      errno = EINVAL;
      return nullptr;
    }
    if (hit == nullptr)
      break;
    pos = hit + sep_len;
  }
  *length = uint32_t(used);
  return rfc1035_encoded;
}

const char *string_decode_rfc1035(const void *data, size_t count, const char *sep) noexcept
{
  if (data == nullptr ||
      !decode_names(static_cast<const uint8_t *>(data), count, sep != nullptr ? sep : " ")) {
    errno = EINVAL;
    return nullptr;
  }
  return rfc1035_decoded;
}

} // extern "C"
