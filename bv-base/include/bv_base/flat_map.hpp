// A hash map for large tables looked up on every datagram. Its index is one flat array of
// 8-byte places (linear probing, at most half full) holding 32 bits of the key's hash and the
// number of the element's node; the nodes sit in fixed blocks and never move, so intrusive
// lists may link them. A lookup reads one place and (nearly always) one node, and a batch of
// lookups can load both ahead without waiting on memory: `prefetch_place` needs only the key's
// hash, `prefetch_node` the place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace bv_base {

template <typename K, typename V, typename Hash = std::hash<K>, typename Equal = std::equal_to<K>>
class FlatMap {
 public:
  using value_type = std::pair<const K, V>;

  FlatMap() = default;
  FlatMap(const FlatMap&) = delete;
  FlatMap& operator=(const FlatMap&) = delete;
  FlatMap(FlatMap&& other) noexcept { swap(other); }
  FlatMap& operator=(FlatMap&& other) noexcept {
    clear();
    swap(other);
    return *this;
  }
  void swap(FlatMap& other) noexcept {
    places_.swap(other.places_);
    blocks_.swap(other.blocks_);
    free_.swap(other.free_);
    std::swap(nodes_, other.nodes_);
    std::swap(size_, other.size_);
    std::swap(mask_, other.mask_);
  }
  ~FlatMap() { clear(); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The hash a lookup of `key` starts from; a caller that asks several times about one key (a
  // batch's prefetches, then its find) works it out once and passes it on.
  static std::uint32_t hash_of(const K& key) { return tag_of(key); }

  // The element of `key`, or null; `hash` is the key's `hash_of`.
  value_type* find(const K& key) { return find(key, hash_of(key)); }
  const value_type* find(const K& key) const { return find(key, hash_of(key)); }
  value_type* find(const K& key, std::uint32_t hash) {
    return const_cast<value_type*>(std::as_const(*this).find(key, hash));
  }
  const value_type* find(const K& key, std::uint32_t hash) const {
    if (places_.empty()) return nullptr;
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Place p = places_[i];
      if (p.node == 0) return nullptr;
      if (p.tag == hash) {
        const value_type* v = node(p.node - 1).get();
        if (Equal{}(v->first, key)) return v;
      }
    }
  }
  V& at(const K& key) { return const_cast<V&>(std::as_const(*this).at(key)); }
  const V& at(const K& key) const {
    const value_type* v = find(key);
    if (v == nullptr) throw std::out_of_range("FlatMap::at: no such key");
    return v->second;
  }

  // Adds the element unless the key is present; returns it and whether it was added.
  template <typename... Args>
  std::pair<value_type*, bool> try_emplace(const K& key, Args&&... args) {
    if (value_type* v = find(key)) return {v, false};
    if ((size_ + 1) * 2 > places_.size()) grow();
    std::uint32_t n;
    if (!free_.empty()) {
      n = free_.back();
      free_.pop_back();
    } else {
      if (nodes_ % kBlock == 0) blocks_.push_back(std::make_unique<Node[]>(kBlock));
      n = static_cast<std::uint32_t>(nodes_++);
    }
    Node& slot = node(n);
    ::new (static_cast<void*>(slot.bytes)) value_type(std::piecewise_construct, std::forward_as_tuple(key),
                                                      std::forward_as_tuple(std::forward<Args>(args)...));
    slot.live = true;
    insert_place(tag_of(key), n + 1);
    ++size_;
    return {slot.get(), true};
  }
  V& operator[](const K& key) { return try_emplace(key).first->second; }

  // Removes the element of `key`; false when there is none.
  bool erase(const K& key) {
    if (places_.empty()) return false;
    const std::uint32_t tag = tag_of(key);
    for (std::size_t i = tag & mask_;; i = (i + 1) & mask_) {
      const Place p = places_[i];
      if (p.node == 0) return false;
      if (p.tag == tag && Equal{}(node(p.node - 1).get()->first, key)) {
        remove_place(i);
        Node& slot = node(p.node - 1);
        slot.get()->~value_type();
        slot.live = false;
        free_.push_back(p.node - 1);
        --size_;
        return true;
      }
    }
  }

  void clear() {
    for (std::size_t n = 0; n < nodes_; ++n) {
      Node& slot = node(n);
      if (slot.live) slot.get()->~value_type();
      slot.live = false;
    }
    places_.clear();
    blocks_.clear();
    free_.clear();
    nodes_ = 0;
    size_ = 0;
    mask_ = 0;
  }

  // Starts loading the place of the key of this `hash_of`; then `prefetch_node` finds it in the
  // cache.
  void prefetch_place(std::uint32_t hash) const {
    if (!places_.empty()) __builtin_prefetch(&places_[hash & mask_]);
  }
  // Starts loading the node of the first place from the key's home whose hash bits match
  // (the element itself unless another key shares them).
  void prefetch_node(std::uint32_t hash) const {
    if (places_.empty()) return;
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Place p = places_[i];
      if (p.node == 0) return;
      if (p.tag == hash) {
        const auto* at = reinterpret_cast<const char*>(node(p.node - 1).bytes);
        __builtin_prefetch(at);
        __builtin_prefetch(at + 64);
        return;
      }
    }
  }

  // Iteration over the elements in no particular order.
  template <bool Const>
  class Iterator {
   public:
    using Map = std::conditional_t<Const, const FlatMap, FlatMap>;
    using reference = std::conditional_t<Const, const value_type&, value_type&>;
    Iterator(Map* map, std::size_t n) : map_(map), n_(n) { skip(); }
    reference operator*() const { return *map_->node(n_).get(); }
    auto* operator->() const { return &**this; }
    Iterator& operator++() {
      ++n_;
      skip();
      return *this;
    }
    bool operator==(const Iterator& o) const { return n_ == o.n_; }

   private:
    void skip() {
      while (n_ < map_->nodes_ && !map_->node(n_).live) ++n_;
    }
    Map* map_;
    std::size_t n_;
  };
  Iterator<false> begin() { return {this, 0}; }
  Iterator<false> end() { return {this, nodes_}; }
  Iterator<true> begin() const { return {this, 0}; }
  Iterator<true> end() const { return {this, nodes_}; }

 private:
  static constexpr std::size_t kBlock = 256;
  struct Place {
    std::uint32_t tag = 0;
    std::uint32_t node = 0;  // node number + 1; 0: empty
  };
  struct Node {
    alignas(value_type) unsigned char bytes[sizeof(value_type)];
    bool live = false;
    value_type* get() { return std::launder(reinterpret_cast<value_type*>(bytes)); }
    const value_type* get() const { return std::launder(reinterpret_cast<const value_type*>(bytes)); }
  };

  static std::uint32_t tag_of(const K& key) { return static_cast<std::uint32_t>(Hash{}(key)); }
  Node& node(std::size_t n) { return blocks_[n / kBlock][n % kBlock]; }
  const Node& node(std::size_t n) const { return blocks_[n / kBlock][n % kBlock]; }

  void insert_place(std::uint32_t tag, std::uint32_t node_plus_one) {
    std::size_t i = tag & mask_;
    while (places_[i].node != 0) i = (i + 1) & mask_;
    places_[i] = Place{tag, node_plus_one};
  }
  // Empties place i and moves back the places after it that probed past it (no tombstones).
  void remove_place(std::size_t i) {
    for (std::size_t j = (i + 1) & mask_;; j = (j + 1) & mask_) {
      if (places_[j].node == 0) break;
      const std::size_t home = places_[j].tag & mask_;
      // The place at j may fill the hole at i when its home does not lie in (i, j].
      if (((j - home) & mask_) >= ((j - i) & mask_)) {
        places_[i] = places_[j];
        i = j;
      }
    }
    places_[i] = Place{};
  }
  void grow() {
    const std::size_t capacity = places_.empty() ? 16 : places_.size() * 2;
    std::vector<Place> old = std::exchange(places_, std::vector<Place>(capacity));
    mask_ = capacity - 1;
    for (const Place& p : old) {
      if (p.node != 0) insert_place(p.tag, p.node);
    }
  }

  std::vector<Place> places_;
  std::vector<std::unique_ptr<Node[]>> blocks_;
  std::vector<std::uint32_t> free_;
  std::size_t nodes_ = 0;
  std::size_t size_ = 0;
  std::size_t mask_ = 0;
};

}  // namespace bv_base
