// SPDX-License-Identifier: BSD-2-Clause
// Cursor splitters that honour backslashes or quotes, and the blank
// tokenizer. All three cut the caller's string in place with NULs.
#include "vemox-string.h"

#include "byte_set.h"
#include "chars.h"

#include <stdint.h>
#include <string.h>

namespace {

// Ends the field at *cursor with the NUL or delimiter at `stop` and moves the
// cursor past it (to null at the string's end). Returns the field.
char *end_field(char **cursor, char *stop) noexcept
{
  char *field = *cursor;
  if (*stop == '\0') {
    *cursor = nullptr;
  } else {
    *stop = '\0';
    *cursor = stop + 1;
  }
  return field;
}

} // namespace

extern "C" {

char *strsep_escaped(char **cursor, const char *delims) noexcept
{
  char *field = *cursor;
  if (field == nullptr)
    return nullptr;
  vemox::ByteSet stops(delims);
  stops.add(0);
  char *p = stops.find_first(field);
  // A delimiter right after a backslash of this field is text.
  while (*p != '\0' && p != field && p[-1] == '\\')
    p = stops.find_first(p + 1);
  return end_field(cursor, p);
}

char *strsep_quoted(char **cursor, const char *delims, const char *quotes) noexcept
{
  char *field = *cursor;
  if (field == nullptr)
    return nullptr;
  const vemox::ByteSet delim(delims);
  vemox::ByteSet stops(quotes);
  stops.add(delim);
  stops.add(0);
  char *p = stops.find_first(field);
  // Outside a quoted stretch p stops at the NUL, a delimiter or an opening
  // quote, tested in that order (a byte in both sets is a delimiter).
  while (*p != '\0' && !delim.has(uint8_t(*p))) {
    char *close = strchr(p + 1, *p);
    if (close == nullptr) { // unclosed: the field runs to the end
      p += strlen(p);
      break;
    }
    p = stops.find_first(close + 1);
  }
  return end_field(cursor, p);
}

int string_to_tokens(char *s, char **vec, int n) noexcept
{
  auto *p = reinterpret_cast<uint8_t *>(s);
  while (vemox::is_blank(*p))
    ++p;
  for (int count = 0;; ++count) {
    if (*p == '\0') {
      vec[count] = nullptr;
      return 1;
    }
    if (count + 1 >= n) // the last entry is kept for the null
      return 0;
    vec[count] = reinterpret_cast<char *>(p);
    while (*p != '\0' && !vemox::is_blank(*p))
      ++p;
    if (*p != '\0') // one blank ends the token; the next starts right behind it
      *p++ = '\0';
  }
}

} // extern "C"
