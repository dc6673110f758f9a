// SPDX-License-Identifier: BSD-2-Clause
// Shared helpers for the fuzz targets: a check that aborts with a message
// (so libFuzzer records the input), and a reader that takes parameters off
// the front of the input.
#ifndef VEMOX_FUZZ_CHECK_H
#define VEMOX_FUZZ_CHECK_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define FUZZ_CHECK(cond)                                                                           \
  do {                                                                                             \
    if (!(cond)) {                                                                                 \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                     \
      abort();                                                                                     \
    }                                                                                              \
  } while (0)

namespace fuzz {

// Consumes bytes from the front of the input.
class Input {
public:
  Input(const uint8_t *data, size_t size) : p_(data), n_(size) {}
  uint8_t byte() { return n_ ? (--n_, *p_++) : 0; }
  size_t below(size_t limit) { return limit ? (size_t(byte()) | size_t(byte()) << 8) % limit : 0; }
  // The rest of the input as a NUL-terminated string (cut at an inner NUL).
  std::string rest_text() const
  {
    return std::string(reinterpret_cast<const char *>(p_),
                       strnlen(reinterpret_cast<const char *>(p_), n_));
  }
  const uint8_t *data() const { return p_; }
  size_t size() const { return n_; }

private:
  const uint8_t *p_;
  size_t n_;
};

} // namespace fuzz

#endif
