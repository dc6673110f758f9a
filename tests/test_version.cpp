// SPDX-License-Identifier: BSD-2-Clause
// Tests for the build version records.
#include "vemox-string.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <regex.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const vemox_sw_version &rec = vemox_57bcb973_libvemox_string_sw_version;

struct Field {
  const char *name;
  size_t offset, size;           // as the compiler lays out the type
  size_t want_offset, want_size; // as the record's format fixes them
  bool text;                     // NUL-terminated and NUL-filled
};

#define FIELD(member, off, extent, is_text)                                                        \
  Field                                                                                            \
  {                                                                                                \
#member, offsetof(vemox_sw_version, member), sizeof(vemox_sw_version::member), off, extent,    \
        is_text                                                                                    \
  }

const Field fields[] = {
    FIELD(magic, 0, 5, false),         FIELD(release_major, 5, 1, false),
    FIELD(reserved1, 6, 1, false),     FIELD(release_minor, 7, 1, false),
    FIELD(reserved2, 8, 2, false),     FIELD(build_stamp, 10, 128, true),
    FIELD(build_kind, 138, 32, true),  FIELD(build_account, 170, 16, true),
    FIELD(build_time, 186, 32, true),  FIELD(what_release, 218, 260, true),
    FIELD(banner, 478, 512, true),     FIELD(what_host, 990, 516, true),
    FIELD(build_host, 1506, 32, true), FIELD(build_directory, 1538, 256, true),
    FIELD(component, 1794, 66, true),
};

#undef FIELD

bool matches(const char *pattern, const char *text)
{
  regex_t re;
  if (regcomp(&re, pattern, REG_EXTENDED | REG_NOSUB) != 0)
    return false;
  bool ok = regexec(&re, text, 0, nullptr, 0) == 0;
  regfree(&re);
  return ok;
}

TEST(VersionRecord, LayoutIsTheFixedTable)
{
  EXPECT_EQ(sizeof(vemox_sw_version), 1860u);
  size_t end = 0;
  for (const Field &f : fields) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.offset, f.want_offset);
    EXPECT_EQ(f.size, f.want_size);
    EXPECT_EQ(f.offset, end) << "gap or overlap before the field";
    end = f.offset + f.size;
  }
  EXPECT_EQ(end, 1860u);
  EXPECT_EQ(sizeof(sw_version), 1860u);
}

TEST(VersionRecord, FixedBytesAndTerminatedTexts)
{
  auto *bytes = reinterpret_cast<const unsigned char *>(&rec);
  EXPECT_EQ(memcmp(bytes, "@KQZV", 5), 0);
  EXPECT_EQ(bytes[5], 1); // release 1.0
  EXPECT_EQ(bytes[6], 0);
  EXPECT_EQ(bytes[7], 0);
  EXPECT_EQ(bytes[8], 0);
  EXPECT_EQ(bytes[9], 0);
  EXPECT_EQ(memcmp(bytes + 1794, "LIBVEMOX-STRING", 16), 0);

  for (const Field &f : fields) {
    if (!f.text)
      continue;
    SCOPED_TRACE(f.name);
    const unsigned char *p = bytes + f.offset;
    size_t len = strnlen(reinterpret_cast<const char *>(p), f.size);
    ASSERT_LT(len, f.size) << "no NUL inside the field";
    for (size_t i = len; i < f.size; ++i)
      EXPECT_EQ(p[i], 0) << "byte " << i << " after the text";
  }
}

TEST(VersionRecord, TextFormats)
{
  // "YYYY-MM-DD HH:MM:SS UTC"
  ASSERT_TRUE(
      matches("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} UTC$", rec.build_time))
      << rec.build_time;
  const std::string time = rec.build_time;
  // The stamp carries the same instant: "YYYYMMDD.HHMMSS_<account>.r<revision>".
  const std::string stamp_head = time.substr(0, 4) + time.substr(5, 2) + time.substr(8, 2) + "." +
                                 time.substr(11, 2) + time.substr(14, 2) + time.substr(17, 2) +
                                 "_" + rec.build_account + ".r";
  const std::string stamp = rec.build_stamp;
  ASSERT_EQ(stamp.substr(0, stamp_head.size()), stamp_head);
  EXPECT_TRUE(matches("^[0-9]+$", stamp.c_str() + stamp_head.size())) << stamp;

  EXPECT_TRUE(matches("^[a-z0-9_-]+$", rec.build_kind)) << rec.build_kind;
  EXPECT_NE(rec.build_account[0], '\0');
  EXPECT_NE(rec.build_host[0], '\0');
  EXPECT_NE(rec.build_directory[0], '\0');

  const std::string component = rec.component;
  EXPECT_EQ(std::string(rec.what_release), "@(#)" + component + " release " + stamp + " built by " +
                                               rec.build_account + " on " + time);
  EXPECT_EQ(std::string(rec.what_host),
            std::string("@(#)") + rec.build_host + ":" + rec.build_directory);

  const std::string banner = rec.banner;
  const std::string banner_head =
      component + " release " + stamp + "\nBuilt by " + rec.build_account + " on " + time + "\n";
  ASSERT_EQ(banner.substr(0, banner_head.size()), banner_head);
  // Then at least one rights-notice line, every line ending in a newline.
  EXPECT_GT(banner.size(), banner_head.size());
  EXPECT_EQ(banner.back(), '\n');
}

TEST(VersionRecord, SecondRecordIsAllZero)
{
  const unsigned char zero[sizeof(vemox_sw_version)] = {};
  EXPECT_EQ(memcmp(&sw_version, zero, sizeof zero), 0);
}

// Both identification strings can be read from the library file without
// loading it, as a "what"-style scanner does: "@(#)" up to the next NUL.
// (The test's own references to the record go to a copy the executable
// holds, so the file is found through the loaded library's link map.)
TEST(VersionRecord, IdentificationStringsAreInTheLibraryFile)
{
  void *lib = dlopen("libvemox-string.so.1", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr) << dlerror();
  link_map *map = nullptr;
  ASSERT_EQ(dlinfo(lib, RTLD_DI_LINKMAP, &map), 0) << dlerror();
  const std::string path = map->l_name;
  dlclose(lib);
  FILE *f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr) << path;
  std::string image;
  char chunk[65536];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;)
    image.append(chunk, n);
  fclose(f);

  std::vector<std::string> found;
  for (size_t at = image.find("@(#)"); at != std::string::npos; at = image.find("@(#)", at + 1))
    found.emplace_back(image.c_str() + at, strnlen(image.c_str() + at, image.size() - at));
  for (const char *want : {rec.what_release, rec.what_host})
    EXPECT_NE(std::find(found.begin(), found.end(), want), found.end())
        << "\"" << want << "\" not in " << path;
}

} // namespace
