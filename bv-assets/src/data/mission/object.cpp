/*
 * Converts a mission object between a field list, a typed variant and a scene node. from_fields
 * picks a typed record by class name or falls back to Generic, and to_fields goes the other way by
 * visiting the case held. to_scene_object uses these accessors to copy a whole Group tree into
 * SceneObject nodes, which scene_find can search by name. The variant's cases must keep the order
 * of case_names, with Generic last, since an index into one serves as an index into the other.
 */
#include "bv_assets/data/mission/object.hpp"

#include <bv_base/text.hpp>

#include <type_traits>
#include <utility>

namespace bv_assets::data::mission {

using bv_assets::mission::SceneObject;

namespace {

template <std::size_t I>
MissionObject typed_from_fields(std::string_view name, const std::optional<std::string>& parent,
                                std::span<const Field> fields) {
  using R = std::variant_alternative_t<I, decltype(MissionObject::value)>;
  MissionObject object;
  object.value.emplace<I>(data::from_fields<R>(name, parent, fields));
  return object;
}

using Builder = MissionObject (*)(std::string_view, const std::optional<std::string>&,
                                  std::span<const Field>);

// One builder per typed case (all but the last, Other).
constexpr auto builders = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<Builder, sizeof...(I)>{&typed_from_fields<I>...};
}(std::make_index_sequence<MissionObject::case_names.size() - 1>{});

}  // namespace

MissionObject MissionObject::from_fields(std::string_view class_name, std::string_view name,
                                         const std::optional<std::string>& parent, bool def,
                                         std::span<const Field> fields) {
  // A definition stays Generic even when its class has a typed record, as only Generic is handed
  // the def flag.
  if (!def) {
    for (std::size_t i = 0; i < builders.size(); ++i) {
      // Letter case is ignored, so a typed object's class_name() later gives the spelling in
      // case_names, not the one passed in.
      if (bv_base::text::iequals(class_name, case_names[i])) return builders[i](name, parent, fields);
    }
  }
  MissionObject object;
  object.value = Generic::from_fields(class_name, name, parent, def, fields);
  return object;
}

std::string_view MissionObject::class_name() const {
  if (const auto* other = std::get_if<Generic>(&value)) return other->class_name;
  return case_names[value.index()];
}

std::optional<std::string> MissionObject::parent() const {
  return std::visit(
      [](const auto& record) -> std::optional<std::string> {
        // Records without a parent member compile into the nullopt branch, so they need no special
        // case here.
        if constexpr (requires { record.parent; }) {
          return record.parent;
        } else {
          return std::nullopt;
        }
      },
      value);
}

std::vector<Field> MissionObject::to_fields() const {
  return std::visit(
      [](const auto& record) -> std::vector<Field> {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(record)>, Generic>) {
          return record.to_fields();
        } else {
          return data::to_fields(record);
        }
      },
      value);
}

namespace {

// The node's own part: everything but the children.
void fill_node(const MissionObject& object, SceneObject& node) {
  node.class_name = std::string(object.class_name());
  node.name = std::visit([](const auto& record) { return record.name; }, object.value);
  // to_fields returns a fresh vector, so its values can be moved out while the object stays as it
  // was.
  for (Field& f : object.to_fields()) {
    node.fields.emplace_back(f.key(), std::move(f.value));
  }
  node.parent = object.parent();
  if (const auto* other = std::get_if<Generic>(&object.value)) node.def = other->def;
}

}  // namespace

SceneObject MissionObject::to_scene_object() const {
  // Iterative, so a deep tree built in code cannot exhaust the stack. Each child vector is
  // sized before its nodes are queued, so the queued pointers stay valid.
  SceneObject root;
  std::vector<std::pair<const MissionObject*, SceneObject*>> pending{{this, &root}};
  while (!pending.empty()) {
    // Copied, not referenced, because pop_back destroys the entry.
    const auto [object, node] = pending.back();
    pending.pop_back();
    fill_node(*object, *node);
    if (const auto* group = std::get_if<Group>(&object->value)) {
      node->children.resize(group->children.size());
      for (std::size_t i = 0; i < group->children.size(); ++i) {
        pending.emplace_back(&group->children[i], &node->children[i]);
      }
    }
  }
  return root;
}

namespace {

template <class Node>
Node* find_in(Node& start, std::string_view name) {
  std::vector<Node*> stack{&start};
  while (!stack.empty()) {
    Node* node = stack.back();
    stack.pop_back();
    if (bv_base::text::iequals(node->name, name)) return node;
    // Pushed last to first so that the first child is popped next: with children A and B, all of
    // A's subtree is searched before B, and the first match in document order wins.
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
      stack.push_back(&*it);
    }
  }
  return nullptr;
}

}  // namespace

const SceneObject* scene_find(const SceneObject& node, std::string_view name) {
  return find_in(node, name);
}

SceneObject* scene_find(SceneObject& node, std::string_view name) { return find_in(node, name); }

}  // namespace bv_assets::data::mission
