// SPDX-License-Identifier: BSD-2-Clause
// straddquoted and straddalwaysquoted with a fuzzed size, against the model
// of the quoting rules in tests/support: the bytes, the result, and nothing
// written at or past start + size (nothing at all for a refusal).
#include "fuzz_check.h"
#include "quote_model.h"
#include "vemox-string.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz::level_for(size);
  fuzz::Input in(data, size);
  size_t buf_size = in.below(300);
  bool always = in.byte() & 1;
  uint8_t null_value = in.byte();
  fuzz::Block name(in.next_text().substr(0, 12));
  fuzz::Block value(in.next_text());

  std::vector<char> buf(buf_size + 8, '#');
  char *start = buf.data();
  const char *v = null_value == 0xff ? nullptr : value.c();
  char *r = always ? straddalwaysquoted(start, buf_size, name.c(), v)
                   : straddquoted(start, buf_size, name.c(), v);
  vxquote::Outcome want = vxquote::add(buf_size, name.str(), v ? value.str() : "", always);
  FUZZ_CHECK(r == start + want.offset);
  FUZZ_CHECK(memcmp(start, want.written.data(), want.written.size()) == 0);
  // Nothing else written: the sentinel survives everywhere after the model's bytes.
  for (size_t i = want.written.size(); i < buf.size(); ++i)
    FUZZ_CHECK(buf[i] == '#');
  FUZZ_CHECK(straddquoted(nullptr, buf_size, name.c(), v) == nullptr);
  return 0;
}
