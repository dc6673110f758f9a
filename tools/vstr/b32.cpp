// SPDX-License-Identifier: BSD-2-Clause
// vstr b32: Base32 of RFC 4648, streamed in blocks of whole groups.
#include "vstr.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace vstr {
namespace {

constexpr const char *kHelp = R"~(usage: vstr b32 encode [--rfc4648] [-w COLS] [FILE]
       vstr b32 decode [--strict] [FILE]

Base32 of RFC 4648.

  encode   read bytes and print their Base32 text, in lower case without "="
           padding; with --rfc4648 in upper case with "=" padding, the form
           that base32 writes
  decode   read Base32 text and write the bytes it spells. The default
           reading is lenient, the library's rule: letter case, white space
           and every other byte that is not a Base32 character are skipped,
           and the digits 0 and 1 read as o and l; "=" padding ends a unit,
           which decodes on its own, so that joined outputs of base32 decode
           as base32 -d decodes them (unpadded text is one unit). With
           --strict any such skipped byte fails the decode, except line
           breaks and "=" padding at the end

FILE is read instead of standard input ("-" is standard input). Input may be
of any length; it is converted in blocks as it is read. The decoded output is
always the bytes themselves, also on a terminal. A decode fails when the
count of Base32 characters of a unit leaves 1, 3 or 6 over a multiple of 8,
which no whole number of bytes can give.

Options:
  --rfc4648          encode: upper case and "=" padding
  -w, --wrap=COLS    encode: end a line after every COLS characters; 0, the
                     default, writes the whole text on one line
  --strict           decode: fail, naming its offset, on the first byte that
                     the lenient reading would skip
  --raw              decode: accepted for older scripts; it changes nothing
  -h, --help         show this help
)~";

// Input bytes per encoder call: whole groups of 5 bytes, so that the pieces'
// Base32 texts join seamlessly.
constexpr size_t kEncodeBlock = 5 * 8192;
// Base32 characters per decoder call: whole groups of 8.
constexpr size_t kDecodeBlock = 8 * 8192;
// Input bytes read per step of the decoder.
constexpr size_t kReadBlock = 1 << 16;

using Offset = unsigned long long; // offsets into inputs of any length

// The Base32 characters of the library's decoder: letters of either case,
// the digits 2 to 7, and 0 and 1, which read as o and l.
constexpr bool is_base32(unsigned char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '7');
}

struct Base32Table {
  bool valid[256];
};

constexpr Base32Table make_table()
{
  Base32Table t{};
  for (int c = 0; c < 256; ++c)
    t.valid[c] = is_base32(static_cast<unsigned char>(c));
  return t;
}

constexpr Base32Table kBase32 = make_table();

size_t wrap_width(const Args &args)
{
  const std::optional<std::string> cols = args.value("wrap");
  if (!cols)
    return 0;
  errno = 0;
  char *end = nullptr;
  const unsigned long long n = std::strtoull(cols->c_str(), &end, 10);
  if (cols->empty() || *end != '\0' || (*cols)[0] == '-' || (*cols)[0] == '+' || errno != 0 ||
      n > 1'000'000'000)
    usage_error(format("invalid wrap width %s: give a number of columns, 0 for none",
                       shown(*cols).c_str()));
  return static_cast<size_t>(n);
}

// Writes the encoded text, ending a line after every `width` characters
// (never for width 0).
class Wrapper {
public:
  explicit Wrapper(size_t width) : width_(width) {}
  void put(const char *text, size_t n)
  {
    written_ = written_ || n > 0;
    if (width_ == 0) {
      out().put(std::string_view(text, n));
      return;
    }
    lines_.clear();
    while (n > 0) {
      const size_t take = std::min(n, width_ - column_);
      lines_.append(text, take);
      text += take;
      n -= take;
      column_ += take;
      if (column_ == width_) {
        lines_ += '\n';
        column_ = 0;
      }
    }
    out().put(lines_);
  }
  // The final line break: after a part line, or after the one line.
  void finish()
  {
    if (written_ && (width_ == 0 || column_ > 0))
      out().put('\n');
  }

private:
  size_t width_;
  size_t column_ = 0;
  bool written_ = false;
  std::string lines_; // a block's text with its line breaks
};

int run_encode(const Args &args)
{
  const bool rfc4648 = args.has("rfc4648");
  Wrapper wrapper(wrap_width(args));
  Input in(file_operand(args));
  std::vector<char> data(kEncodeBlock);
  std::vector<char> piece(kEncodeBlock / 5 * 8 + 8);
  for (;;) {
    const size_t n = in.fill(data.data(), data.size());
    if (n == 0)
      break;
    size_t len = (8 * n + 4) / 5;
    const int got = string_encode32(data.data(), n, piece.data(), piece.size());
    if (got <= 0 || static_cast<size_t>(got) != len)
      internal_error("string_encode32 wrote a different number of characters");
    if (rfc4648) {
      // ASCII only: the locale's case mapping has no say in the RFC's alphabet.
      char *const text = piece.data();
      for (size_t i = 0; i < len; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        text[i] = static_cast<char>(unsigned(c - 'a') < 26u ? c - ('a' - 'A') : c);
      }
      while (len % 8 != 0) // only the last block ends in a part group
        piece[len++] = '=';
    }
    wrapper.put(piece.data(), len);
    if (n < data.size())
      break;
  }
  wrapper.finish();
  return kExitOk;
}

class Decoder {
public:
  explicit Decoder(bool strict) : strict_(strict) { pending_.reserve(kDecodeBlock + kReadBlock); }

  void feed(const unsigned char *p, size_t n)
  {
    for (size_t i = 0; i < n;) {
      size_t j = i;
      while (j < n && kBase32.valid[p[j]])
        ++j;
      if (j > i)
        take_run(p + i, j - i, offset_ + i);
      if (j < n) {
        skip(p[j], offset_ + j);
        ++j;
      }
      i = j;
    }
    offset_ += n;
    if (pending_.size() >= kDecodeBlock)
      decode(pending_.size() / 8 * 8);
  }

  void finish()
  {
    const Offset count = decoded_ + pending_.size();
    if (pad_count_ > 0 && (count % 8 == 0 || (count + pad_count_) % 8 != 0))
      fail(format("the \"=\" padding at offset %llu (%llu of them) does not fill the last "
                  "group of %llu Base32 characters up to 8",
                  pad_at_, pad_count_, count % 8));
    if (!pending_.empty())
      decode(pending_.size());
  }

private:
  // A run of k Base32 characters at input offset `at`.
  void take_run(const unsigned char *run, size_t k, Offset at)
  {
    if (pad_count_ > 0)
      fail(format("%s at offset %llu follows the \"=\" padding that starts at offset %llu",
                  shown_byte(run[0]).c_str(), at, pad_at_));
    // The last character of the run that starts a group of 8, if any.
    const size_t first = (8 - (decoded_ + pending_.size()) % 8) % 8;
    if (first < k)
      group_ = at + first + (k - 1 - first) / 8 * 8;
    pending_.append(reinterpret_cast<const char *>(run), k);
  }

  // A byte that the lenient reading skips, at input offset `at`.
  void skip(unsigned char c, Offset at)
  {
    if (!strict_) {
      if (c == '=')
        end_unit(at);
      return;
    }
    if (c == '=') {
      if (pad_count_++ == 0)
        pad_at_ = at;
    } else if (c != '\n') {
      fail(format("%s at offset %llu is not a Base32 character (without --strict it "
                  "would be skipped)",
                  shown_byte(c).c_str(), at));
    }
  }

  // The lenient reading takes "=" as the end of a unit (one encoded text,
  // as when the outputs of several encoders are joined): the characters
  // since the last unit decode on their own, as a whole text, and the next
  // unit starts afresh. Further "=" of the same padding end nothing.
  void end_unit(Offset at)
  {
    if (decoded_ + pending_.size() == 0)
      return;
    pad_at_ = at;
    padded_ = true;
    decode(pending_.size());
    decoded_ = 0;
    padded_ = false;
  }

  // Decodes the first n pending characters; n is a multiple of 8 except at
  // the end, where the library checks the length of the last group.
  void decode(size_t n)
  {
    piece_.resize(n / 8 * 5 + 5);
    const size_t want = n * 5 / 8;
    errno = 0;
    const int got = string_decode32(pending_.data(), n, piece_.data(), piece_.size());
    if (got == 0 && errno == EINVAL) {
      const Offset count = decoded_ + n;
      if (padded_)
        fail(format("bad Base32 length: the text before the \"=\" padding at offset %llu holds "
                    "%llu Base32 character%s, and its last group of %llu (from offset %llu) "
                    "cannot end on a whole byte",
                    pad_at_, count, count == 1 ? "" : "s", count % 8, group_));
      fail(format("bad Base32 length: the input holds %llu Base32 character%s, and its last "
                  "group of %llu (from offset %llu) cannot end on a whole byte",
                  count, count == 1 ? "" : "s", count % 8, group_));
    }
    if (got < 0 || static_cast<size_t>(got) != want)
      internal_error("string_decode32 wrote a different number of bytes");
    out().put(std::string_view(reinterpret_cast<const char *>(piece_.data()), want));
    decoded_ += n;
    pending_.erase(0, n);
  }

  bool strict_;
  bool padded_ = false;              // lenient: the unit being decoded ends at "=" padding
  std::string pending_;              // Base32 characters not yet decoded
  std::vector<unsigned char> piece_; // the decoder's output
  Offset decoded_ = 0;               // Base32 characters decoded so far
  Offset offset_ = 0;                // input offset of the next byte
  Offset group_ = 0;                 // input offset of the current group's first character
  Offset pad_count_ = 0;             // --strict: "=" seen so far
  Offset pad_at_ = 0;                // --strict: offset of the first "="
};

int run_decode(const Args &args)
{
  Decoder decoder(args.has("strict"));
  Input in(file_operand(args));
  std::vector<char> block(kReadBlock);
  while (size_t n = in.read_some(block.data(), block.size()))
    decoder.feed(reinterpret_cast<const unsigned char *>(block.data()), n);
  decoder.finish();
  return kExitOk;
}

constexpr Option kEncodeOptions[] = {{0, "rfc4648", false}, {'w', "wrap", true}};
constexpr Option kDecodeOptions[] = {{0, "strict", false}, {0, "raw", false}};

constexpr Command kCommands[] = {
    {"b32", "encode", kHelp, kEncodeOptions, false, run_encode},
    {"b32", "decode", kHelp, kDecodeOptions, false, run_decode},
};

} // namespace

std::span<const Command> b32_commands()
{
  return kCommands;
}

} // namespace vstr
