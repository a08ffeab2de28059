/*
 * Checks that a read returns the whole content of a regular file within the size cap, also through
 * a link, and that anything else is refused with a fixed error text.
 */
#include "bv_assets/file_read.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include <bv_base/testing/temp_dir.hpp>

namespace {

namespace fs = std::filesystem;

TEST(ReadRegularFile, ReadsOnlyRegularFilesUpToTheCap) {
  bv_base::testing::TempDir tmp("file-read");
  std::ofstream(tmp / "small.ron", std::ios::binary) << "abc";
  ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
  fs::create_directory(tmp / "folder");
  fs::create_symlink(tmp / "small.ron", tmp / "link.ron");

  // The cap is inclusive: three bytes pass a cap of 3, while the first refused case below asks for
  // 2.
  EXPECT_EQ(bv_assets::read_regular_file(tmp / "small.ron", 3), "abc");
  EXPECT_EQ(bv_assets::read_regular_file(tmp / "link.ron"), "abc");
  const struct {
    const char* name;
    std::uintmax_t cap;
    const char* error;
  } refused[] = {
      {"small.ron", 2, "larger than 2 bytes"},
      {"pipe", 100, "not a regular file"},  // would block a plain open
      {"folder", 100, "Is a directory"},
      {"missing", 100, "No such file or directory"},
  };
  for (const auto& c : refused) {
    const auto got = bv_assets::read_regular_file(tmp / c.name, c.cap);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error(), c.error);
  }
}

}  // namespace
