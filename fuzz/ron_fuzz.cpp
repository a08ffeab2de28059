// Reads arbitrary text as RON: as a list of records (typed, nested, Generic) and as a plain
// Generic list. Whatever reads must write and read back to the same value and the same text,
// in both the definition and the user-file form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bv_assets/data/field.hpp"
#include "bv_assets/data/record.hpp"
#include "bv_assets/data/ron.hpp"

namespace {

using namespace bv_assets::data;

// Group keeps a vector of Obj while Obj holds a Group by value, so the name has to exist before
// either type is complete.
struct Obj;

struct Part {
  std::string name;
  std::optional<std::string> parent;
  std::optional<std::string> texture;
  std::optional<Num> speed;
  std::optional<Vec3> position;
  std::optional<Vec4> rotation;
  std::vector<Num> sizes;
  std::vector<Vec4> colors;
  Pairs extra;

  static constexpr std::string_view record_name = "Part";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = Part;
    return FieldList{name_field(&R::name),          parent_field(&R::parent),
                      field("texture", &R::texture),   field("speed", &R::speed),
                      field("position", &R::position), field("rotation", &R::rotation),
                      list_field("sizes", &R::sizes),  list_field("colors", &R::colors),
                      extra_field(&R::extra)};
  }
  // round_trip relies on this comparison. A member added without an entry in record_fields stays
  // at its default in both reads, so a loss there would go unnoticed.
  bool operator==(const Part&) const = default;
};

struct Group {
  std::string name;
  std::optional<std::uint32_t> weight;
  bool on = false;
  Pairs extra;
  std::vector<Obj> children;

  static constexpr std::string_view record_name = "Group";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = Group;
    return FieldList{name_field(&R::name), field("weight", &R::weight), field("on", &R::on),
                      extra_field(&R::extra), field("children", &R::children)};
  }
  bool operator==(const Group&) const = default;
};

struct Obj {
  std::variant<Group, Part, Generic> value;
  // Listed in the order of the variant's alternatives, with Generic going by "Other"; reorder the
  // two together.
  static constexpr std::array<std::string_view, 3> case_names{"Group", "Part", "Other"};
  bool operator==(const Obj&) const = default;
};

// Text that does not read is an ordinary input and ends the check quietly; aborts start only once
// a value has been read and written.
template <class T>
void round_trip(std::string_view text, ron::WriteOptions options) {
  auto value = ron::read<T>(text);
  if (!value) return;
  auto written = ron::write(*value, options);
  if (!written) return;  // only a tree deeper than the reader takes
  auto again = ron::read<T>(*written);
  if (!again || !(*again == *value)) std::abort();
  auto rewritten = ron::write(*again, options);
  // The second text is compared with the first written one, not with the input, whose spacing and
  // number forms may differ from the writer's.
  if (!rewritten || *rewritten != *written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Each call reads the text afresh, so the two forms are checked independently of each other.
  round_trip<std::vector<Obj>>(text, ron::WriteOptions::definitions());
  round_trip<std::vector<Obj>>(text, ron::WriteOptions::user_file());
  round_trip<std::vector<Generic>>(text, ron::WriteOptions::definitions());
  // The legacy conversions of whatever pairs were read.
  if (auto list = ron::read<std::vector<Generic>>(text)) {
    for (const auto& g : *list) {
      const auto fields = g.to_fields();
      // Name and parent travel beside the field list in both directions. Any record is converted
      // as a Part, whatever its kind, and the result is not compared: these calls only have to
      // finish without a fault.
      const auto part = from_fields<Part>(g.name, g.parent, fields);
      const auto back = from_fields<Part>(part.name, part.parent, to_fields(part));
      (void)back;
    }
  }
  return 0;
}
