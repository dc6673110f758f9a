// SPDX-License-Identifier: BSD-2-Clause
// Shared helpers for the fuzz targets: a check that aborts with a message
// (so libFuzzer records the input), a reader that takes parameters off the
// front of the input, and exact-size heap copies of the inputs handed to the
// library, so that AddressSanitizer catches a read one byte past the end.
#ifndef VEMOX_FUZZ_CHECK_H
#define VEMOX_FUZZ_CHECK_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "simd.h"

#define FUZZ_CHECK(cond)                                                                           \
  do {                                                                                             \
    if (!(cond)) {                                                                                 \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                     \
      abort();                                                                                     \
    }                                                                                              \
  } while (0)

namespace fuzz {

// A heap block of exactly the bytes given, plus a NUL for a text.
class Block {
public:
  Block(const void *p, size_t n, bool text) : n_(n)
  {
    // malloc(0) gives a block of no usable bytes under AddressSanitizer.
    const size_t total = n + (text ? 1 : 0);
    b_ = static_cast<char *>(malloc(total));
    FUZZ_CHECK(b_ != nullptr || total == 0);
    if (n > 0)
      memcpy(b_, p, n);
    if (text)
      b_[n] = '\0';
  }
  explicit Block(const std::string &s) : Block(s.data(), s.size(), true) {}
  ~Block() { free(b_); }
  Block(const Block &) = delete;
  Block &operator=(const Block &) = delete;

  char *c() const { return b_; }
  uint8_t *u() const { return reinterpret_cast<uint8_t *>(b_); }
  size_t size() const { return n_; }
  std::string str() const { return std::string(b_, n_); }

private:
  char *b_;
  size_t n_;
};

// Consumes bytes from the front of the input.
class Input {
public:
  Input(const uint8_t *data, size_t size) : p_(data), n_(size) {}
  uint8_t byte() { return n_ ? (--n_, *p_++) : 0; }
  size_t below(size_t limit) { return limit ? (size_t(byte()) | size_t(byte()) << 8) % limit : 0; }
  uint64_t u64()
  {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
      v = v << 8 | byte();
    return v;
  }
  // The rest of the input as a NUL-terminated string (cut at an inner NUL).
  std::string rest_text() const
  {
    return std::string(reinterpret_cast<const char *>(p_),
                       strnlen(reinterpret_cast<const char *>(p_), n_));
  }
  // The bytes up to the next NUL (or the end), consumed with that NUL.
  std::string next_text()
  {
    size_t n = strnlen(reinterpret_cast<const char *>(p_), n_);
    std::string s(reinterpret_cast<const char *>(p_), n);
    n = n < n_ ? n + 1 : n;
    p_ += n;
    n_ -= n;
    return s;
  }
  const uint8_t *data() const { return p_; }
  size_t size() const { return n_; }

private:
  const uint8_t *p_;
  size_t n_;
};

// Runs the library at the level the input's size picks among the levels this
// machine has (scalar included), so that every level's kernels and their
// scalar twins are compared with the same models. Every target calls it
// first. The size, not a byte, picks it, so the corpus layout does not
// depend on it.
inline void level_for(size_t size)
{
  const vemox::simd::LevelSet s = vemox::simd::available_levels();
  vemox::simd::pin_level(s.at(int(size % unsigned(s.size()))));
}

// The C locale's classes, which the targets run in (they never call
// setlocale): the models of the filters and trims.
inline bool c_space(char c)
{
  return c == ' ' || (c >= '\t' && c <= '\r');
}
inline bool c_upper(char c)
{
  return c >= 'A' && c <= 'Z';
}
inline bool c_lower(char c)
{
  return c >= 'a' && c <= 'z';
}
inline bool c_print(char c)
{
  return c >= 0x20 && c < 0x7F;
}
inline bool c_cntrl(char c)
{
  return (c >= 0 && c < 0x20) || c == 0x7F;
}

} // namespace fuzz

#endif
