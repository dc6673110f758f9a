// SPDX-License-Identifier: BSD-2-Clause
// The case, white-space and character filters against byte loops in the C
// locale: strlower, strupper (in place and as copies), str_has_uppercase,
// strip_trail, strstrip_newline, snstrprintable and strcreplace, with fuzzed
// buffer sizes and the fixed areas.
#include "fuzz_check.h"
#include "vemox-string.h"

#include <cerrno>
#include <vector>

namespace {

std::string map_case(std::string s, bool upper)
{
  for (char &c : s)
    if (upper ? fuzz::c_lower(c) : fuzz::c_upper(c))
      c = char(c ^ 0x20);
  return s;
}

std::string strip_newlines(const std::string &s)
{
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\n') {
      out += s[i];
      continue;
    }
    while (i + 1 < s.size() && fuzz::c_space(s[i + 1]))
      ++i;
  }
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz::level_for(size);
  fuzz::Input in(data, size);
  const size_t buf_size = in.below(1500);
  const uint8_t mode = in.byte();
  const bool fixed = mode & 1;
  const char ch = char(in.byte());
  fuzz::Block set(in.next_text().substr(0, 6));
  const std::string text = in.next_text();
  fuzz::Block bytes(in.data(), in.size(), false);

  // snstrprintable: seven bits, printable or '.', NULs to the end.
  {
    std::vector<char> buf(buf_size + 1, '#');
    errno = 0;
    char *p = snstrprintable(fixed ? nullptr : buf.data(), buf_size, bytes.u(), bytes.size());
    const size_t room = fixed ? 1024 : buf_size;
    std::string want;
    for (size_t i = 0; i < bytes.size() && i < room; ++i) {
      char c = char(bytes.u()[i] & 0x7F);
      want += fuzz::c_print(c) ? c : '.';
    }
    if (bytes.size() == 0 || room == 0 || bytes.size() >= room) {
      FUZZ_CHECK(p == nullptr && errno == EINVAL);
      if (!fixed && bytes.size() > 0)
        FUZZ_CHECK(memcmp(buf.data(), want.data(), want.size()) == 0);
    } else {
      FUZZ_CHECK(p != nullptr && memcmp(p, want.data(), want.size()) == 0);
      for (size_t i = want.size(); i < room; ++i)
        FUZZ_CHECK(p[i] == '\0');
    }
    FUZZ_CHECK(buf[buf_size] == '#');
  }

  // strcreplace: the copy cut to size - 1, every byte of the set replaced.
  {
    std::vector<char> buf(buf_size + 1, '#');
    fuzz::Block src(text);
    const char *s = mode & 2 ? nullptr : set.c();
    char *q = strcreplace(fixed ? nullptr : buf.data(), buf_size, src.c(), s, ch);
    const size_t cap = (fixed || buf_size == 0) ? 1024 : buf_size;
    const std::string rs = s ? set.str() : "-.";
    std::string want = text.substr(0, cap - 1);
    for (char &c : want)
      if (rs.find(c) != std::string::npos)
        c = ch ? ch : '_';
    FUZZ_CHECK(q != nullptr && want == std::string(q, strnlen(q, cap)));
    FUZZ_CHECK(q[want.size()] == '\0');
    if (!fixed && buf_size > 0)
      FUZZ_CHECK(q == buf.data());
    FUZZ_CHECK(buf[buf_size] == '#');
  }

  // Case mapping, in place and as a copy.
  for (bool upper : {false, true}) {
    fuzz::Block s(text);
    char *copy = upper ? strupper(s.c(), 0) : strlower(s.c(), 0);
    FUZZ_CHECK(copy != nullptr && copy != s.c() && map_case(text, upper) == copy);
    FUZZ_CHECK(s.str() == text);
    free(copy);
    char *same = upper ? strupper(s.c(), 1) : strlower(s.c(), 1);
    FUZZ_CHECK(same == s.c() && map_case(text, upper) == s.c());
  }
  {
    fuzz::Block s(text);
    bool upper = false;
    for (char c : text)
      upper |= fuzz::c_upper(c);
    FUZZ_CHECK(str_has_uppercase(s.c()) == (upper ? 1 : 0));
  }

  // strip_trail: trailing white space becomes NULs.
  {
    fuzz::Block s(text);
    size_t keep = text.size();
    while (keep > 0 && fuzz::c_space(text[keep - 1]))
      --keep;
    FUZZ_CHECK(strip_trail(s.c()) == s.c());
    FUZZ_CHECK(std::string(s.c()) == text.substr(0, keep));
    for (size_t i = keep; i < text.size(); ++i)
      FUZZ_CHECK(s.c()[i] == '\0');
  }

  // strstrip_newline: each newline goes with the white space after it.
  {
    fuzz::Block s(text);
    FUZZ_CHECK(strstrip_newline(s.c()) == s.c());
    FUZZ_CHECK(std::string(s.c()) == strip_newlines(text));
  }
  return 0;
}
