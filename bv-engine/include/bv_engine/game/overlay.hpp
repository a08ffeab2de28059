// How named entries of an animated trigger pose (node matrices, image-list frames, visibility
// levels) from two sources combine. Names compare ignoring ASCII case.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <bv_base/text.hpp>

namespace bv_engine::game::overlay {

template <typename T>
using Entries = std::vector<std::pair<std::string, T>>;

// `second` over `first`: the entries of `first` that `second` names go, the others keep their
// order, and `second`'s entries follow in theirs. `name_of` gives an entry's name.
template <typename Entry, typename NameOf>
std::vector<Entry> overlay_by(const std::vector<Entry>& first, const std::vector<Entry>& second, NameOf name_of) {
  std::vector<Entry> out;
  out.reserve(first.size() + second.size());
  for (const auto& entry : first) {
    const bool replaced = std::any_of(second.begin(), second.end(), [&](const auto& s) {
      return bv_base::text::iequals(name_of(s), name_of(entry));
    });
    if (!replaced) out.push_back(entry);
  }
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

// overlay_by for (name, value) pairs.
template <typename T>
Entries<T> overlay(const Entries<T>& first, const Entries<T>& second) {
  return overlay_by(first, second, [](const auto& e) -> const std::string& { return e.first; });
}

// The entries of `list` that `other` does not name (an empty name matches an empty name), in
// order.
template <typename T, typename U>
Entries<T> except(const Entries<T>& list, const Entries<U>& other) {
  Entries<T> out;
  for (const auto& entry : list) {
    const bool named = std::any_of(other.begin(), other.end(), [&](const auto& o) {
      return bv_base::text::iequals(o.first, entry.first);
    });
    if (!named) out.push_back(entry);
  }
  return out;
}

}  // namespace bv_engine::game::overlay
