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

// The record's fields, in order, as the header's type lays them out. The
// offsets are the header's own (its layout check pins them), never restated.
struct Field {
  const char *name;
  size_t offset, size;
  bool text; // NUL-terminated and NUL-filled
};

#define FIELD(member, is_text)                                                                     \
  Field                                                                                            \
  {                                                                                                \
#member, offsetof(vemox_sw_version, member), sizeof(vemox_sw_version::member), is_text         \
  }

const Field fields[] = {
    FIELD(magic, false),         FIELD(release_major, false),  FIELD(reserved1, false),
    FIELD(release_minor, false), FIELD(reserved2, false),      FIELD(build_stamp, true),
    FIELD(build_kind, true),     FIELD(build_account, true),   FIELD(build_time, true),
    FIELD(what_release, true),   FIELD(banner, true),          FIELD(what_host, true),
    FIELD(build_host, true),     FIELD(build_directory, true), FIELD(component, true),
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

TEST(VersionRecord, FieldsCoverTheRecordWithoutGaps)
{
  size_t end = 0;
  for (const Field &f : fields) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.offset, end) << "gap or overlap before the field";
    end = f.offset + f.size;
  }
  EXPECT_EQ(end, sizeof(vemox_sw_version));
  EXPECT_EQ(sizeof(sw_version), sizeof(vemox_sw_version));
}

TEST(VersionRecord, FixedBytesAndTerminatedTexts)
{
  auto *bytes = reinterpret_cast<const unsigned char *>(&rec);
  EXPECT_EQ(memcmp(rec.magic, "@KQZV", sizeof rec.magic), 0);
  EXPECT_EQ(rec.release_major[0], 1); // release 1.0
  EXPECT_EQ(rec.reserved1[0], 0);
  EXPECT_EQ(rec.release_minor[0], 0);
  EXPECT_EQ(rec.reserved2[0], 0);
  EXPECT_EQ(rec.reserved2[1], 0);
  EXPECT_EQ(memcmp(rec.component, "LIBVEMOX-STRING", 16), 0);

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
