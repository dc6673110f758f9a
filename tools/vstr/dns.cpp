// SPDX-License-Identifier: BSD-2-Clause
// vstr dns: domain names in the label form of RFC 1035. The wire rules that
// decide what is well formed are the library decoder's own (rfc1035_wire.h).
#include "vstr.h"

#include "rfc1035_wire.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>

namespace vstr {
namespace {

namespace rfc1035 = vemox::rfc1035;

constexpr const char *kHelp = R"~(usage: vstr dns encode [-s SEP] [--raw] NAME...
       vstr dns decode [-s SEP] [--raw] [HEX...]

Domain names in the label form of RFC 1035, with message compression.

  encode   the NAME arguments are joined with SEP (default: a blank) into
           one text, which is cut at every SEP into dotted names; they are
           encoded one after another, each later name compressed against the
           first one, and printed as hexadecimal (with --raw: as wire bytes).
           An empty name encodes as a single zero byte; a trailing dot adds
           nothing. A label may hold at most 63 bytes, a name at most 1023.
  decode   the encoded names, given as hexadecimal in the HEX arguments or on
           standard input (with --raw: wire bytes on standard input), are
           printed as dotted names with SEP (default: a blank) between them;
           empty names print nothing

Options:
  -s, --sep=SEP   separator between names
  --raw           encode: write wire bytes; decode: read wire bytes
  -h, --help      show this help
)~";

// The library's rule for cutting the names text: at every occurrence of the
// separator; a trailing separator adds no empty name.
std::vector<std::string> split_names(const std::string &text, const std::string &sep)
{
  std::vector<std::string> names;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t hit = text.find(sep, pos);
    if (hit == std::string::npos) {
      names.push_back(text.substr(pos));
      break;
    }
    names.push_back(text.substr(pos, hit - pos));
    pos = hit + sep.size();
  }
  return names;
}

// Encodes the names with string_encode_rfc1035_buffer into an area that
// grows as needed, so that the size of the run is not limited by the
// library's 1024-byte area; a name that the library refuses is reported with
// its place. The bytes are those string_encode_rfc1035 gives when they fit.
std::string encode_names_unbounded(const std::string &text, const std::string &sep)
{
  constexpr size_t kMaxName = 1023; // the longest name string_encode_rfc1035 takes
  const std::vector<std::string> names = split_names(text, sep);
  std::vector<unsigned char> area(1024);
  uint64_t used = 0;
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string &name = names[k];
    if (name.size() > kMaxName)
      fail(format("name %zu (%s) is %zu bytes long; a name may have at most %zu", k + 1,
                  shown(name).c_str(), name.size(), kMaxName));
    size_t label = 0, from = 0;
    while (from <= name.size()) {
      size_t dot = name.find('.', from);
      size_t len = (dot == std::string::npos ? name.size() : dot) - from;
      ++label;
      if (len > 63)
        fail(format("label %zu of name %zu (%s) is %zu bytes long; a label may "
                    "have at most 63",
                    label, k + 1, shown(name).c_str(), len));
      if (dot == std::string::npos)
        break;
      from = dot + 1;
    }
    // The uncompressed name needs at most its length plus two bytes.
    if (area.size() - used < name.size() + 2)
      area.resize(std::max(area.size() * 2, static_cast<size_t>(used) + name.size() + 2));
    errno = 0;
    if (string_encode_rfc1035_buffer(area.data(), area.size(), &used, name.c_str()) != 1)
      internal_error("string_encode_rfc1035_buffer refused a name that fits");
  }
  return std::string(reinterpret_cast<const char *>(area.data()), static_cast<size_t>(used));
}

int run_encode(const Args &args)
{
  if (args.operands.empty())
    usage_error("no NAME given");
  const std::string sep = args.value("sep").value_or(" ");
  if (sep.empty())
    usage_error("the separator may not be empty");
  const std::string text = join(args.operands, sep);
  std::string wire;
  uint32_t length = 0;
  errno = 0;
  if (const unsigned char *p = string_encode_rfc1035(text.c_str(), sep.c_str(), &length))
    wire.assign(reinterpret_cast<const char *>(p), length);
  else
    wire = encode_names_unbounded(text, sep); // too large for the area, or a bad name
  if (args.has("raw")) {
    out().put(wire);
  } else {
    std::string text;
    hex_dump_append(text, wire, nullptr, true);
    out().put(text + "\n");
  }
  return kExitOk;
}

// Where each name of an encoded run lies, read as the library's decoder reads
// it; used after the decoder refused the data, to say why and where, and to
// decode runs whose text is longer than the decoder's area.
struct WireName {
  size_t start = 0;     // offset of its first byte
  size_t end = 0;       // one past its zero byte or pointer
  bool pointer = false; // it ends in a compression pointer
  size_t target = 0;    // where that pointer points
};

struct WireScan {
  std::vector<WireName> names;
  std::string error;   // empty: well formed
  size_t text_len = 0; // length of the decoded text
};

WireScan scan_wire(const unsigned char *d, size_t n, size_t sep_len)
{
  WireScan scan;
  size_t r = 0; // loop invariant: r < n
  while (r < n) {
    WireName name;
    name.start = r;
    const size_t k = scan.names.size() + 1;
    bool following = false;
    size_t resume = 0, labels = 0, steps = 0;
    for (;;) {
      // The decoder itself stops a loop only when its output area fills.
      if (++steps > n) {
        scan.error = format("name %zu: the compression pointer at offset %zu leads into a loop", k,
                            name.end - 2);
        return scan;
      }
      if (rfc1035::is_pointer(d[r])) {
        const rfc1035::PointerRun run = rfc1035::follow_pointers(d, n, r);
        switch (run.result) {
        case rfc1035::Hop::kTruncated:
          scan.error = format("name %zu: the compression pointer at offset %zu lacks its "
                              "second byte",
                              k, run.at);
          return scan;
        case rfc1035::Hop::kTooMany:
          scan.error = format("name %zu: more than %d compression pointers in a row, the "
                              "last at offset %zu",
                              k, rfc1035::kMaxPointerRun, run.at);
          return scan;
        case rfc1035::Hop::kNotBackward:
          scan.error = format("name %zu: the compression pointer at offset %zu points to "
                              "offset %zu, which is not before it",
                              k, run.at, run.target);
          return scan;
        case rfc1035::Hop::kLanded:
          break;
        }
        if (!following) {
          following = true;
          resume = run.first_end;
          name.pointer = true;
          name.target = run.first_target;
          name.end = run.first_end;
        }
        r = run.at;
      }
      const size_t len = d[r];
      if (len == 0) {
        if (!following)
          name.end = r + 1;
        r = following ? resume : r + 1;
        break;
      }
      if (!rfc1035::label_fits(n, r, len)) {
        scan.error = format("name %zu: the label at offset %zu (length %zu) runs past the end "
                            "of the data (%zu bytes)",
                            k, r, len, n);
        return scan;
      }
      scan.text_len += labels > 0 ? len + 1 : scan.text_len == 0 ? len : len + sep_len;
      ++labels;
      r += 1 + len;
    }
    scan.names.push_back(name);
  }
  return scan;
}

// The library's decoder, on bytes the scan found well formed.
std::optional<std::string> decode_names(const std::string &wire, const char *sep)
{
  errno = 0;
  const char *text = string_decode_rfc1035(wire.data(), wire.size(), sep);
  if (!text)
    return std::nullopt;
  return std::string(text);
}

// Decodes a well-formed run whose text exceeds the decoder's 1023
// characters, one name at a time: each later name is decoded behind a copy
// of the first name, into which its compression pointer may point, and the
// first name's text is then taken off the front.
std::string decode_names_unbounded(const std::string &wire, const WireScan &scan,
                                   const std::string &sep)
{
  const WireName &first = scan.names.front();
  const std::string head = wire.substr(0, first.end);
  std::optional<std::string> head_text = decode_names(head, sep.c_str());
  if (!head_text)
    fail("name 1 alone decodes to more than 1023 characters");
  std::vector<std::string> texts;
  if (!head_text->empty())
    texts.push_back(*head_text);
  for (size_t k = 1; k < scan.names.size(); ++k) {
    const WireName &name = scan.names[k];
    if (name.pointer && name.target >= first.end)
      fail(format("the names decode to more than 1023 characters, and name %zu "
                  "points behind name 1, so they cannot be decoded one at a time",
                  k + 1));
    std::string both = head + wire.substr(name.start, name.end - name.start);
    std::optional<std::string> text = decode_names(both, sep.c_str());
    if (!text)
      fail(format("name %zu and name 1 together decode to more than 1023 "
                  "characters",
                  k + 1));
    std::string own;
    if (head_text->empty()) {
      own = *text;
    } else if (*text != *head_text) {
      if (text->compare(0, head_text->size() + sep.size(), *head_text + sep) != 0)
        internal_error("a name decoded behind the first name does not follow its text");
      own = text->substr(head_text->size() + sep.size());
    }
    if (!own.empty())
      texts.push_back(own);
  }
  return join(texts, sep);
}

int run_decode(const Args &args)
{
  const std::optional<std::string> sep_arg = args.value("sep");
  const std::string sep = sep_arg.value_or(" ");
  std::string wire;
  if (args.has("raw")) {
    if (!args.operands.empty())
      usage_error("--raw reads standard input; no HEX argument may be given");
    wire = Input("-").read_all();
  } else if (!args.operands.empty()) {
    wire = hex_parse(join(args.operands, " "), "", "the HEX argument");
  } else {
    wire = hex_parse(Input("-").read_all(), "", "the input (use --raw for wire bytes)");
  }
  if (std::optional<std::string> text = decode_names(wire, sep_arg ? sep.c_str() : nullptr)) {
    out().put(*text + "\n");
    return kExitOk;
  }
  const auto *bytes = reinterpret_cast<const unsigned char *>(wire.data());
  WireScan scan = scan_wire(bytes, wire.size(), sep.size());
  if (!scan.error.empty())
    fail("malformed wire name: " + scan.error);
  if (scan.text_len <= 1023)
    fail("malformed wire name (the decoder refused the data)");
  out().put(decode_names_unbounded(wire, scan, sep) + "\n");
  return kExitOk;
}

constexpr Option kOptions[] = {{'s', "sep", true}, {0, "raw", false}};

constexpr Command kCommands[] = {
    {"dns", "encode", kHelp, kOptions, false, run_encode},
    {"dns", "decode", kHelp, kOptions, false, run_decode},
};

} // namespace

std::span<const Command> dns_commands()
{
  return kCommands;
}

} // namespace vstr
