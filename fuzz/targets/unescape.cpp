// SPDX-License-Identifier: BSD-2-Clause
// The escape codecs against models of their rules: the bounded converters
// (strescape, strescstr, strunescape, strcunescape) with a fuzzed size, the
// newline and tab codecs in place, and cgetstr_entity_escape.
#include "fuzz_check.h"
#include "vemox-string.h"

#include <vector>

namespace {

// Models strescape. The sum is cut back to eight bits, so 0x7F (127 + 100 = 227) comes out as
// 0xE3. Tab falls through to the plain copy.
std::string model_escape(const std::string &s)
{
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '"' || c == '\'') {
      out += '\\';
      out += c;
    } else if (fuzz::c_cntrl(c) && c != '\t') {
      out += '\\';
      out += char(uint8_t(c) + 100);
    } else {
      out += c;
    }
  }
  return out;
}

// Models strescstr. A backslash in the source gets no extra backslash unless the set holds one, so
// the output cannot always be decoded again.
std::string model_escstr(const std::string &s, const std::string &set)
{
  std::string out;
  for (char c : s) {
    if (set.find(c) != std::string::npos)
      out += '\\';
    out += c;
  }
  return out;
}

// strunescape (letters) or strcunescape (C escapes).
std::string model_unescape(const std::string &s, bool c_style)
{
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (++i == s.size())
      break; // a backslash at the very end ends the output
    const char e = s[i];
    // The letter d has the value 100 and so decodes to a zero byte. The result can therefore hold
    // NULs in its middle, and callers must go by its size, not by strlen.
    if (!c_style && fuzz::c_lower(e))
      out += char(uint8_t(e) - 100);
    else if (c_style && (e == 'r' || e == 't' || e == 'n'))
      out += e == 'r' ? '\r' : e == 't' ? '\t' : '\n';
    else
      out += e;
  }
  return out;
}

std::string model_escape_newline(const std::string &s)
{
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\n') {
      out += "\\n";
      ++i;
    } else if (s[i] == '\\') {
      // The whole run is measured first, because the byte after it decides whether it is doubled.
      // One backslash before a newline becomes two here, and the next pass adds backslash-n: three
      // backslashes and an n, which decode to one backslash (3 / 2) and, three being odd, a
      // newline.
      size_t k = 0;
      while (i + k < s.size() && s[i + k] == '\\')
        ++k;
      bool doubled = i + k < s.size() && (s[i + k] == 'n' || s[i + k] == '\n');
      out += std::string(doubled ? 2 * k : k, '\\');
      i += k;
    } else {
      out += s[i++];
    }
  }
  return out;
}

// Serves both in-place decoders, which differ only in letter and value. Two backslashes before the
// letter give one backslash and the letter; three give one backslash and the value.
std::string model_unescape_char(const std::string &s, char letter, char value)
{
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '\\') {
      out += s[i++];
      continue;
    }
    size_t k = 0;
    while (i + k < s.size() && s[i + k] == '\\')
      ++k;
    if (i + k < s.size() && s[i + k] == letter) {
      out += std::string(k / 2, '\\');
      out += k % 2 ? value : letter;
      i += k + 1;
    } else {
      // A run not followed by the letter, or ending the text, is kept at full length, not halved.
      out += std::string(k, '\\');
      i += k;
    }
  }
  return out;
}

// Models cgetstr_entity_escape. The caret needs its own escape because 0x18 is written as ^X: a
// literal ^X comes out as \^X and stays distinct.
std::string model_cap(const std::string &s)
{
  std::string out;
  for (char c : s) {
    switch (c) {
    case 0x18:
      out += "^X";
      break;
    case 0x08:
      out += "\\b";
      break;
    case 0x09:
      out += "\\t";
      break;
    case 0x0A:
      out += "\\n";
      break;
    case 0x0C:
      out += "\\f";
      break;
    case 0x0D:
      out += "\\r";
      break;
    case 0x1B:
      out += "\\e";
      break;
    case ':':
      out += "\\c";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '^':
      out += "\\^";
      break;
    default:
      out += c;
    }
  }
  return out;
}

} // namespace

// The selector picks one bounded converter per input, while the codecs after it run on every
// input. The order of the reads from the input fixes what each byte means, so changing it changes
// what a saved input tests.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz::level_for(size);
  fuzz::Input in(data, size);
  size_t dst_size = in.below(600);
  int which = in.byte() % 4;
  fuzz::Block set(in.next_text().substr(0, 6));
  fuzz::Block src(in.next_text());
  const std::string s = src.str();

  // Bounded: the full conversion cut to size - 1 bytes and a NUL; 1 when cut.
  std::vector<char> dst(dst_size + 1, '#');
  int r = 0;
  std::string full;
  switch (which) {
  case 0:
    r = strunescape(dst.data(), dst_size, src.c());
    full = model_unescape(s, false);
    break;
  case 1:
    r = strcunescape(dst.data(), dst_size, src.c());
    full = model_unescape(s, true);
    break;
  case 2:
    r = strescape(dst.data(), dst_size, src.c());
    full = model_escape(s);
    break;
  default:
    r = strescstr(dst.data(), dst_size, src.c(), set.c());
    full = model_escstr(s, set.str());
    break;
  }
  // The extra byte behind the size passed to the converter must keep its filler, which shows a
  // write one past the end.
  FUZZ_CHECK(dst[dst_size] == '#');
  if (dst_size == 0) {
    FUZZ_CHECK(r == 1 && dst[0] == '#');
  } else {
    // With a size of 8, a 7-byte result is kept whole and gives 0; a 10-byte result is cut to 7
    // bytes and gives 1. Both put the NUL at index 7.
    const size_t kept = full.size() < dst_size - 1 ? full.size() : dst_size - 1;
    FUZZ_CHECK(r == (full.size() > dst_size - 1 ? 1 : 0));
    // Compared with memcmp because a decoded text may contain zero bytes.
    FUZZ_CHECK(memcmp(dst.data(), full.data(), kept) == 0 && dst[kept] == '\0');
  }

  // The in-place codecs.
  {
    // Each decoder overwrites its argument, so each gets its own copy of the text.
    fuzz::Block t(s);
    str_unescape_newline(t.c());
    FUZZ_CHECK(std::string(t.c()) == model_unescape_char(s, 'n', '\n'));
    fuzz::Block u(s);
    str_unescape_tabs(u.c());
    FUZZ_CHECK(std::string(u.c()) == model_unescape_char(s, 't', '\t'));
  }
  {
    // dst of exactly 2 * strlen + 1 bytes, as the contract asks.
    const std::string want = model_escape_newline(s);
    std::vector<char> esc(2 * s.size() + 1);
    str_escape_newline(src.c(), esc.data());
    FUZZ_CHECK(want == esc.data());
    // Decoding overwrites the escaped text, so this round trip has to follow the comparison with
    // the model.
    str_unescape_newline(esc.data());
    FUZZ_CHECK(s == esc.data());
  }

  char *cap = cgetstr_entity_escape(src.c());
  // The null test comes first, since comparing a std::string with a null pointer is undefined.
  FUZZ_CHECK(cap != nullptr && model_cap(s) == cap);
  free(cap);
  FUZZ_CHECK(cgetstr_entity_escape(nullptr) == nullptr);
  return 0;
}
