// SPDX-License-Identifier: BSD-2-Clause
// Every formatting entry point (sbuf_append, sbuf_vappend, sbuf_printf,
// sbuf_vprintf, sbuf_indent_append, snprintf_safe, strdupf) against the C
// library's vsnprintf, on formats built from the input: the conversions the
// string buffer formats itself (s d i u x X c % with l, ll, z) and the ones it
// hands on (flags, widths, precisions, h, hh, o, p), with extreme integers.
#include "fuzz_check.h"
#include "vemox-string.h"

#include <climits>
#include <cstdarg>
#include <vector>

#pragma clang diagnostic ignored "-Wformat-nonliteral"
#pragma clang diagnostic ignored "-Wformat-security"

namespace {

// The class of one argument, which fixes the type it is passed as.
enum Arg : uint8_t { kInt, kLong, kLongLong, kSize, kString };
constexpr size_t kMaxArgs = 4;

struct Plan {
  std::string fmt;
  Arg args[kMaxArgs];
  bool star[kMaxArgs] = {}; // a * width or precision
  size_t nargs = 0;
};

int64_t pick_integer(fuzz::Input &in)
{
  static const int64_t kEdges[] = {0,        1,        -1,        INT_MIN,   INT_MAX, UINT_MAX,
                                   LONG_MIN, LONG_MAX, LLONG_MIN, LLONG_MAX, 9,       10,
                                   99,       100,      0xff,      -128,      255,     65535};
  uint8_t b = in.byte();
  if (b < 128)
    return kEdges[b % (sizeof kEdges / sizeof kEdges[0])];
  return int64_t(in.u64());
}

// Appends one conversion, with its arguments' classes, to the plan.
void add_conversion(fuzz::Input &in, Plan &s)
{
  uint8_t shape = in.byte();
  s.fmt += '%';
  if (shape & 0x80) { // the forms vsnprintf formats: flags, width, precision
    static const char kFlags[] = "-+ #0";
    for (uint8_t f = in.byte(); f & 1 && s.fmt.size() < 200; f >>= 1)
      s.fmt += kFlags[in.byte() % 5];
    uint8_t w = in.byte();
    if (w % 4 == 1 && s.nargs < kMaxArgs - 1) {
      s.fmt += '*';
      s.star[s.nargs] = true;
      s.args[s.nargs++] = kInt;
    } else if (w % 4 == 2) {
      s.fmt += std::to_string(w % 40);
    }
    uint8_t p = in.byte();
    if (p % 4 == 1 && s.nargs < kMaxArgs - 1) {
      s.fmt += ".*";
      s.star[s.nargs] = true;
      s.args[s.nargs++] = kInt;
    } else if (p % 4 == 2) {
      s.fmt += "." + std::to_string(p % 30);
    }
  }
  static const char *const kLengths[] = {"", "", "l", "ll", "z", "h", "hh"};
  const char *len = kLengths[in.byte() % 7];
  static const char kConvs[] = "sdiuxXc%op";
  char conv = kConvs[in.byte() % 10];
  if (conv == 's' || conv == 'c' || conv == '%' || conv == 'p')
    len = ""; // %ls, %lc need wide arguments
  s.fmt += len;
  s.fmt += conv;
  if (conv == '%')
    return;
  Arg a = kInt;
  if (conv == 's' || conv == 'p')
    a = kString;
  else if (len[0] == 'z')
    a = kSize;
  else if (len[0] == 'l')
    a = len[1] == 'l' ? kLongLong : kLong;
  if (s.nargs < kMaxArgs)
    s.args[s.nargs++] = a;
  else
    s.fmt.pop_back(), s.fmt += '%'; // no argument left: a literal percent
}

struct Values {
  int64_t ints[kMaxArgs];
  const char *strings[kMaxArgs];
};

// The checker and the dispatch are instantiated for every combination of
// argument types; coverage of their own code would make each combination a
// new feature and swell the corpus, so only the library's code is traced.
#define VEMOX_FUZZ_UNTRACED __attribute__((no_sanitize("coverage")))

// Formats with the library and with vsnprintf, and compares.
class Checker {
public:
  explicit Checker(size_t storage_text) : storage_text_(storage_text) {}

  template <class... A>
  VEMOX_FUZZ_UNTRACED void run(const char *fmt, A... a)
  {
    char ref[4096];
    int n = snprintf(ref, sizeof ref, fmt, a...);
    FUZZ_CHECK(n >= 0 && size_t(n) < sizeof ref); // formats stay short
    const std::string want(ref, size_t(n));

    alignas(sbuf) char storage[sizeof(sbuf) + 80];
    sbuf *sb = nullptr;
    sbuf_init_buf(&sb, storage, sizeof(sbuf) + 1 + storage_text_);
    // The text may hold NULs (%c of 0): lengths are taken from pos.
    auto text = [&] { return std::string(sbuf_str(sb), size_t(sb->pos - sb->buf)); };
    sbuf_cpy(sb, "pre:");
    FUZZ_CHECK(sbuf_append(sb, fmt, a...) == n);
    FUZZ_CHECK(text() == "pre:" + want && sb->pos[0] == '\0');
    FUZZ_CHECK(sbuf_len(sb) == strlen(text().c_str()));
    FUZZ_CHECK(vappend(sb, fmt, a...) == n);
    FUZZ_CHECK(text() == "pre:" + want + want);
    FUZZ_CHECK(sbuf_printf(sb, fmt, a...) == n);
    FUZZ_CHECK(text() == want);
    FUZZ_CHECK(vprintf_(sb, fmt, a...) == n && text() == want);
    int level = int(storage_text_ % 4) - 1;
    FUZZ_CHECK(sbuf_indent_append(sb, level, fmt, a...) == n);
    FUZZ_CHECK(text() == want + std::string(level > 0 ? 2 * size_t(level) : 0, ' ') + want);
    sbuf_free(sb);

    // snprintf_safe: vsnprintf's text, and its count clamped to the size.
    int size = int(storage_text_ % 3 == 0 ? storage_text_ : size_t(n) + 2 - storage_text_ % 3);
    std::vector<char> buf(size_t(size > 0 ? size : 0) + 1, '#');
    int r = snprintf_safe(size > 0 ? buf.data() : nullptr, size, fmt, a...);
    if (size <= 0) {
      FUZZ_CHECK(r == 0);
    } else {
      FUZZ_CHECK(r == (n < size ? n : size));
      size_t kept = size_t(n) < size_t(size) ? size_t(n) : size_t(size) - 1;
      FUZZ_CHECK(memcmp(buf.data(), ref, kept) == 0 && buf[kept] == '\0');
      FUZZ_CHECK(buf[size_t(size)] == '#');
    }

    char *d = strdupf(fmt, a...);
    FUZZ_CHECK(d != nullptr);
    size_t cut = strnlen(ref, size_t(n) < 1023 ? size_t(n) : 1023);
    FUZZ_CHECK(strlen(d) == cut && memcmp(d, ref, cut) == 0);
    free(d);
  }

private:
  static int vappend(sbuf *sb, const char *fmt, ...)
  {
    va_list ap;
    va_start(ap, fmt);
    int r = sbuf_vappend(sb, fmt, ap);
    va_end(ap);
    return r;
  }
  static int vprintf_(sbuf *sb, const char *fmt, ...)
  {
    va_list ap;
    va_start(ap, fmt);
    int r = sbuf_vprintf(sb, fmt, ap);
    va_end(ap);
    return r;
  }

  size_t storage_text_;
};

// Passes the arguments with the types their classes name, one at a time.
template <size_t I, class... A>
VEMOX_FUZZ_UNTRACED void dispatch(Checker &c, const Plan &s, const Values &v, A... a)
{
  if constexpr (I == kMaxArgs) {
    c.run(s.fmt.c_str(), a...);
  } else {
    if (I == s.nargs) {
      c.run(s.fmt.c_str(), a...);
      return;
    }
    switch (s.args[I]) {
    case kInt:
      return dispatch<I + 1>(c, s, v, a..., int(v.ints[I]));
    case kLong:
      return dispatch<I + 1>(c, s, v, a..., long(v.ints[I]));
    case kLongLong:
      return dispatch<I + 1>(c, s, v, a..., static_cast<long long>(v.ints[I]));
    case kSize:
      return dispatch<I + 1>(c, s, v, a..., size_t(v.ints[I]));
    case kString:
      return dispatch<I + 1>(c, s, v, a..., v.strings[I]);
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz::level_for(size);
  fuzz::Input in(data, size);
  Checker checker(in.byte() % 80);
  Plan plan;
  for (size_t k = 1 + in.byte() % 4; k > 0; --k) {
    std::string lit = in.next_text().substr(0, 40);
    for (char &ch : lit)
      if (ch == '%')
        ch = '_'; // literal percent signs come only from the conversions
    plan.fmt += lit;
    add_conversion(in, plan);
  }
  Values v{};
  std::vector<fuzz::Block *> blocks;
  for (size_t i = 0; i < plan.nargs; ++i) {
    v.ints[i] = pick_integer(in);
    if (plan.args[i] == kString) {
      uint8_t kind = in.byte();
      if (kind % 8 == 0) {
        v.strings[i] = nullptr; // glibc prints "(null)"; %p prints "(nil)"
      } else {
        blocks.push_back(new fuzz::Block(in.next_text().substr(0, 200)));
        v.strings[i] = blocks.back()->c();
      }
    }
  }
  // A * width or precision: bound it so the text stays short.
  for (size_t i = 0; i < plan.nargs; ++i)
    if (plan.star[i])
      v.ints[i] %= 300;
  dispatch<0>(checker, plan, v);
  for (fuzz::Block *b : blocks)
    delete b;
  return 0;
}
