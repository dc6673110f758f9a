// SPDX-License-Identifier: BSD-2-Clause
// Test support: independent reference results from Python, in one process
// per test. The records go to a file, each as a 4-byte little-endian length
// and its bytes; the script's body sees them as the list `recs` of bytes
// objects and prints one line per result.
#ifndef VEMOX_TEST_PYTHON_REF_H
#define VEMOX_TEST_PYTHON_REF_H

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vxtest {

inline bool python_available()
{
  return system("python3 -c pass >/dev/null 2>&1") == 0;
}

// Runs `body` over the records and returns its output lines; an empty result
// (with a test failure recorded) when Python could not be run.
template <typename Record>
std::vector<std::string> python_lines(const std::string &body, const std::vector<Record> &records)
{
  const std::string base = testing::TempDir() + "vemox_py_" + std::to_string(getpid());
  const std::string data_path = base + ".bin", script_path = base + ".py";
  FILE *f = fopen(data_path.c_str(), "wb");
  if (f == nullptr) {
    ADD_FAILURE() << "cannot write " << data_path;
    return {};
  }
  for (const Record &r : records) {
    const size_t n = r.size();
    const uint8_t len[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    fwrite(len, 1, 4, f);
    if (n != 0)
      fwrite(r.data(), 1, n, f);
  }
  fclose(f);
  f = fopen(script_path.c_str(), "w");
  if (f == nullptr) {
    ADD_FAILURE() << "cannot write " << script_path;
    return {};
  }
  fputs("import base64, struct, sys\n"
        "d = open(sys.argv[1], 'rb').read()\n"
        "recs, i = [], 0\n"
        "while i < len(d):\n"
        "    (n,) = struct.unpack_from('<I', d, i)\n"
        "    recs.append(d[i + 4:i + 4 + n])\n"
        "    i += 4 + n\n",
        f);
  fputs(body.c_str(), f);
  fclose(f);

  std::vector<std::string> lines;
  FILE *p = popen(("python3 " + script_path + " " + data_path).c_str(), "r");
  if (p == nullptr) {
    ADD_FAILURE() << "cannot run python3";
  } else {
    std::string line;
    int c;
    while ((c = fgetc(p)) != EOF) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += char(c);
      }
    }
    EXPECT_EQ(pclose(p), 0) << "python3 failed";
  }
  unlink(data_path.c_str());
  unlink(script_path.c_str());
  return lines;
}

} // namespace vxtest

#endif
