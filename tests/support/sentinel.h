// SPDX-License-Identifier: BSD-2-Clause
// Test support: runs a bounded writer (the escape converters, the quoting)
// on a sentinel-filled buffer and reports what it wrote.
#ifndef VEMOX_TEST_SENTINEL_H
#define VEMOX_TEST_SENTINEL_H

#include <gtest/gtest.h>

#include <stddef.h>

#include <string>

namespace vxtest {

constexpr char kSentinel = '#';

// Calls write(buffer, size) on `size` bytes followed by 64 more, all holding
// kSentinel, and returns the bytes written: from the start through the last
// byte that no longer holds the sentinel (a writer's output may hold the
// sentinel character or an early NUL inside it). A byte written at or past
// `size` fails the test; `label` names the writer in the message.
template <class Write>
std::string written_by(size_t size, Write &&write, const char *label = "")
{
  std::string buf(size + 64, kSentinel);
  write(buf.data(), size);
  size_t end = buf.size();
  while (end > 0 && buf[end - 1] == kSentinel)
    --end;
  EXPECT_LE(end, size) << label << ": wrote at or past start + size";
  return buf.substr(0, end);
}

} // namespace vxtest

#endif
