// SPDX-License-Identifier: BSD-2-Clause
// straddquoted and straddalwaysquoted with a fuzzed size: results stay in the
// buffer, and every write leaves a NUL at or before the last byte.
#include "fuzz_check.h"
#include "vemox-string.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz::Input in(data, size);
  size_t buf_size = in.below(300);
  bool always = in.byte() & 1;
  size_t name_len = in.below(8);
  std::string rest = in.rest_text();
  std::string name = rest.substr(0, name_len);
  std::string value = rest.substr(name.size());

  std::vector<char> buf(buf_size + 1, '#');
  char *start = buf.data();
  char *r = always ? straddalwaysquoted(start, buf_size, name.c_str(), value.c_str())
                   : straddquoted(start, buf_size, name.c_str(), value.c_str());
  FUZZ_CHECK(buf[buf_size] == '#');
  if (buf_size == 0) {
    FUZZ_CHECK(r == start);
    return 0;
  }
  FUZZ_CHECK(r >= start && r <= start + buf_size - 1);
  if (buf[0] != '#')
    FUZZ_CHECK(memchr(start, '\0', buf_size) != nullptr);
  return 0;
}
