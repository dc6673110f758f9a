// SPDX-License-Identifier: BSD-2-Clause
// string_decode_rfc1035 on arbitrary wire bytes, and encode-decode round trips
// of well-formed names, through string_encode_rfc1035 and, name by name into
// an area of fuzzed capacity, string_encode_rfc1035_buffer.
#include "fuzz_check.h"
#include "vemox-string.h"

#include <cerrno>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz::level_for(size);
  fuzz::Input in(data, size);
  const char *seps[] = {nullptr, "", ",", ", "};
  const char *sep = seps[in.byte() % 4];
  const size_t capacity = in.below(600);

  // Arbitrary bytes: an exact-size heap copy lets ASan catch any read past count.
  fuzz::Block wire(in.data(), in.size(), false);
  errno = 0;
  const char *text = string_decode_rfc1035(wire.u(), wire.size(), sep);
  if (text == nullptr)
    FUZZ_CHECK(errno == EINVAL);
  else
    FUZZ_CHECK(strlen(text) <= 1023);

  // Names made of non-empty labels over [a-z0-9] survive encode then decode.
  std::string names;
  std::string expect;
  for (size_t i = 0; i < in.size(); i++) {
    uint8_t b = in.data()[i];
    char c = "abcdefghijklmnopqrstuvwxyz0123456789"[b % 36];
    if (b >= 216 && !names.empty() && names.back() != '.' && names.back() != ' ')
      c = b >= 236 ? ' ' : '.';
    names += c;
  }
  while (!names.empty() && (names.back() == '.' || names.back() == ' '))
    names.pop_back();
  uint32_t length = 0;
  errno = 0;
  const unsigned char *encoded = string_encode_rfc1035(names.c_str(), " ", &length);
  if (encoded == nullptr) {
    FUZZ_CHECK(errno == EINVAL); // too long a label, a piece or the whole run
    return 0;
  }
  FUZZ_CHECK(length <= 1024);
  std::vector<uint8_t> copy(encoded, encoded + length);
  const char *decoded = string_decode_rfc1035(copy.data(), copy.size(), " ");
  if (decoded != nullptr && names.size() <= 1023)
    FUZZ_CHECK(names == decoded);

  // Name by name into a caller's area: nothing past the capacity, the
  // counter moves only on success, and what was written decodes back.
  std::vector<uint8_t> area(capacity + 16, 0xA5);
  uint64_t counter = 0;
  std::string done;
  for (size_t at = 0; at <= names.size();) {
    size_t end = names.find(' ', at);
    if (end == std::string::npos)
      end = names.size();
    fuzz::Block name(names.substr(at, end - at));
    const uint64_t before = counter;
    errno = 0;
    int ok = string_encode_rfc1035_buffer(area.data(), capacity, &counter, name.c());
    if (ok == 1) {
      FUZZ_CHECK(counter > before && counter <= capacity);
      done += (done.empty() ? "" : " ") + name.str();
    } else {
      FUZZ_CHECK(ok == 0 && errno == EINVAL && counter == before);
      break;
    }
    at = end + 1;
  }
  for (size_t i = capacity; i < area.size(); ++i)
    FUZZ_CHECK(area[i] == 0xA5);
  if (counter > 0) {
    fuzz::Block wire(area.data(), size_t(counter), false);
    const char *back = string_decode_rfc1035(wire.u(), wire.size(), " ");
    if (done.size() <= 1023)
      FUZZ_CHECK(back != nullptr && done == back);
  }
  uint64_t c0 = 0;
  FUZZ_CHECK(string_encode_rfc1035_buffer(nullptr, 10, &c0, "a") == 0 && c0 == 0);
  return 0;
}
