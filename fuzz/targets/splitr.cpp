// SPDX-License-Identifier: BSD-2-Clause
// str_list_splitr into an arena of fuzzed size and misalignment: nothing is
// written outside the usable part, the chain is valid, and the total needed
// lets a retry store every field.
#include "fuzz_check.h"
#include "vemox-string.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz::level_for(size);
  fuzz::Input in(data, size);
  size_t arena_size = in.below(2048);
  size_t skew = in.byte() % 8;
  int flags = in.byte() % 4;
  fuzz::Block text(in.rest_text());

  std::vector<unsigned char> mem(arena_size + skew + 64, 0xA5);
  unsigned char *arena = mem.data() + skew;
  str_list *head = reinterpret_cast<str_list *>(1);
  size_t total = str_list_splitr(&head, arena, arena_size, text.c(), ",:", flags);
  for (size_t i = 0; i < skew; i++)
    FUZZ_CHECK(mem[i] == 0xA5);
  for (size_t i = skew + arena_size; i < mem.size(); i++)
    FUZZ_CHECK(mem[i] == 0xA5);
  size_t nodes = 0;
  for (const str_list *n = head; n != nullptr; n = n->link) {
    FUZZ_CHECK(reinterpret_cast<const unsigned char *>(n) >= arena);
    FUZZ_CHECK(reinterpret_cast<const unsigned char *>(n->string) + strlen(n->string) <
               arena + arena_size);
    FUZZ_CHECK(++nodes <= text.size() + 1);
  }
  FUZZ_CHECK(total <= str_list_split_sz(text.c(), ",:"));
  if (total != 0) {
    std::vector<unsigned char> big(total + sizeof(void *));
    unsigned char *aligned = big.data();
    while (reinterpret_cast<uintptr_t>(aligned) % alignof(str_list) != 0)
      aligned++;
    FUZZ_CHECK(str_list_splitr(&head, aligned, total, text.c(), ",:", flags) == 0);
  }
  return 0;
}
