/*
 * Checks writing single files and bringing the program's own files in an asset tree up to date.
 * Each test sets up a temporary folder, calls `write_file` or `refresh_ours`, and reads the result
 * back from disk. The refresh is steered by the version marker in the tree: a matching one means
 * that nothing is written, any other state means that the own files are written again. The refresh
 * never writes the marker, so a second call without one does the work again.
 */
#include "bv_import/import.hpp"

#include <gtest/gtest.h>

#include "bv_assets/file_read.hpp"
#include "bv_base/testing/temp_dir.hpp"
#include "bv_import/own_files.hpp"

namespace bv_import::import {
namespace {

using bv_base::testing::TempDir;

std::string read(const std::filesystem::path& p) {
  auto bytes = bv_assets::read_regular_file(p);
  return bytes ? *bytes : "<" + bytes.error() + ">";
}

// ASSERT_TRUE returns from this helper only, so a test goes on after a failed `put`, though it is
// marked as failed.
void put(const std::filesystem::path& p, std::string_view bytes) {
  ASSERT_TRUE(write_file(p, bytes)) << p;
}

TEST(WriteFile, CreatesFoldersAndReplacesAFile) {
  TempDir dir("write_file");
  const auto path = dir / "a/b/c/file.bin";
  // The length is given because the text contains a NUL: 16 characters, the NUL and 10 more make
  // 27. Without it the string would end after 16.
  ASSERT_TRUE(write_file(path, std::string("long old content\0with a NUL", 27)));
  EXPECT_EQ(read(path), std::string("long old content\0with a NUL", 27));
  // The new content is shorter than the old, so bytes left over from a file that was not truncated
  // would show.
  ASSERT_TRUE(write_file(path, "new"));
  EXPECT_EQ(read(path), "new");
  ASSERT_TRUE(write_file(path, ""));
  EXPECT_EQ(read(path), "");
}

TEST(WriteFile, ReportsThePathThatFailed) {
  TempDir dir("write_file_errors");
  put(dir / "plain", "x");
  std::filesystem::create_directories(dir / "folder");
  struct Case {
    std::filesystem::path path;
    std::filesystem::path named;  // the path the error begins with
  };
  // The error names the path that got in the way, which need not be the one asked for: the first
  // case asks for `plain/sub/file` but hears about `plain/sub`.
  const Case cases[] = {
      {dir / "plain/sub/file", dir / "plain/sub"},  // a file where a folder must be
      {dir / "folder", dir / "folder"},             // a folder where the file must be
  };
  for (const Case& c : cases) {
    const auto written = write_file(c.path, "bytes");
    ASSERT_FALSE(written) << c.path;
    EXPECT_TRUE(written.error().starts_with(c.named.string() + ": ")) << written.error();
    // The 2 stands for the colon and the space, so at least one character of reason must follow
    // them.
    EXPECT_GT(written.error().size(), c.named.string().size() + 2) << "no reason given";
  }
}

// The own files as they are in a tree that `refresh_ours` has just written.
void expect_every_own_file(const std::filesystem::path& tree) {
  // With an empty table the loop below would check nothing and pass.
  ASSERT_FALSE(own_files::table().empty());
  for (const own_files::File& f : own_files::table()) {
    EXPECT_TRUE(read(tree / f.path) == f.bytes) << f.path;
  }
}

TEST(RefreshOurs, LeavesACurrentTreeAlone) {
  // White space around the version is ignored, so a marker saved with a line ending still counts
  // as current.
  for (const char* marker : {"0.4.3", "0.4.3\n", " \t0.4.3\r\n"}) {
    TempDir tree("refresh_current");
    put(tree / ".ours-version", marker);
    const auto refreshed = refresh_ours(tree.path());
    ASSERT_TRUE(refreshed) << refreshed.error();
    EXPECT_FALSE(*refreshed) << marker;
    // The marker is the single entry in the folder, so a count of 1 proves that no file or folder
    // was added.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tree.path()), {}), 1) << marker;
  }
}

TEST(RefreshOurs, RewritesATreeOfAnotherVersion) {
  struct Case {
    const char* name;
    void (*prepare)(const std::filesystem::path& tree);
  };
  // The "longer version" case begins with the current version: 0.4.31 against 0.4.3. A comparison
  // of prefixes would wrongly take it as current.
  const Case cases[] = {
      {"no marker", [](const std::filesystem::path&) {}},
      {"older version", [](const std::filesystem::path& t) { put(t / ".ours-version", "0.4.2"); }},
      {"longer version", [](const std::filesystem::path& t) { put(t / ".ours-version", "0.4.31"); }},
      {"empty marker", [](const std::filesystem::path& t) { put(t / ".ours-version", ""); }},
      {"unreadable marker",
       [](const std::filesystem::path& t) { std::filesystem::create_directories(t / ".ours-version"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tree("refresh_other");
    c.prepare(tree.path());
    const auto refreshed = refresh_ours(tree.path());
    ASSERT_TRUE(refreshed) << refreshed.error();
    EXPECT_TRUE(*refreshed);
    expect_every_own_file(tree.path());
  }
}

TEST(RefreshOurs, OverwritesOwnFilesOnlyAndNeverWritesTheMarker) {
  TempDir tree("refresh_again");
  // The first call fills an empty tree, so the next one finds own files already in place and has
  // to overwrite them.
  ASSERT_TRUE(refresh_ours(tree.path()));
  const own_files::File& first = own_files::table().front();
  put(tree / first.path, "changed by the user");
  put(tree / "models/tanks/tank01.dts", "an imported file");
  put(tree / "data/mine.ron", "the user's own file");

  // Still no marker, so the tree still counts as made by another version.
  const auto again = refresh_ours(tree.path());
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(*again);
  expect_every_own_file(tree.path());
  EXPECT_EQ(read(tree / "models/tanks/tank01.dts"), "an imported file");
  EXPECT_EQ(read(tree / "data/mine.ron"), "the user's own file");
  EXPECT_FALSE(std::filesystem::exists(tree / ".ours-version"));
}

TEST(RefreshOurs, StopsAtTheFirstFailedWrite) {
  TempDir tree("refresh_fails");
  // A file where the missions folder must be: the data files come first and stay written.
  put(tree / "missions", "in the way");
  const auto refreshed = refresh_ours(tree.path());
  ASSERT_FALSE(refreshed);
  EXPECT_TRUE(refreshed.error().starts_with((tree / "missions").string() + ": ")) << refreshed.error();
  // This file was written before the failure and is not rolled back, so a failed refresh leaves
  // the tree partly renewed.
  EXPECT_TRUE(read(tree / "data/ai.ron") == *own_files::find("data/ai.ron"));
  EXPECT_EQ(read(tree / "missions"), "in the way");
}

}  // namespace
}  // namespace bv_import::import
