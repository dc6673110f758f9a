// SPDX-License-Identifier: BSD-2-Clause
// String lists against a model: str_list_split (the library's arena) and
// str_list_splitr into an arena of str_list_split_sz bytes give the fields
// strsep would cut, trimmed and de-duplicated as the flags say;
// str_list_join writes them back with its size rule; str_list_find and
// str_list_new find and copy them.
#include "fuzz_check.h"
#include "vemox-string.h"

#include <vector>

namespace {

std::vector<std::string> model_split(const std::string &s, const std::string &delims, int flags)
{
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    size_t e = s.find_first_of(delims, at);
    std::string f = s.substr(at, e == std::string::npos ? std::string::npos : e - at);
    if (flags & STR_LIST_TRIM) {
      size_t b = 0, t = f.size();
      while (b < t && fuzz::c_space(f[b]))
        ++b;
      while (t > b && fuzz::c_space(f[t - 1]))
        --t;
      f = f.substr(b, t - b);
    }
    bool seen = false;
    if (flags & STR_LIST_UNIQUE)
      for (const std::string &o : out)
        seen |= o == f;
    if (!seen)
      out.push_back(f);
    if (e == std::string::npos)
      return out;
    at = e + 1;
  }
}

std::vector<std::string> chain(const str_list *head)
{
  std::vector<std::string> out;
  for (; head != nullptr; head = head->link) {
    out.emplace_back(head->string);
    FUZZ_CHECK(out.size() <= 100000);
  }
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  fuzz::level_for(size);
  fuzz::Input in(data, size);
  const int flags = in.byte() % 4;
  const char sep = char(in.byte());
  const size_t join_slack = in.below(8);
  fuzz::Block delims(in.next_text().substr(0, 4));
  fuzz::Block text(in.next_text());
  const std::vector<std::string> want = model_split(text.str(), delims.str(), flags);

  str_list *head = nullptr;
  FUZZ_CHECK(str_list_split(&head, text.c(), delims.c(), flags) == 0);
  FUZZ_CHECK(chain(head) == want);

  // The same into a caller's arena of exactly the measured size.
  size_t need = str_list_split_sz(text.c(), delims.c());
  FUZZ_CHECK(need >= want.size() * sizeof(void *));
  std::vector<void *> arena(need / sizeof(void *) + 1);
  str_list *mine = nullptr;
  FUZZ_CHECK(str_list_splitr(&mine, arena.data(), need, text.c(), delims.c(), flags) == 0);
  FUZZ_CHECK(chain(mine) == want);

  // Splitting a field of the library's chain again, in the library's arena.
  if (head != nullptr) {
    std::string first = head->string;
    str_list *again = nullptr;
    FUZZ_CHECK(str_list_split(&again, head->string, delims.c(), flags) == 0);
    FUZZ_CHECK(chain(again) == model_split(first, delims.str(), flags));
  }

  // Join: the text with the separator, 0 when size > length + 2, else that total.
  std::string joined;
  for (size_t i = 0; i < want.size(); ++i)
    joined += (i ? std::string(1, sep) : "") + want[i];
  const size_t total = joined.size() + 2;
  const size_t jsize = join_slack < 4 ? total + 1 - join_slack : join_slack - 4;
  std::vector<char> buf(jsize + 1, '#');
  size_t r = str_list_join(mine, buf.data(), jsize, sep);
  if (jsize > total) {
    FUZZ_CHECK(r == 0);
    FUZZ_CHECK(memcmp(buf.data(), joined.c_str(), joined.size() + 1) == 0);
  } else {
    FUZZ_CHECK(r == total);
  }
  FUZZ_CHECK(buf[jsize] == '#');

  // Find each field (the first node holding its text), and heap copies.
  for (const str_list *n = mine; n != nullptr; n = n->link) {
    const str_list *f = str_list_find(mine, n->string);
    FUZZ_CHECK(f != nullptr && strcmp(f->string, n->string) == 0);
    for (const str_list *e = mine; e != f; e = e->link)
      FUZZ_CHECK(strcmp(e->string, n->string) != 0);
  }
  fuzz::Block probe(in.next_text());
  const str_list *f = str_list_find(mine, probe.c());
  bool present = false;
  for (const std::string &w : want)
    present |= w == probe.str();
  FUZZ_CHECK((f != nullptr) == present);
  str_list *node = str_list_new(probe.c());
  FUZZ_CHECK(node != nullptr && node->link == nullptr && probe.str() == node->string);
  FUZZ_CHECK(str_list_find(node, probe.c()) == node);
  free(node);
  return 0;
}
