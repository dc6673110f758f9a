// SPDX-License-Identifier: BSD-2-Clause
// Hexadecimal text against models: stream_ascii2bin in every base (and
// stream_hex_ascii2bin) with a fuzzed capacity, strhexdump with a fuzzed
// size, and stream_bin2ascii_sep with and without a separator.
#include "fuzz_check.h"
#include "vemox-string.h"

#include <cerrno>
#include <vector>

namespace {

// A character that is no hex digit counts as 0, and letters count 10 to 15 whatever the base, so
// no text is rejected here.
unsigned digit(char c)
{
  if (c >= '0' && c <= '9')
    return unsigned(c - '0');
  if (c >= 'a' && c <= 'f')
    return unsigned(c - 'a' + 10);
  if (c >= 'A' && c <= 'F')
    return unsigned(c - 'A' + 10);
  return 0;
}

// Each pair becomes base * first + second, cut to eight bits; a last unpaired character gives its
// own value. In base 16 "1f2" gives 0x1f 0x02; in base 10 "1f" gives 10 + 15 = 25.
std::string model_ascii2bin(const std::string &t, unsigned base)
{
  std::string out;
  for (size_t i = 0; i < t.size(); i += 2) {
    if (i + 1 == t.size())
      out += char(digit(t[i]));
    else
      out += char(uint8_t(base * digit(t[i]) + digit(t[i + 1])));
  }
  return out;
}

const char kHex[] = "0123456789abcdef";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz::level_for(size);
  fuzz::Input in(data, size);
  const uint8_t b = in.byte();
  // Half the selector values take base 16, a quarter a base from 0 to 36, the rest any 32-bit
  // base, where the product wraps as unsigned.
  const unsigned base = b < 128 ? 16 : b < 192 ? b % 37 : unsigned(in.u64());
  const size_t slack = in.below(6);
  const size_t dump_size = in.below(80);
  fuzz::Block sep(in.next_text().substr(0, 3));
  fuzz::Block text(in.next_text());
  const std::string t = text.str();

  // Text to bytes, into a capacity around the need.
  const std::string want = model_ascii2bin(t, base);
  // Slack 0 to 2 is spare room; 3 to 5 leaves the capacity one byte short, or 0 for empty text,
  // which still fits.
  const size_t cap = slack < 3 ? want.size() + slack : (want.size() > 0 ? want.size() - 1 : 0);
  std::vector<uint8_t> out(cap + 1, 0xA5);
  size_t buflen = cap;
  errno = 0;
  int n = base == 16 && (b & 1) ? stream_hex_ascii2bin(out.data(), &buflen, text.c())
                                : stream_ascii2bin(out.data(), &buflen, text.c(), base);
  if (want.size() <= cap) {
    FUZZ_CHECK(size_t(n) == want.size() && buflen == want.size());
    FUZZ_CHECK(memcmp(out.data(), want.data(), want.size()) == 0);
    FUZZ_CHECK(out[want.size()] == 0xA5);
  } else {
    // Text that does not fit is refused whole: no partial result, and the first byte keeps its
    // fill.
    FUZZ_CHECK(n == 0 && buflen == 0 && errno == EINVAL);
    FUZZ_CHECK(out[0] == 0xA5);
  }
  FUZZ_CHECK(out[cap] == 0xA5);

  // strhexdump: "0x" and whole pairs that fit, of the bytes before the NUL.
  {
    std::vector<char> dump(dump_size + 1, '#');
    int d = strhexdump(dump.data(), dump_size, text.c());
    if (dump_size <= 2) {
      FUZZ_CHECK(size_t(d) == dump_size);
      if (dump_size == 2)
        FUZZ_CHECK(dump[0] == '0' && dump[1] == '\0');
      if (dump_size == 1)
        FUZZ_CHECK(dump[0] == '\0');
    } else {
      // "0x" and the NUL take three bytes. Size 8 leaves five, so two pairs fit and one byte stays
      // unused.
      size_t pairs = (dump_size - 3) / 2;
      pairs = pairs < t.size() ? pairs : t.size();
      std::string w = "0x";
      for (size_t i = 0; i < pairs; ++i)
        w += std::string{kHex[uint8_t(t[i]) >> 4], kHex[uint8_t(t[i]) & 15]};
      FUZZ_CHECK(size_t(d) == w.size() && memcmp(dump.data(), w.c_str(), w.size() + 1) == 0);
    }
    FUZZ_CHECK(dump[dump_size] == '#');
  }

  // Bytes to text with a separator, cut at 1023 characters.
  fuzz::Block raw(in.data(), in.size(), false);
  const char *sp = b & 2 ? nullptr : sep.c();
  const char *s = stream_bin2ascii_sep(raw.u(), raw.size(), sp);
  if (raw.size() == 0) {
    FUZZ_CHECK(strcmp(s, "NULL") == 0);
  } else {
    std::string w;
    // The last round may overshoot, so the cut comes after the loop: without a separator, 512
    // pairs make 1024 characters and the last one loses its second digit.
    for (size_t i = 0; i < raw.size() && w.size() < 1023; ++i) {
      if (i > 0 && sp)
        w += sp;
      w += std::string{kHex[raw.u()[i] >> 4], kHex[raw.u()[i] & 15]};
    }
    w = w.substr(0, 1023);
    FUZZ_CHECK(w == s);
  }
  FUZZ_CHECK(strcmp(stream_bin2ascii_sep(nullptr, 4, sp), "NULL") == 0);
  return 0;
}
