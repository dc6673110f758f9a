// SPDX-License-Identifier: BSD-2-Clause
// string_decode_rfc1035 on arbitrary wire bytes, and encode-decode round trips
// of well-formed names.
#include "fuzz_check.h"
#include "vemox-string.h"

#include <cerrno>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz::Input in(data, size);
  const char *seps[] = {nullptr, "", ",", ", "};
  const char *sep = seps[in.byte() % 4];

  // Arbitrary bytes: an exact-size heap copy lets ASan catch any read past count.
  std::vector<uint8_t> wire(in.data(), in.data() + in.size());
  errno = 0;
  const char *text = string_decode_rfc1035(wire.data(), wire.size(), sep);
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
  return 0;
}
