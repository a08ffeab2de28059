#include "bv_assets/mods.hpp"

#include <gtest/gtest.h>

namespace bv_assets::mods {
namespace {

namespace fs = std::filesystem;

TEST(ModsRelUnder, TakesTheRestOfThePathUnderTheBase) {
  EXPECT_EQ(rel_under("/a/b/data/tanks.ron", "/a/b"), "data/tanks.ron");
  EXPECT_EQ(rel_under("/a/b/./data/x.ron", "/a/b/"), "data/x.ron");
  EXPECT_EQ(rel_under("/a/bc/data/x.ron", "/a/b"), std::nullopt);
  EXPECT_EQ(rel_under("/a/b", "/a/b"), std::nullopt);
  EXPECT_EQ(rel_under("/a/b/../c", "/a/b"), std::nullopt);
  EXPECT_EQ(rel_under("/other/data/x.ron", "/a/b"), std::nullopt);
}

TEST(ModsOverlay, LaterModWinsAndLookupIgnoresCaseAndSeparator) {
  Overlay overlay("/assets");
  overlay.add_mod("/mods/one", {{"data/tanks.ron", "/mods/one/data/tanks.ron"},
                                {"missions/a.ron", "/mods/one/missions/a.ron"}});
  overlay.add_mod("/mods/two", {{"DATA/Tanks.ron", "/mods/two/DATA/Tanks.ron"}});
  EXPECT_EQ(overlay.get("data\\TANKS.ron"), fs::path("/mods/two/DATA/Tanks.ron"));
  EXPECT_EQ(overlay.redirect("/assets/data/tanks.ron"), fs::path("/mods/two/DATA/Tanks.ron"));
  EXPECT_EQ(overlay.redirect("/assets/data/ai.ron"), std::nullopt);
  // A path into a mod folder turns into the winning file, or the tree's own file.
  EXPECT_EQ(overlay.redirect("/mods/one/data/tanks.ron"), fs::path("/mods/two/DATA/Tanks.ron"));
  EXPECT_EQ(overlay.redirect("/mods/one/data/ai.ron"), fs::path("/assets/data/ai.ron"));
  EXPECT_EQ(overlay.redirect("/elsewhere/data/tanks.ron"), std::nullopt);
}

TEST(ModsRegistry, InstallRedirectAndRemove) {
  const fs::path root = "/registry-test-root";
  EXPECT_EQ(redirect(root / "data/tanks.ron"), std::nullopt);

  Overlay overlay(root);
  overlay.add_mod("/registry-test-mod", {{"data/tanks.ron", "/registry-test-mod/data/tanks.ron"}});
  const auto before = generation();
  install(overlay);
  EXPECT_EQ(generation(), before + 1);
  EXPECT_EQ(redirect(root / "data/tanks.ron"), fs::path("/registry-test-mod/data/tanks.ron"));
  EXPECT_EQ(redirect(root / "data/ai.ron"), std::nullopt);

  install(overlay);  // the same overlay again changes nothing
  EXPECT_EQ(generation(), before + 1);

  install(Overlay(root));  // no mods: the tree's overlay goes away
  EXPECT_EQ(generation(), before + 2);
  EXPECT_EQ(redirect(root / "data/tanks.ron"), std::nullopt);
  install(Overlay(root));  // nothing installed, nothing to remove
  EXPECT_EQ(generation(), before + 2);
}

}  // namespace
}  // namespace bv_assets::mods
