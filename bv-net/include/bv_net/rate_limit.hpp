// Token buckets per source, for servers that answer unauthenticated datagrams. A table keeps one
// bucket per key (a source address, its IP address or its network prefix) and never refuses a
// new key: when it is full, the bucket touched longest ago gives up its place. Buckets sit in the order they were
// last touched, so forgetting idle ones and evicting costs nothing per bucket kept.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>

#include "bv_base/flat_map.hpp"
#include "bv_base/intrusive_list.hpp"
#include "bv_net/addr.hpp"
#include "bv_net/time.hpp"

namespace bv_net::rate_limit {

using addr::SocketAddr;
using time::Duration;

// An IP address, or the network prefix of one, as 16 bytes (IPv4 in its IPv4-mapped form).
using IpKey = std::array<std::uint8_t, 16>;

struct IpKeyHash {
  std::size_t operator()(const IpKey& key) const noexcept;
};
// Word-wise equality (the table compares keys on every lookup).
struct IpKeyEqual {
  bool operator()(const IpKey& a, const IpKey& b) const noexcept;
};
// A hash map keyed by IP addresses or prefixes.
template <typename T>
using IpMap = std::unordered_map<IpKey, T, IpKeyHash, IpKeyEqual>;

// The source's IP address; the port is not part of it.
IpKey ip_key(const SocketAddr& source);
// The source's network: an IPv4 address (also one mapped into IPv6) by its /24, an IPv6
// address by its /64. One host usually holds a whole prefix, so limits per prefix stop a flood
// from many addresses of one network.
IpKey prefix_key(const SocketAddr& source);
// The source's site: an IPv6 address by its /48, the block one site is usually given, so many
// /64s of one site count together; an IPv4 address by its /24, as `prefix_key`.
IpKey site_key(const SocketAddr& source);

// One token bucket; rate tokens per second, holding at most capacity.
struct Bucket {
  double tokens = 0;
  Duration refill;
  // Refills for the time since the last refill, then takes one token when there is one.
  bool take(double rate, double capacity, Duration now);
};

// One bucket per key (an IP address or prefix, or a whole source address with its port).
template <typename Key, typename Hash, typename Equal = std::equal_to<Key>>
class BasicBucketTable {
 public:
  // At most max_entries buckets; one untouched for idle_secs whole seconds or more is forgotten
  // by `expire` (a forgotten bucket would be full again by then when rate * idle >= capacity).
  BasicBucketTable(std::size_t max_entries, std::uint64_t idle_secs)
      : max_entries_(std::max<std::size_t>(max_entries, 1)), idle_secs_(idle_secs) {}
  BasicBucketTable(const BasicBucketTable&) = delete;
  BasicBucketTable& operator=(const BasicBucketTable&) = delete;
  BasicBucketTable(BasicBucketTable&&) = default;
  BasicBucketTable& operator=(BasicBucketTable&&) = default;

  // Takes one token from the key's bucket; a new key starts with a full bucket. When the table
  // is full, the least recently touched bucket makes room: a flood of new (spoofed) keys churns
  // through the idle buckets, while a source that keeps sending stays at the recent end.
  bool take(const Key& key, double rate, double capacity, Duration now) {
    return take(key, hash_of(key), rate, capacity, now);
  }
  // As take, with the key's `hash_of` worked out once for the prefetches and the take.
  bool take(const Key& key, std::uint32_t hash, double rate, double capacity, Duration now) {
    auto* it = buckets_.find(key, hash);
    if (it == nullptr) {
      if (buckets_.size() >= max_entries_) {
        Node& victim = *by_touch_.front();
        by_touch_.erase(victim);
        buckets_.erase(*victim.key);
      }
      it = buckets_.try_emplace(key, Node{Bucket{capacity, now}, {}, nullptr}).first;
      it->second.key = &it->first;
    }
    by_touch_.push_back(it->second);
    return it->second.bucket.take(rate, capacity, now);
  }
  static std::uint32_t hash_of(const Key& key) { return Map::hash_of(key); }
  // Start loading the key's bucket into the cache and return at once, so that a `take` soon
  // after finds it there: a batch of datagrams asks for the index places of all its sources,
  // then for their buckets, before taking any.
  void prefetch_place(std::uint32_t hash) const { buckets_.prefetch_place(hash); }
  void prefetch_node(std::uint32_t hash) const { buckets_.prefetch_node(hash); }
  // Forgets the buckets idle for idle_secs or longer.
  void expire(Duration now) {
    while (Node* oldest = by_touch_.front()) {
      if (now.saturating_sub(oldest->bucket.refill).secs < idle_secs_) break;
      by_touch_.erase(*oldest);
      buckets_.erase(*oldest->key);
    }
  }
  std::size_t size() const { return buckets_.size(); }
  std::size_t max_entries() const { return max_entries_; }

 private:
  struct Node {
    Bucket bucket;
    bv_base::ListLink<Node> link;
    const Key* key = nullptr;
  };

  using Map = bv_base::FlatMap<Key, Node, Hash, Equal>;

  Map buckets_;  // nodes stay put
  bv_base::IntrusiveList<Node, &Node::link> by_touch_;   // least recently touched first
  std::size_t max_entries_;
  std::uint64_t idle_secs_;
};

// Buckets per IP address or network prefix.
using BucketTable = BasicBucketTable<IpKey, IpKeyHash, IpKeyEqual>;
// Buckets per source address and port.
using SourceBucketTable = BasicBucketTable<SocketAddr, std::hash<SocketAddr>>;

}  // namespace bv_net::rate_limit
