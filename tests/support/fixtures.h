// SPDX-License-Identifier: BSD-2-Clause
// Input generators shared by the tests and the benchmarks: seeded, so every
// run and every side of a comparison sees the same bytes. Header-only.
#ifndef VEMOX_TEST_FIXTURES_H
#define VEMOX_TEST_FIXTURES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vxfix {

// splitmix64: small, fast and good enough for test data.
class Rng {
public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t next()
  {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }
  // Uniform enough in [0, n) for n far below 2^32.
  uint32_t below(uint32_t n) { return uint32_t((next() >> 32) % n); }
  uint8_t byte() { return uint8_t(next() >> 56); }
  // 32 random bits, as the engines of <random> give them.
  uint32_t operator()() { return uint32_t(next() >> 32); }

private:
  uint64_t state_;
};

// Bytes as lower-case hexadecimal digit pairs: the plain reference for the
// dump tests.
inline std::string hex_lower(const std::vector<uint8_t> &d)
{
  std::string s;
  char two[3];
  for (uint8_t c : d) {
    snprintf(two, sizeof two, "%02x", c);
    s += two;
  }
  return s;
}

// n random bytes from `rng`, or from a generator seeded with `seed`; with
// `nonzero`, none of them is 0 (for NUL-terminated data).
inline std::vector<uint8_t> random_bytes(Rng &rng, size_t n, bool nonzero = false)
{
  std::vector<uint8_t> b(n);
  for (auto &c : b)
    c = nonzero ? uint8_t(1 + rng.below(255)) : rng.byte();
  return b;
}

inline std::vector<uint8_t> random_bytes(size_t n, uint64_t seed, bool nonzero = false)
{
  Rng rng(seed);
  return random_bytes(rng, n, nonzero);
}

// 2 * nbytes hexadecimal digits of random bytes, each digit in either case.
inline std::string hex_text(size_t nbytes, uint64_t seed)
{
  static const char lower[] = "0123456789abcdef", upper[] = "0123456789ABCDEF";
  Rng rng(seed);
  std::string s(2 * nbytes, '0');
  for (size_t i = 0; i < s.size(); ++i) {
    const uint64_t r = rng.next();
    const char *digits = (r & 1) != 0 ? upper : lower;
    s[i] = digits[(r >> 8) & 15];
  }
  return s;
}

// Printable ASCII text of n bytes in which about `per_mille` of every 1000
// bytes are ones an escaper rewrites: quotes, backslashes and control bytes
// (newline, tab, 0x01, 0x1B, 0x7F).
inline std::string escape_input(size_t n, unsigned per_mille, uint64_t seed)
{
  static const char special[] = {'"', '\'', '\\', '\n', '\t', '\x01', '\x1b', '\x7f'};
  Rng rng(seed);
  std::string s(n, 'a');
  for (auto &c : s) {
    if (rng.below(1000) < per_mille)
      c = special[rng.below(sizeof special)];
    else
      c = char(' ' + rng.below(95)); // ' ' to '~'
    if (c == '"' || c == '\'' || c == '\\')
      if (rng.below(1000) >= per_mille) // keep the specials near the rate asked
        c = 'q';
  }
  return s;
}

// Text of about n bytes for the unescapers: printable ASCII without
// backslashes, with about `per_mille` of every 1000 positions a backslash pair
// (\n, \t, \r, \\, \", \q, \e).
inline std::string escaped_text(size_t n, unsigned per_mille, uint64_t seed)
{
  static const char after[] = {'n', 't', 'r', '\\', '"', 'q', 'e'};
  Rng rng(seed);
  std::string s;
  s.reserve(n + 1);
  while (s.size() < n) {
    if (rng.below(1000) < per_mille && s.size() + 2 <= n) {
      s += '\\';
      s += after[rng.below(sizeof after)];
    } else {
      char c = char(' ' + rng.below(95));
      s += c == '\\' ? 'w' : c;
    }
  }
  return s;
}

// n bytes of mixed-case text: letters of both cases, digits, punctuation,
// blanks, and a few bytes 0x80-0xFF (which no case mapping touches). No NUL.
inline std::string mixed_case_text(size_t n, uint64_t seed)
{
  Rng rng(seed);
  std::string s(n, 'a');
  for (auto &c : s) {
    uint32_t r = rng.below(100);
    if (r < 40)
      c = char('A' + rng.below(26));
    else if (r < 80)
      c = char('a' + rng.below(26));
    else if (r < 95)
      c = char(' ' + rng.below(64));
    else
      c = char(0x80 + rng.below(128));
  }
  return s;
}

// A line of `fields` fields of 1 to max_len characters (letters, digits and
// inner blanks, never `delim`) joined by `delim`.
inline std::string delimited_line(size_t fields, char delim, size_t max_len, uint64_t seed)
{
  static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 _";
  Rng rng(seed);
  std::string s;
  for (size_t f = 0; f < fields; ++f) {
    if (f != 0)
      s += delim;
    size_t len = 1 + rng.below(uint32_t(max_len));
    for (size_t i = 0; i < len; ++i) {
      char c = chars[rng.below(sizeof chars - 1)];
      s += c == delim ? 'x' : c;
    }
  }
  return s;
}

// `count` lower-case dotted names. The first is the compression base; about
// half of the others end in its last two labels, the rest in other domains.
inline std::vector<std::string> domain_names(size_t count, uint64_t seed)
{
  static const char *const other[] = {"example.org", "test.net", "corp.internal", "a.b.c.io"};
  Rng rng(seed);
  auto label = [&rng] {
    std::string l;
    size_t len = 2 + rng.below(10);
    for (size_t i = 0; i < len; ++i)
      l += char('a' + rng.below(26));
    return l;
  };
  std::vector<std::string> names;
  names.push_back("www.service.example.com");
  while (names.size() < count) {
    std::string n = label();
    if (rng.below(2) != 0)
      n.append(".").append(label());
    n.append(".").append(rng.below(2) != 0 ? "example.com" : other[rng.below(4)]);
    names.push_back(n);
  }
  return names;
}

// The k-th of a family of distinct extended regular expressions, and a
// subject that the k-th pattern matches.
inline std::string regex_pattern(size_t k)
{
  char p[64];
  snprintf(p, sizeof p, "^item%zu-[a-z]+=([0-9]+)$", k);
  return p;
}
inline std::string regex_subject(size_t k)
{
  char s[64];
  snprintf(s, sizeof s, "item%zu-value=%zu", k, k * 7919 % 100000);
  return s;
}

// A heap buffer whose data starts `offset` bytes into a page: benchmark
// inputs and outputs sit at fixed, chosen distances modulo 4096 (copies slow
// down sharply when the destination is just past the source modulo 4096).
class PageBuffer {
public:
  PageBuffer(size_t size, size_t offset)
      : base_(static_cast<char *>(aligned_alloc(4096, round_up(size + offset)))),
        data_(base_ + offset), size_(size)
  {
    memset(base_, 0, round_up(size + offset));
  }
  ~PageBuffer() { free(base_); }
  PageBuffer(const PageBuffer &) = delete;
  PageBuffer &operator=(const PageBuffer &) = delete;
  char *data() { return data_; }
  uint8_t *bytes() { return reinterpret_cast<uint8_t *>(data_); }
  size_t size() const { return size_; }
  void fill(const void *src, size_t n) { memcpy(data_, src, n); }

private:
  static size_t round_up(size_t n) { return (n + 4095) / 4096 * 4096; }
  char *base_;
  char *data_;
  size_t size_;
};

} // namespace vxfix

#endif
