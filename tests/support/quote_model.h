// SPDX-License-Identifier: BSD-2-Clause
// Test support: a model of the argument quoting, written from the rules with
// look-ahead over the whole value (the library reads the value once, byte by
// byte, and holds what it cannot decide yet), and a cut taken by trying every
// prefix. The unit tests and the fuzz target compare the library with it.
#ifndef VEMOX_TEST_QUOTE_MODEL_H
#define VEMOX_TEST_QUOTE_MODEL_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace vxquote {

inline bool is_run(char c)
{
  return c == '$' || c == '`' || c == '\\' || c == '!';
}
inline bool is_high(char c)
{
  return uint8_t(c) >= 0x80;
}
inline bool is_lead(char c)
{
  return uint8_t(c) >= 0x81 && uint8_t(c) <= 0xFE;
}
inline bool is_digit(char c)
{
  return c >= '0' && c <= '9';
}

// The text ends in 0x8E, a byte 0xA1-0xB0 and at most one byte 0xA1-0xFE.
inline bool unfinished_euc_tw(const std::string &s)
{
  auto at = [&](size_t back) { return s.size() >= back ? uint8_t(s[s.size() - back]) : 0; };
  auto in = [](uint8_t c, uint8_t lo, uint8_t hi) { return c >= lo && c <= hi; };
  return (at(2) == 0x8E && in(at(1), 0xA1, 0xB0)) ||
         (at(3) == 0x8E && in(at(2), 0xA1, 0xB0) && in(at(1), 0xA1, 0xFE));
}

inline bool is_trail(char c)
{
  return (uint8_t(c) >= 0x40 && uint8_t(c) <= 0x7E) || (uint8_t(c) >= 0x80 && uint8_t(c) <= 0xFE);
}

// Whether a GB18030 character starts at each position, reading from the
// start: a lead byte 0x81-0xFE takes a digit, a lead and a digit after it as
// a four-byte character, or a byte 0x40-0x7E or 0x80-0xFE as a two-byte one;
// any other byte stands alone.
inline std::vector<bool> gb18030_starts(const std::string &v)
{
  std::vector<bool> starts(v.size() + 1, false);
  for (size_t i = 0; i < v.size();) {
    starts[i] = true;
    if (is_lead(v[i]) && i + 3 < v.size() && is_digit(v[i + 1]) && is_lead(v[i + 2]) &&
        is_digit(v[i + 3]))
      i += 4;
    else if (is_lead(v[i]) && i + 1 < v.size() && is_trail(v[i + 1]))
      i += 2;
    else
      i += 1;
  }
  return starts;
}

// The quoted form of a whole value: its double quotes included.
inline std::string quoted_form(const std::string &v)
{
  const std::vector<bool> starts = gb18030_starts(v);
  std::string out = "\"";
  auto double_quote = [&] {
    if (unfinished_euc_tw(out))
      out += "${u+}";
    out += '"';
  };
  const size_t n = v.size();
  size_t i = 0;
  while (i < n) {
    size_t h = i; // the high bytes from i, then what follows them
    while (h < n && is_high(v[h]))
      ++h;
    if (h < n && is_run(v[h])) { // those bytes and the run, in single quotes
      size_t j = h;
      while (j < n && is_run(v[j]))
        ++j;
      out += "\"'" + v.substr(i, j - i) + "'\"";
      i = j;
    } else if (h > i && h < n && is_digit(v[h]) && is_lead(v[h - 1])) {
      out += v.substr(i, h - 1 - i);
      i = h - 1;
      if (starts[i] && i + 3 < n && is_lead(v[i + 2]) && is_digit(v[i + 3])) {
        out += v.substr(i, 4); // a complete four-byte form
        i += 4;
      } else {
        out += v[i];
        double_quote();
        out += '"';
        out += v[i + 1];
        i += 2;
      }
    } else if (h > i) {
      out += v.substr(i, h - i);
      i = h;
    } else {
      if (v[i] == '^' && i > 0 && v[i - 1] == '\n')
        out += "\"\""; // no line of the form starts with ^
      out += v[i++];
    }
  }
  double_quote();
  return out;
}

// What one addition writes (the NUL included) and its result - start.
struct Outcome {
  std::string written;
  size_t offset;
};

// One addition under a quoting set `special` (bytes 0x80-0xFF always quote)
// and a quoted form: cut_form(value, room) gives the quoted text in at most
// `room` bytes, room >= 2.
template <class CutForm>
Outcome add_with(size_t size, const std::string &name, const std::string &value, bool always,
                 const std::string &special, CutForm cut_form)
{
  if (size == 0 || value.find('"') != std::string::npos || (!value.empty() && value.back() == '\\'))
    return {"", 0};
  if (size == 1)
    return {std::string(1, '\0'), 0};
  std::string out = " " + name.substr(0, size - 2);
  if (out.size() == size - 1)
    return {out + '\0', out.size()};
  out += ' ';
  const size_t room = size - 1 - out.size();
  bool high = false;
  for (char c : value)
    high |= is_high(c);
  if (!always && !value.empty() && value.find_first_of(special) == std::string::npos && !high) {
    out += value.substr(0, room);
    return {out + '\0', out.size()};
  }
  if (room < 2)
    return {out + '\0', size - 1};
  out += cut_form(value, room);
  return {out + '\0', out.size()};
}

// The library's rules: the form of the longest prefix whose form fits.
inline Outcome add(size_t size, const std::string &name, const std::string &value, bool always)
{
  return add_with(size, name, value, always,
                  " \t\n\";'|()[]{}&$`\\<>*?#~!^=", [](const std::string &v, size_t room) {
                    // A form is longer than its prefix: start from `room` bytes.
                    for (size_t k = (v.size() < room ? v.size() : room) + 1; k-- > 0;) {
                      std::string form = quoted_form(v.substr(0, k));
                      if (form.size() <= room)
                        return form;
                    }
                    return std::string("\"\""); // not reached: the empty form fits
                  });
}

} // namespace vxquote

#endif
