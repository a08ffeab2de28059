#include "bv_assets/data/record.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace bv_assets::data {
namespace {

// A small record with every kind of typed field and one indexed list.
struct Shot {
  std::string name;
  std::optional<std::string> parent;
  std::optional<std::string> texture;
  std::optional<Num> speed;
  std::optional<Vec3> offset;
  std::optional<Vec4> tint;
  std::vector<Num> sizes;
  std::vector<Vec4> colors;
  Pairs extra;

  static constexpr std::string_view record_name = "Shot";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = Shot;
    return std::tuple{name_field(&R::name),        parent_field(&R::parent),
                      field("texture", &R::texture), field("speed", &R::speed),
                      field("offset", &R::offset),   field("tint", &R::tint),
                      list_field("sizes", &R::sizes), list_field("colors", &R::colors),
                      extra_field(&R::extra)};
  }
  bool operator==(const Shot&) const = default;
};

struct Node;

// A group without parent holding children of an enum that holds groups again.
struct Box {
  std::string name;
  std::optional<std::string> music;
  Pairs extra;
  std::vector<Node> children;

  static constexpr std::string_view record_name = "Box";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = Box;
    return std::tuple{name_field(&R::name), field("music", &R::music), extra_field(&R::extra),
                      field("children", &R::children)};
  }
  bool operator==(const Box&) const = default;
};

struct Node {
  std::variant<Box, Shot, Generic> value;
  static constexpr std::array<std::string_view, 3> case_names{"Box", "Shot", "Other"};
  bool operator==(const Node&) const = default;
};

// A file record with required keys and RON-only kinds.
struct Roll {
  std::string projectile;
  std::optional<std::uint32_t> weight;
  bool enabled = false;
  std::vector<Node> nodes;

  static constexpr std::string_view record_name = "Roll";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = Roll;
    return std::tuple{field("projectile", &R::projectile, required), field("weight", &R::weight),
                      field("enabled", &R::enabled), field("nodes", &R::nodes)};
  }
  bool operator==(const Roll&) const = default;
};

struct Loose {
  std::optional<std::string> files;
  static constexpr std::string_view record_name = "Loose";
  static constexpr bool skip_unknown_keys = true;
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    return std::tuple{field("files", &Loose::files)};
  }
  bool operator==(const Loose&) const = default;
};

Num N(std::string_view t) { return *Num::parse(t); }

TEST(RecordRon, ListOfEnumCasesRoundTrips) {
  const std::string text = R"([
  Shot(name: "a", speed: 1.20, offset: (1, -0, 1E5), sizes: [1, 2], extra: [("x", "y")]),
  Box(name: "g", children: [Other(class: "Wisp"), Box()]),
])";
  auto v = from_ron<std::vector<Node>>(text);
  ASSERT_TRUE(v) << v.error();
  auto out = to_ron("", *v);
  ASSERT_TRUE(out) << out.error();
  auto back = from_ron<std::vector<Node>>(*out);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, *v);
  auto roll = from_ron<Roll>("(weight: 3)");
  ASSERT_FALSE(roll);
  EXPECT_EQ(roll.error(), "1:1: missing field `projectile`");
  auto loose = from_ron<Loose>("(a: 1, files: \"f\")");
  ASSERT_TRUE(loose);
  EXPECT_EQ(loose->files, "f");
  auto f = to_fields(from_fields<Shot>("n", std::nullopt, std::vector<Field>{{"SPEED", "", "1"}, {"sizes", "0", "3"}}));
  EXPECT_EQ(f, (std::vector<Field>{{"speed", "", "1"}, {"sizes", "0", "3"}}));
  EXPECT_EQ(std::get<Shot>((*v)[0].value).speed, N("1.20"));
}

}  // namespace
}  // namespace bv_assets::data
