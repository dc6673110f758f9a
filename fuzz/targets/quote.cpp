// SPDX-License-Identifier: BSD-2-Clause
// straddquoted and straddalwaysquoted with a fuzzed size, against a model of
// the quoting rules written unit by unit: the bytes, the result, and nothing
// written at or past start + size (nothing at all for a refusal).
#include "fuzz_check.h"
#include "vemox-string.h"

#include <vector>

namespace {

struct Outcome {
  std::string written; // every byte written, the NUL included
  size_t offset;       // result - start
};

// The rules: refusal; the smallest sizes; the name cut to size - 2; a bare
// value cut to the room; otherwise the quotes, with units (an escape pair, a
// "" and the byte after it) written whole or not at all.
Outcome model(size_t size, const std::string &name, const std::string &value, bool always)
{
  const std::string special = " \t\n\";'|()[]{}&$`\\<>*?#~!";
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
    high |= uint8_t(c) >= 0x80;
  if (!always && !value.empty() && value.find_first_of(special) == std::string::npos && !high &&
      value[0] != '=') {
    out += value.substr(0, room);
    return {out + '\0', out.size()};
  }
  if (room < 2)
    return {out + '\0', size - 1};
  std::string body;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    const bool escaped = c == '$' || c == '`' || c == '\\';
    std::string unit;
    if (i > 0 && uint8_t(value[i - 1]) >= 0x80 && (escaped || (c >= '0' && c <= '9')))
      unit = "\"\"";
    if (escaped)
      unit += '\\';
    unit += c;
    if (body.size() + unit.size() > room - 2)
      break;
    body += unit;
  }
  out += '"' + body + '"';
  return {out + '\0', out.size()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz::level_for(size);
  fuzz::Input in(data, size);
  size_t buf_size = in.below(300);
  bool always = in.byte() & 1;
  uint8_t null_value = in.byte();
  fuzz::Block name(in.next_text().substr(0, 12));
  fuzz::Block value(in.next_text());

  std::vector<char> buf(buf_size + 8, '#');
  char *start = buf.data();
  const char *v = null_value == 0xff ? nullptr : value.c();
  char *r = always ? straddalwaysquoted(start, buf_size, name.c(), v)
                   : straddquoted(start, buf_size, name.c(), v);
  Outcome want = model(buf_size, name.str(), v ? value.str() : "", always);
  FUZZ_CHECK(r == start + want.offset);
  FUZZ_CHECK(memcmp(start, want.written.data(), want.written.size()) == 0);
  // Nothing else written: the sentinel survives everywhere after the model's bytes.
  for (size_t i = want.written.size(); i < buf.size(); ++i)
    FUZZ_CHECK(buf[i] == '#');
  FUZZ_CHECK(straddquoted(nullptr, buf_size, name.c(), v) == nullptr);
  return 0;
}
