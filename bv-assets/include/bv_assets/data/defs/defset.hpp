// The run-time table of declared definitions.
//
// Every declared definition is a scene node of (key, value) text pairs. Entries keep their
// declaration order; names, classes and keys match ASCII case-insensitively; lookups by name
// take the newest entry. A definition may name a parent whose pairs it starts from (copied when
// the entry is made). Entries that the owner marks as kept survive `delete_defs`.
//
// The table has no lock: it belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bv_assets/data/field.hpp"
#include "bv_assets/mission/scene_object.hpp"

namespace bv_assets::data::defs {

struct Def;

class DefSet {
 public:
  using Pair = std::pair<std::string, std::string>;
  using Node = bv_assets::mission::SceneObject;
  // A shared, read-only hold on one entry's node (see `get`).
  using Handle = std::shared_ptr<const Node>;

  DefSet() = default;
  // Copies are deep: the copy's entries are new nodes with the same content and keep flags.
  DefSet(const DefSet& other);
  DefSet& operator=(const DefSet& other);
  DefSet(DefSet&&) noexcept = default;
  DefSet& operator=(DefSet&&) noexcept = default;

  // Declares one definition. With `datablock` true and a non-empty name, an existing entry of
  // that name (the oldest) is updated in place when its class matches, and the declaration is
  // refused when it does not. With `datablock` false the class must be at least 4 bytes long
  // and end in "def" (any case), and a new entry is always added. A new entry starts from the
  // pairs of the newest entry named `parent` (when given and found), then takes `pairs` through
  // `set`. Returns false when refused; nothing changes then.
  bool declare(std::string_view class_name, std::string_view name,
               const std::optional<std::string>& parent, bool datablock,
               std::span<const Pair> pairs);

  // Declares a typed record: its class, name, parent, the variant's datablock flag and its
  // legacy fields as pairs.
  bool declare_def(const Def& def);

  // The newest entry whose name matches, or null. The handle shares ownership of the node, so
  // it stays valid whatever happens to the table afterwards: it shows later in-place updates
  // of that entry, and after `delete_defs` drops the entry it keeps the node as it last was.
  Handle get(std::string_view name) const;

  // Writes one value into a node's pairs: replaces the value of the first pair whose key
  // matches (keeping its spelling and place), appends a new key, and removes the key when
  // `value` is empty.
  static void set(Node& node, std::string_view key, std::string_view value);

  class ObjectView;
  // The node of every entry, oldest first, shadowed entries included. Like a container's
  // iterators, the view is invalidated by `declare` and `delete_defs`.
  ObjectView objects() const noexcept;

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }

  // Marks every entry now present to survive `delete_defs`.
  void keep_all() noexcept;

  // Drops every entry not marked kept; the others keep their order.
  void delete_defs();

  // A record's legacy fields as the pairs `declare` takes: key = name followed by index.
  static std::vector<Pair> field_pairs(const std::vector<Field>& fields);
  // The same, reusing the texts of a list the caller no longer needs.
  static std::vector<Pair> field_pairs(std::vector<Field>&& fields);

 private:
  struct Entry {
    std::shared_ptr<Node> node;
    bool keep = false;
  };
  std::vector<Entry> entries_;
};

// A read-only range over the nodes of a table's entries.
class DefSet::ObjectView {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Node;
    using difference_type = std::ptrdiff_t;
    using pointer = const Node*;
    using reference = const Node&;

    iterator() = default;
    reference operator*() const { return *it_->node; }
    pointer operator->() const { return it_->node.get(); }
    iterator& operator++() {
      ++it_;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++it_;
      return old;
    }
    bool operator==(const iterator&) const = default;

   private:
    friend class ObjectView;
    explicit iterator(std::vector<Entry>::const_iterator it) : it_(it) {}
    std::vector<Entry>::const_iterator it_;
  };

  iterator begin() const { return iterator(entries_->begin()); }
  iterator end() const { return iterator(entries_->end()); }
  std::size_t size() const { return entries_->size(); }
  bool empty() const { return entries_->empty(); }
  const Node& front() const { return *entries_->front().node; }
  const Node& back() const { return *entries_->back().node; }
  const Node& operator[](std::size_t i) const { return *(*entries_)[i].node; }

 private:
  friend class DefSet;
  explicit ObjectView(const std::vector<Entry>& entries) : entries_(&entries) {}
  const std::vector<Entry>* entries_;
};

inline DefSet::ObjectView DefSet::objects() const noexcept { return ObjectView(entries_); }

}  // namespace bv_assets::data::defs
