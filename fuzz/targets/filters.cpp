// SPDX-License-Identifier: BSD-2-Clause
// snstrprintable and strcreplace with fuzzed sizes.
#include "fuzz_check.h"
#include "vemox-string.h"

#include <cerrno>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz::Input in(data, size);
  size_t buf_size = in.below(1500);
  bool fixed = in.byte() & 1;
  std::vector<char> buf(buf_size + 1, '#');
  std::vector<uint8_t> bytes(in.data(), in.data() + in.size());

  errno = 0;
  char *p = snstrprintable(fixed ? nullptr : buf.data(), buf_size, bytes.data(), bytes.size());
  size_t room = fixed ? 1024 : buf_size;
  if (bytes.empty() || bytes.size() >= room)
    FUZZ_CHECK(p == nullptr && errno == EINVAL);
  else
    FUZZ_CHECK(p != nullptr && strlen(p) == bytes.size());
  FUZZ_CHECK(buf[buf_size] == '#');

  std::string src = in.rest_text();
  char *q = strcreplace(fixed ? nullptr : buf.data(), buf_size, src.c_str(), " \t", '_');
  size_t cap = (fixed || buf_size == 0) ? 1024 : buf_size;
  FUZZ_CHECK(strlen(q) < cap && strlen(q) <= src.size());
  FUZZ_CHECK(strpbrk(q, " \t") == nullptr);
  FUZZ_CHECK(buf[buf_size] == '#');
  return 0;
}
