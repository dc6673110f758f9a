// SPDX-License-Identifier: BSD-2-Clause
// vstr hex: hexadecimal text, streamed in blocks of whole digit pairs.
#include "vstr.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vstr {
namespace {

constexpr const char *kHelp = R"~(usage: vstr hex dump [-s SEP] [FILE]
       vstr hex encode [FILE]
       vstr hex decode [-s SEP] [FILE]

Hexadecimal text, two lower-case digits per byte.

  dump     print the bytes as digit pairs with SEP between them (default: a
           blank), on one line
  encode   print the bytes as digit pairs without separators, on one line
  decode   read digit pairs (either case) and write the bytes they spell;
           white space, and with -s every occurrence of SEP, is skipped
           (SEP is looked for before digits, so a SEP such as "0x" or "a"
           is skipped whole); any other character, or an odd number of
           digits, is an error

FILE is read instead of standard input ("-" is standard input). Input may be
of any length; it is converted in blocks as it is read. The decoded output is
always the bytes themselves, also on a terminal.

Options:
  -s, --sep=SEP   dump: the separator between bytes; decode: a separator to
                  skip
  --raw           decode: accepted for older scripts; it changes nothing
  -h, --help      show this help
)~";

constexpr size_t kReadBlock = 1 << 16;

bool is_hex_digit(unsigned char c)
{
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_white(unsigned char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Hexadecimal text to bytes, fed in pieces of any size.
class HexReader {
public:
  HexReader(std::string_view sep, std::string what) : sep_(sep), what_(std::move(what))
  {
    digits_.reserve(kSlice + kReadBlock);
  }

  // Parses text and appends the bytes of its whole digit pairs to `bytes`.
  // Unless `last`, a tail that may be the start of a separator is left: the
  // result is the count of bytes consumed, and the caller passes the rest
  // again in front of the next piece.
  size_t feed(std::string_view text, bool last, std::string &bytes)
  {
    const size_t keep = last || sep_.empty() ? 0 : std::min(text.size(), sep_.size() - 1);
    const size_t limit = text.size() - keep;
    size_t i = 0;
    while (i < limit) {
      const auto c = static_cast<unsigned char>(text[i]);
      // The separator first: one that starts with a digit ("a", "0x") is
      // skipped whole rather than read as digits.
      if (!sep_.empty() && c == static_cast<unsigned char>(sep_[0]) &&
          text.compare(i, sep_.size(), sep_) == 0) {
        i += sep_.size();
      } else if (is_hex_digit(c)) {
        digits_ += static_cast<char>(c);
        ++i;
      } else if (is_white(c)) {
        ++i;
      } else {
        fail(format("%s at offset %llu of %s is not a hexadecimal digit", shown_byte(c).c_str(),
                    offset_ + i, what_.c_str()));
      }
    }
    offset_ += i;
    if (last && digits_.size() % 2 != 0)
      fail(format("%s holds an odd number of hexadecimal digits (%llu)", what_.c_str(),
                  converted_ + digits_.size()));
    if (last || digits_.size() >= kSlice)
      convert(bytes);
    return i;
  }

private:
  // The library's converter wants a NUL-terminated text of whole pairs.
  void convert(std::string &bytes)
  {
    const size_t n = digits_.size() / 2 * 2;
    if (n == 0)
      return;
    const char odd = digits_.size() > n ? digits_[n] : '\0';
    digits_.resize(n);
    const size_t at = bytes.size();
    bytes.resize(at + n / 2);
    size_t buflen = n / 2;
    const int got = stream_hex_ascii2bin(bytes.data() + at, &buflen, digits_.c_str());
    if (got < 0 || static_cast<size_t>(got) != n / 2 || buflen != n / 2)
      internal_error("stream_hex_ascii2bin converted a different number of bytes");
    converted_ += n;
    digits_.clear();
    if (odd != '\0')
      digits_ += odd;
  }

  static constexpr size_t kSlice = 1 << 16; // digits per conversion, even
  std::string sep_;
  std::string what_;
  std::string digits_;               // digits not yet converted
  unsigned long long offset_ = 0;    // input offset of the next piece
  unsigned long long converted_ = 0; // digits converted so far
};

int run_dump_with(const Args &args, const char *sep)
{
  Input in(file_operand(args));
  std::vector<char> block(kReadBlock);
  std::string text;
  bool first = true;
  while (size_t n = in.read_some(block.data(), block.size())) {
    text.clear();
    hex_dump_append(text, std::string_view(block.data(), n), sep, first);
    out().put(text);
    first = false;
  }
  if (!first)
    out().put('\n');
  return kExitOk;
}

int run_dump(const Args &args)
{
  const std::string sep = args.value("sep").value_or(" ");
  return run_dump_with(args, sep.c_str());
}

int run_encode(const Args &args)
{
  return run_dump_with(args, nullptr);
}

int run_decode(const Args &args)
{
  const std::string path = file_operand(args);
  Input in(path);
  const std::string sep = args.value("sep").value_or("");
  HexReader reader(sep, path == "-" ? "the input" : in.name());
  // Room for a read behind what may be held back: less than one separator.
  std::vector<char> block(kReadBlock + sep.size());
  std::string bytes;
  size_t held = 0; // bytes kept in front of the block from the last piece
  for (;;) {
    const size_t n = in.read_some(block.data() + held, kReadBlock);
    const std::string_view text(block.data(), held + n);
    const size_t used = reader.feed(text, n == 0, bytes);
    out().put(bytes);
    bytes.clear();
    if (n == 0)
      break;
    held = text.size() - used;
    std::memmove(block.data(), block.data() + used, held);
  }
  return kExitOk;
}

constexpr Option kDumpOptions[] = {{'s', "sep", true}};
constexpr Option kDecodeOptions[] = {{'s', "sep", true}, {0, "raw", false}};

constexpr Command kCommands[] = {
    {"hex", "dump", kHelp, kDumpOptions, false, run_dump},
    {"hex", "encode", kHelp, {}, false, run_encode},
    {"hex", "decode", kHelp, kDecodeOptions, false, run_decode},
};

} // namespace

std::span<const Command> hex_commands()
{
  return kCommands;
}

void hex_dump_append(std::string &text, std::string_view data, const char *sep, bool first)
{
  // The library's dump area holds 1023 characters, so the data goes in
  // chunks whose dump fits, and the separators between chunks are written
  // here.
  constexpr size_t kArea = 1023;
  const size_t s = sep ? std::strlen(sep) : 0;
  const size_t per_chunk = (kArea + s) / (2 + s); // 2n + (n-1)s <= 1023, n >= 1
  for (size_t off = 0; off < data.size(); off += per_chunk) {
    const size_t n = std::min(per_chunk, data.size() - off);
    if ((off > 0 || !first) && sep)
      text += sep;
    const char *piece = stream_bin2ascii_sep(data.data() + off, n, sep);
    const size_t len = std::strlen(piece);
    if (len != 2 * n + (n - 1) * s)
      internal_error("stream_bin2ascii_sep cut a dump that fits its area");
    text.append(piece, len);
  }
}

std::string hex_parse(std::string_view text, std::string_view sep, const char *what)
{
  std::string bytes;
  HexReader(sep, what).feed(text, true, bytes);
  return bytes;
}

} // namespace vstr
