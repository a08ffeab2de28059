#include "bv_import/own_files.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <regex>
#include <set>

#include "bv_assets/file_read.hpp"
#include "bv_import/mapping.hpp"

namespace bv_import::own_files {
namespace {

// Every own path that has a file under assets/ is built in, byte for byte and in the recipe's
// order; a missing one fails the test by name.
TEST(OwnFiles, EveryOwnPathIsEmbedded) {
  const auto recipe = mapping::Mapping::builtin();
  const std::filesystem::path assets = std::filesystem::path(BV_SOURCE_DIR) / "assets";
  std::vector<std::string_view> absent;
  std::size_t row = 0;
  for (const std::string& path : recipe.ours) {
    SCOPED_TRACE(path);
    const auto on_disk = bv_assets::read_regular_file(assets / path);
    if (!on_disk) {
      EXPECT_FALSE(find(path).has_value());
      absent.push_back(path);
      continue;
    }
    ASSERT_LT(row, table().size());
    EXPECT_EQ(table()[row].path, path);
    EXPECT_TRUE(table()[row].bytes == *on_disk) << "the built-in copy differs from assets/" << path;
    const auto found = find(path);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->data(), table()[row].bytes.data());
    ++row;
  }
  EXPECT_EQ(row, table().size());
  EXPECT_FALSE(find("data/no_such_file.ron").has_value());

  EXPECT_TRUE(absent.empty()) << absent.size() << " own files are not in assets/: "
                              << fmt::format("{}", fmt::join(absent, ", "));
}

// Every picture, shape and sound the own definition files name is a file of the tree an import
// writes: an asset the recipe makes or an own file. A name the import never writes is a
// texture or sound the game warns about and draws or plays as nothing.
TEST(OwnFiles, DefinitionsNameOnlyFilesTheImportWrites) {
  const auto recipe = mapping::Mapping::builtin();
  std::set<std::string, std::less<>> written(recipe.ours.begin(), recipe.ours.end());
  for (const auto& entry : recipe.files) written.insert(entry.asset);
  const std::regex named(R"re("([^"]+\.(png|jpg|dts|ifl|ogg|wav))")re");
  std::size_t names = 0;
  for (const File& file : table()) {
    if (!file.path.starts_with("data/") || !file.path.ends_with(".ron")) continue;
    const std::string text(file.bytes);
    for (std::sregex_iterator it(text.begin(), text.end(), named), end; it != end; ++it) {
      ++names;
      EXPECT_TRUE(written.contains((*it)[1].str()))
          << file.path << " names " << (*it)[1] << ", which no import writes";
    }
  }
  EXPECT_GT(names, 50u);
}

}  // namespace
}  // namespace bv_import::own_files
