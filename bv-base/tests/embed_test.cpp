/*
 * Compares the files embedded in the program with their sources under BV_SOURCE_DIR: same order,
 * same paths, same bytes.
 */
#include "bv_base/embed.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace bv_embed {
std::span<const bv_base::EmbeddedFile> test_files();
}

namespace {

TEST(Embed, FilesKeepTheirOrderPathsAndExactBytes) {
  const auto files = bv_embed::test_files();
  // Has to stop the test, since the loop runs to files.size() and would index want[] past its
  // three entries.
  ASSERT_EQ(files.size(), 3u);
  const char* want[] = {"a.txt", "sub/b.bin", "empty"};
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(want[i]);
    EXPECT_EQ(files[i].path, want[i]);
    std::ifstream in(std::string(BV_SOURCE_DIR) + "/bv-base/tests/embed/" + want[i], std::ios::binary);
    const std::string disk{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(files[i].bytes.data()), files[i].bytes.size()), disk);
  }
}

}  // namespace
