// SPDX-License-Identifier: BSD-2-Clause
// vstr split, tokens and fields: the splitters and the tokenizer.
#include "vstr.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace vstr {
namespace {

// Backs three commands that cut a text into pieces and print one piece per line. Each run function
// takes its text from the operands or standard input, refuses NUL bytes, hands C strings to a
// library splitter and gathers the pieces in one string before it writes anything. The splitters
// differ in how they hand back results: a linked list, a caller-sized pointer vector, or one field
// per call. The command table at the end ties each name to its help, options and run function.
constexpr const char *kSplitHelp = R"~(usage: vstr split [-d DELIMS] [--trim] [--unique] [TEXT...]

Splits the text at every character of DELIMS (default: a comma) and prints
one field per line. Two delimiters in a row, and a delimiter at either end,
give an empty field.

The text is the TEXT arguments joined by blanks or, without them, standard
input with one final newline removed, split as it is read (with --unique,
once it is all read).

Options:
  -d, --delims=DELIMS   the delimiter characters
  --trim                remove white space at both ends of each field
  --unique              print each distinct field once, at its first place
  -h, --help            show this help
)~";

constexpr const char *kTokensHelp = R"~(usage: vstr tokens [TEXT...]

Cuts the text at blanks (spaces and tabs) and prints one token per line. Each
blank ends one token, so a run of blanks gives empty tokens between them;
blanks at the start are skipped.

The text is the TEXT arguments joined by blanks or, without them, standard
input with one final newline removed, cut as it is read.

Options:
  -h, --help   show this help
)~";

constexpr const char *kFieldsHelp = R"~(usage: vstr fields --escaped [-d DELIMS] [TEXT...]
       vstr fields --quoted [-d DELIMS] [-q QUOTES] [TEXT...]

Splits the text at the characters of DELIMS (default: a comma) and prints one
field per line, like `split`, except where a delimiter is protected:

  --escaped   a delimiter right after a backslash does not split
  --quoted    a delimiter inside a stretch opened and closed by the same
              character of QUOTES (default: double quote and apostrophe)
              does not split

Backslashes and quotes stay in the fields. The text is the TEXT arguments
joined by blanks or, without them, standard input with one final newline
removed, split as it is read.

Options:
  --escaped             a backslash protects the delimiter after it
  --quoted              quotes protect the delimiters between them
  -d, --delims=DELIMS   the delimiter characters
  -q, --quotes=QUOTES   the quote characters (with --quoted)
  -h, --help            show this help
)~";

// Standard input, read block by block for a splitter that can take the
// text in pieces: `cut(data, fresh)` converts the complete fields at the
// front of `data` (whose bytes from `fresh` on are new) and returns how many
// bytes it used, the rest waiting for more input; `last(text)` converts
// what remains at the end, without the final newline. The last byte read
// always waits, since it may be that newline.
template <typename Cut, typename Last>
void stream_fields(Cut cut, Last last)
{
  constexpr size_t kBlock = 1 << 16;
  Input in("-");
  std::vector<char> block(kBlock);
  std::string data;
  unsigned long long offset = 0; // input offset of data[0]
  while (size_t n = in.read_some(block.data(), block.size())) {
    if (const void *nul = std::memchr(block.data(), '\0', n))
      fail(format("the text holds a NUL byte at offset %llu",
                  offset + data.size() + size_t(static_cast<const char *>(nul) - block.data())));
    const size_t fresh = data.empty() ? 0 : data.size() - 1;
    data.append(block.data(), n);
    const size_t used = cut(data, fresh);
    data.erase(0, used);
    offset += used;
  }
  if (!data.empty() && data.back() == '\n')
    data.pop_back();
  last(data);
}

// A field (or token) longer than this whose output is its text (split
// without --trim, tokens) goes out as it is read instead of being held.
constexpr size_t kLongField = 1 << 20;

// Goes on writing a long field: the bytes of `data` up to the first one
// that ends it (which is used, and ends the line of output), or all but the
// last byte. Returns the count used; `open` is cleared when the field ended.
template <typename IsEnd>
size_t go_on_long(std::string_view data, bool &open, IsEnd is_end)
{
  for (size_t j = 0; j + 1 < data.size(); ++j) {
    if (is_end(data[j])) {
      out().put(data.substr(0, j));
      out().put('\n');
      open = false;
      return j + 1;
    }
  }
  out().put(data.substr(0, data.size() - 1));
  return data.size() - 1;
}

// Starts writing the field at data[used...] once it is long; the new count
// used.
size_t start_long(std::string_view data, size_t used, bool &open)
{
  if (data.size() - 1 - used <= kLongField)
    return used;
  out().put(data.substr(used, data.size() - 1 - used));
  open = true;
  return data.size() - 1;
}

// At the end of the input: ends a long field in `text` and returns the
// rest after the byte that ends it, which holds whole fields; nothing when
// the field runs to the end.
template <typename IsEnd>
std::optional<std::string> end_long(const std::string &text, bool open, IsEnd is_end)
{
  if (!open)
    return text;
  const size_t j = size_t(std::find_if(text.begin(), text.end(), is_end) - text.begin());
  out().put(std::string_view(text).substr(0, j));
  out().put('\n');
  if (j == text.size())
    return std::nullopt;
  return text.substr(j + 1);
}

std::string split_text(const std::string &text, const std::string &delims, int flags)
{
  str_list *head = nullptr;
  if (str_list_split(&head, text.c_str(), delims.c_str(), flags) != 0)
    internal_error("str_list_split did not store every field");
  std::string result;
  for (const str_list *node = head; node; node = node->link) {
    result += node->string;
    result += '\n';
  }
  return result;
}

int run_split(const Args &args)
{
  const std::string delims = args.value("delims").value_or(",");
  int flags = 0;
  if (args.has("trim"))
    flags |= STR_LIST_TRIM;
  if (args.has("unique"))
    flags |= STR_LIST_UNIQUE;
  if (!args.operands.empty() || (flags & STR_LIST_UNIQUE)) {
    // --unique compares every field with all before it: the whole text.
    const std::string text = text_input(args);
    require_no_nul(text);
    out().put(split_text(text, delims, flags));
    return kExitOk;
  }
  // The fields before the last delimiter are complete, and split alone as
  // they do within the whole text. Without --trim a long field is its
  // output, and goes out as it is read.
  const auto is_delim = [&](char c) { return delims.find(c) != std::string::npos; };
  bool long_open = false;
  stream_fields(
      [&](const std::string &data, size_t fresh) -> size_t {
        size_t used = 0;
        if (long_open) {
          used = go_on_long(data, long_open, is_delim);
          if (long_open)
            return used;
        }
        for (size_t i = data.size() - 1; i-- > std::max(fresh, used);) {
          if (is_delim(data[i])) {
            out().put(split_text(data.substr(used, i - used), delims, flags));
            used = i + 1;
            break;
          }
        }
        return (flags & STR_LIST_TRIM) ? used : start_long(data, used, long_open);
      },
      [&](const std::string &text) {
        if (const std::optional<std::string> rest = end_long(text, long_open, is_delim))
          out().put(split_text(*rest, delims, flags));
      });
  return kExitOk;
}

// The tokens of `text`, each followed by a newline.
std::string tokens_of(std::string text)
{
  // At most one token more than there are blanks, and the null entry.
  size_t blanks = 0;
  for (unsigned char c : text)
    if (c < 0x80 && std::isblank(c))
      ++blanks;
  size_t entries = blanks + 2;
  std::vector<char *> vec;
  std::string work;
  for (;;) {
    if (entries > static_cast<size_t>(std::numeric_limits<int>::max()))
      fail("the text holds too many tokens");
    work = text;
    vec.assign(entries, nullptr);
    if (string_to_tokens(work.data(), vec.data(), static_cast<int>(entries)) == 1)
      break;
    entries *= 2; // the vector filled up: more room, from a fresh copy
  }
  std::string result;
  for (size_t i = 0; vec[i]; ++i) {
    result += vec[i];
    result += '\n';
  }
  return result;
}

bool is_blank(char c)
{
  const auto u = static_cast<unsigned char>(c);
  return u < 0x80 && std::isblank(u);
}

int run_tokens(const Args &args)
{
  if (!args.operands.empty()) {
    const std::string text = text_input(args);
    require_no_nul(text);
    out().put(tokens_of(text));
    return kExitOk;
  }
  // Blanks at the start of the text are skipped; after that every blank
  // ends a token, so the text up to its last blank gives complete tokens.
  // A piece after the start goes to the tokenizer behind a letter, which
  // keeps its first blanks from being skipped, and comes off its first
  // token again. An empty rest at the end gives no token. A long token
  // goes out as it is read.
  bool started = false;
  bool long_open = false;
  auto put_piece = [&](const std::string &piece) {
    std::string tokens = tokens_of("x" + piece);
    out().put(std::string_view(tokens).substr(1));
  };
  stream_fields(
      [&](const std::string &data, size_t fresh) -> size_t {
        size_t skip = 0;
        if (!started) {
          while (skip < data.size() - 1 && is_blank(data[skip]))
            ++skip;
          started = skip < data.size() - 1;
          if (!started)
            return skip;
          fresh = std::max(fresh, skip);
        }
        size_t used = skip;
        if (long_open) {
          used = go_on_long(data, long_open, is_blank);
          if (long_open)
            return used;
        }
        for (size_t i = data.size() - 1; i-- > std::max(fresh, used);) {
          if (is_blank(data[i])) {
            put_piece(data.substr(used, i + 1 - used));
            used = i + 1;
            break;
          }
        }
        return start_long(data, used, long_open);
      },
      [&](const std::string &text) {
        if (!started) {
          out().put(tokens_of(text));
          return;
        }
        const std::optional<std::string> rest = end_long(text, long_open, is_blank);
        if (rest && !rest->empty())
          put_piece(*rest);
      });
  return kExitOk;
}

int run_fields(const Args &args)
{
  const bool escaped = args.has("escaped"), quoted = args.has("quoted");
  if (escaped == quoted)
    usage_error("give either --escaped or --quoted");
  if (escaped && args.has("quotes"))
    usage_error("--quotes goes with --quoted only");
  const std::string delims = args.value("delims").value_or(",");
  const std::string quotes = args.value("quotes").value_or("\"'");
  // The fields of `text` (changed in place), each followed by a newline; the
  // last one left out when `keep_last`. Returns the offset of the last field.
  auto convert = [&](std::string &text, bool keep_last) {
    std::string result;
    char *cursor = text.data();
    char *last = cursor;
    while (char *field = escaped ? strsep_escaped(&cursor, delims.c_str())
                                 : strsep_quoted(&cursor, delims.c_str(), quotes.c_str())) {
      if (keep_last && !cursor) {
        last = field;
        break;
      }
      result += field;
      result += '\n';
    }
    out().put(result);
    return size_t(last - text.data());
  };
  if (!args.operands.empty()) {
    std::string text = text_input(args);
    require_no_nul(text);
    convert(text, false);
    return kExitOk;
  }
  // Every field but the last is complete: where a field ends depends on the
  // text from its start on alone, and the rest may still go on. The last
  // field is taken again with the next block, raw (the splitters change
  // nothing inside a field); blocks without a delimiter end no field.
  stream_fields(
      [&](const std::string &data, size_t fresh) -> size_t {
        if (data.find_first_of(delims, fresh) >= data.size() - 1)
          return 0;
        std::string work = data.substr(0, data.size() - 1);
        return convert(work, true);
      },
      [&](const std::string &text) {
        std::string work = text;
        convert(work, false);
      });
  return kExitOk;
}


// The long names must match the strings that the run functions pass to has() and value(), since
// arguments are stored under them.
constexpr Option kSplitOptions[] = {
    {'d', "delims", true}, {0, "trim", false}, {0, "unique", false}};
constexpr Option kFieldsOptions[] = {
    {0, "escaped", false}, {0, "quoted", false}, {'d', "delims", true}, {'q', "quotes", true}};

constexpr Command kCommands[] = {
    {"split", nullptr, kSplitHelp, kSplitOptions, false, run_split},
    {"tokens", nullptr, kTokensHelp, {}, false, run_tokens},
    {"fields", nullptr, kFieldsHelp, kFieldsOptions, false, run_fields},
};

} // namespace

std::span<const Command> split_commands()
{
  // The span refers to a table with static storage, so it stays valid after the return.
  return kCommands;
}

} // namespace vstr
