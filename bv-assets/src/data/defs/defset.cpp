/*
 * Keeps declared definitions in order of declaration, each a shared node of class, name and fields
 * with a keep flag beside it. Declaring a named datablock again updates its node in place; other
 * accepted declarations append a new node that starts from a copy of its parent's fields. Names,
 * classes and keys are compared without regard to case.
 */
#include "bv_assets/data/defs/defset.hpp"

#include "bv_assets/data/defs.hpp"

#include <bv_base/text.hpp>

namespace bv_assets::data::defs {

namespace {

using bv_base::text::iequals;

// Classes of object-instance declarations end in "def" and have at least one letter before it.
bool instance_class_ok(std::string_view class_name) noexcept {
  return class_name.size() >= 4 && iequals(class_name.substr(class_name.size() - 3), "def");
}

}  // namespace

DefSet::DefSet(const DefSet& other) {
  entries_.reserve(other.entries_.size());
  for (const Entry& e : other.entries_) {
    // A new node for each entry: sharing the pointer would let a change in one set show in the
    // other.
    entries_.push_back(Entry{std::make_shared<Node>(*e.node), e.keep});
  }
}

DefSet& DefSet::operator=(const DefSet& other) {
  if (this != &other) {
    // The copy is finished before anything here is replaced, so a failed allocation leaves this
    // set as it was.
    DefSet copy(other);
    *this = std::move(copy);
  }
  return *this;
}

bool DefSet::declare(std::string_view class_name, std::string_view name,
                     const std::optional<std::string>& parent, bool datablock,
                     std::span<const Pair> pairs) {
  if (datablock && !name.empty()) {
    for (Entry& e : entries_) {
      if (!iequals(e.node->name, name)) continue;
      // A name already taken by another class refuses the declaration before any field is touched.
      if (!iequals(e.node->class_name, class_name)) return false;
      // Only the given keys change; the parent is not consulted again.
      for (const auto& [key, value] : pairs) set(*e.node, key, value);
      return true;
    }
  } else if (!datablock && !instance_class_ok(class_name)) {
    return false;
  }

  auto node = std::make_shared<Node>();
  node->class_name = std::string(class_name);
  node->name = std::string(name);
  node->def = true;
  if (parent && !parent->empty()) {
    // The newest match wins, and its fields are copied, so later changes to the parent do not
    // reach this node. An unknown parent just means starting with no fields.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      if (iequals(it->node->name, *parent)) {
        node->fields = it->node->fields;
        break;
      }
    }
  }
  // Applied after the inherited fields so that they win: over a parent with size=2 and color=red,
  // size=5 and an empty color leave only size=5.
  for (const auto& [key, value] : pairs) set(*node, key, value);
  entries_.push_back(Entry{std::move(node), false});
  return true;
}

bool DefSet::declare_def(const Def& def) {
  const auto pairs = field_pairs(def.to_fields());
  return declare(def.class_name(), def.name(), def.parent(), def.datablock(), pairs);
}

// The handle shares ownership, so it outlives delete_defs, and it sees later changes made to the
// node in place.
DefSet::Handle DefSet::get(std::string_view name) const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (iequals(it->node->name, name)) return it->node;
  }
  return nullptr;
}

void DefSet::set(Node& node, std::string_view key, std::string_view value) {
  auto& fields = node.fields;
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    if (!iequals(it->first, key)) continue;
    if (value.empty()) {
      // An empty value removes the field. The erase invalidates the iterators, and the return
      // below ends the loop before they are used again.
      fields.erase(it);
    } else {
      it->second.assign(value);
    }
    return;
  }
  if (!value.empty()) fields.emplace_back(std::string(key), std::string(value));
}

void DefSet::keep_all() noexcept {
  for (Entry& e : entries_) e.keep = true;
}

void DefSet::delete_defs() {
  // Drops what was declared since the last keep_all, because new entries start with keep unset.
  std::erase_if(entries_, [](const Entry& e) { return !e.keep; });
}

std::vector<DefSet::Pair> DefSet::field_pairs(const std::vector<Field>& fields) {
  std::vector<Pair> pairs;
  pairs.reserve(fields.size());
  for (const Field& f : fields) pairs.emplace_back(f.key(), f.value);
  return pairs;
}

std::vector<DefSet::Pair> DefSet::field_pairs(std::vector<Field>&& fields) {
  std::vector<Pair> pairs;
  pairs.reserve(fields.size());
  for (Field& f : fields) {
    std::string key = std::move(f.name);
    key += f.index;
    pairs.emplace_back(std::move(key), std::move(f.value));
  }
  fields.clear();
  return pairs;
}

}  // namespace bv_assets::data::defs
