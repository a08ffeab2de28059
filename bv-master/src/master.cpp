/*
 * Runs the master on one non-blocking style pass per call of `update`: batches of datagrams are
 * received, admitted by rate, decoded and dispatched to a handler, and then expired entries are
 * dropped and due info queries sent. Handlers never send directly; they append to a shared queue
 * that is flushed when full, after each batch and after the housekeeping. The map owns the
 * entries, while three linked orders thread through them, so an entry must leave every order
 * before it leaves the map. The network counts and the sorted listing follow the same changes:
 * registering and forgetting an entry are the two places that adjust them.
 */
#include "bv_master/master.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "bv_master/stats.hpp"
#include "bv_net/lan_browser.hpp"
#include "bv_net/rng.hpp"

namespace bv_master {

namespace master = bv_net::master;
namespace packet = bv_net::packet;

namespace {

// A cookie is accepted in its own epoch and the next one, so it lives between 30 and 60 seconds:
// one made at second 59 (epoch 1) works until epoch 2 ends at second 90.
constexpr std::uint64_t kEpochSecs = 30;
constexpr std::uint64_t kExpirySecs = 70;
// Three query intervals, so a description outlasts a lost query or reply as long as the list is
// short enough to be asked every 30 seconds.
constexpr std::uint64_t kInfoExpirySecs = 90;
constexpr std::uint64_t kBucketIdleSecs = 10;
constexpr std::uint64_t kQueryIntervalSecs = 30;
// At 200 queries a second, 6000 servers can be asked per 30-second interval; a longer list is
// asked less often, in turn.
constexpr double kQueryRate = 200.0;
// Caps what one update can send. Reaching the full rate therefore takes at least ten updates a
// second.
constexpr double kQueryBurst = 20.0;

double seconds_between(Duration later, Duration earlier) {
  return later.saturating_sub(earlier).as_secs_f64();
}

// Refills a token bucket of the given rate (also its capacity).
void refill(double& tokens, Duration& last, Duration now, double rate, double capacity) {
  // The rate and the cap are separate: the query bucket gains 200 tokens a second but holds 20, so
  // it is full again after 0.1 seconds. Longer idle time adds nothing.
  tokens = std::min(tokens + seconds_between(now, last) * rate, capacity);
  last = now;
}

// The family decides first, so octets are compared only within one family. Ports break ties, which
// makes the order total and the pages repeatable for an unchanged list.
bool addr_less(const SocketAddr& a, const SocketAddr& b) {
  if (a.is_v4() != b.is_v4()) return a.is_v4();
  if (a.octets() != b.octets()) return a.octets() < b.octets();
  return a.port() < b.port();
}

}  // namespace

bool is_private(const SocketAddr& a) { return !bv_net::lan::is_public(a); }

std::string utc_text(std::int64_t unix_seconds) {
  // Clamping keeps the quotient and remainder below from going negative, since C++ division rounds
  // toward zero.
  if (unix_seconds < 0) unix_seconds = 0;
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  const std::int64_t days = unix_seconds / 86400;
  const std::int64_t rem = unix_seconds % 86400;
  // Counts days from 0000-03-01. With years starting in March the leap day falls at the end of a
  // year, so month lengths need no leap case. Day 0 of 1970 gives z = 719468.
  std::int64_t z = days + 719468;
  // The calendar repeats every 400 years, which are 146097 days. Day 0 of 1970 lies in era 4, at
  // day 135080 of it.
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  // The terms take out the leap days before dividing by 365: (135080 - 92 + 3 - 0) / 365 gives
  // year 369 of the era.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t year = yoe + era * 400;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and 153 is the length of five months from March on. Day 306 of
  // the year gives mp = 10 and day 1, which is 1 January.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, so 1969 becomes 1970 in the
  // example.
  if (month <= 2) ++year;
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC", year, month, day, rem / 3600,
                     rem / 60 % 60, rem % 60);
}

Master::Master(std::unique_ptr<bv_net::transport::Datagram> transport,
               std::array<std::uint64_t, 2> keys, std::array<std::uint64_t, 2> token_key,
               std::optional<SocketAddr> public_ip)
    : transport_(std::move(transport)),
      buckets_(kMaxBuckets, kBucketIdleSecs),
      receive_space_(kBatch * (master::kMaxDatagram + 1)),
      receive_slots_(kBatch),
      sources_(kBatch),
      cookie_keys_(keys),
      rng_(token_key),
      public_ip_(public_ip) {
  // Each slot views its own piece of receive_space_, so that vector must not be resized later. The
  // extra byte per slot keeps an overlong datagram from being cut to a permitted length.
  for (std::size_t i = 0; i < kBatch; ++i)
    receive_slots_[i].buffer = std::span(receive_space_).subspan(i * (master::kMaxDatagram + 1), master::kMaxDatagram + 1);
  send_space_.reserve(kBatch * master::kMaxDatagram);
  send_queue_.reserve(kBatch);
}

// A keyed hash over the address (16 bytes), port (2) and epoch (8) lets the master recognise its
// own cookie later without storing anything per sender.
std::uint64_t Master::cookie(const std::array<std::uint64_t, 2>& keys, const SocketAddr& source,
                             std::uint64_t epoch) {
  std::array<std::uint8_t, 26> message{};
  const auto ip = source.ip16();
  std::copy(ip.begin(), ip.end(), message.begin());
  message[16] = static_cast<std::uint8_t>(source.port());
  message[17] = static_cast<std::uint8_t>(source.port() >> 8);
  for (int i = 0; i < 8; ++i) message[18 + i] = static_cast<std::uint8_t>(epoch >> (8 * i));
  // Setting the low bit keeps the cookie from being zero, so a heartbeat with a zero cookie cannot
  // match.
  return bv_net::rng::siphash24(keys[0], keys[1], message) | 1;
}

// Encodes onto the end of send_space_ and records only the end offset, because the buffer may move
// while it grows.
void Master::send(const master::MasterPacket& p, const SocketAddr& to) {
  p.encode_to(send_space_);
  send_queue_.emplace_back(send_space_.size(), to);
  if (send_queue_.size() == kBatch) flush_sends();
}

// The counterpart of `send` for bytes encoded elsewhere, such as game-protocol queries. The bytes
// must not lie in send_space_ itself.
void Master::queue_send(std::span<const std::uint8_t> bytes, const SocketAddr& to) {
  send_space_.insert(send_space_.end(), bytes.begin(), bytes.end());
  send_queue_.emplace_back(send_space_.size(), to);
  if (send_queue_.size() == kBatch) flush_sends();
}

void Master::flush_sends() {
  if (send_queue_.empty()) return;
  // A fixed array is enough because both queueing methods flush as soon as kBatch packets wait.
  std::array<bv_net::transport::Outgoing, kBatch> out;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < send_queue_.size(); ++i) {
    const auto& [end, to] = send_queue_[i];
    // Each packet starts where the one before ended: packets of 20 and 50 bytes have the ends 20
    // and 70.
    out[i] = {std::span<const std::uint8_t>(send_space_).subspan(begin, end - begin), to};
    begin = end;
  }
  // The spans point into send_space_, so the buffer is cleared only after this call.
  transport_->send_batch(std::span(out.data(), send_queue_.size()));
  send_queue_.clear();
  send_space_.clear();
}

// Sorts only when an entry was added or removed since the last call. The reference shows the next
// rebuild too, so callers should not hold it across changes. Const callers write this cache, so
// they must not run concurrently.
const std::vector<SocketAddr>& Master::sorted() const {
  if (sorted_dirty_) {
    sorted_.clear();
    sorted_.reserve(servers_.size());
    for (const auto& [addr, entry] : servers_) sorted_.push_back(addr);
    std::sort(sorted_.begin(), sorted_.end(), addr_less);
    sorted_dirty_ = false;
  }
  return sorted_;
}

std::vector<SocketAddr> Master::servers() const { return sorted(); }

void Master::update(Duration now) {
  const std::uint64_t epoch = now.secs / kEpochSecs;
  for (std::size_t handled = 0; handled < kMaxDatagramsPerUpdate;) {
    const std::size_t want = std::min(kBatch, kMaxDatagramsPerUpdate - handled);
    const std::size_t got = transport_->recv_batch(std::span(receive_slots_).first(want));
    // A long list does not fit the caches: the loads of a whole batch are started together,
    // so that they overlap instead of each datagram waiting on memory in turn.
    for (std::size_t i = 0; i < got; ++i) {
      sources_[i] = source_of(receive_slots_[i].got.from);
      prefetch_places(sources_[i]);
    }
    for (std::size_t i = 0; i < got; ++i) prefetch_nodes(sources_[i]);
    for (std::size_t i = 0; i < got; ++i) {
      const auto& slot = receive_slots_[i];
      handle(slot.buffer.first(slot.got.size), slot.got.from, sources_[i], now, epoch);
    }
    flush_sends();
    handled += got;
    // Fewer datagrams than asked for means none are left waiting, which saves a further receive
    // call.
    if (got < want) break;
  }
  // Comes after the datagrams, so a heartbeat already waiting renews its entry before expiry is
  // judged.
  housekeeping(now);
  flush_sends();
}

Master::Source Master::source_of(const SocketAddr& from) const {
  Source s;
  // The rate bucket follows the real sender, while the entry follows the mapped address: private
  // hosts listed under one public address still have separate buckets.
  s.ip = bv_net::rate_limit::ip_key(from);
  s.ip_hash = bv_net::rate_limit::BucketTable::hash_of(s.ip);
  s.listed = listed_address(from);
  s.listed_hash = ServerMap::hash_of(s.listed);
  return s;
}

void Master::prefetch_places(const Source& source) const {
  buckets_.prefetch_place(source.ip_hash);
  servers_.prefetch_place(source.listed_hash);
}

void Master::prefetch_nodes(const Source& source) const {
  buckets_.prefetch_node(source.ip_hash);
  // The key and the fields every heartbeat touches lead the entry.
  servers_.prefetch_node(source.listed_hash);
}

bool Master::admit(const Source& source, Duration now) {
  // ip_rate is both the rate and the capacity, so a source can burst one second's worth.
  return buckets_.take(source.ip, source.ip_hash, ip_rate, ip_rate, now);
}

void Master::handle(std::span<const std::uint8_t> bytes, const SocketAddr& from, const Source& source,
                    Duration now, std::uint64_t epoch) {
  // Admission precedes decoding, so datagrams over the limit cost little and are not counted as
  // malformed.
  if (!admit(source, now)) {
    ++counters_.dropped;
    return;
  }
  const auto decoded = master::MasterPacket::decode(bytes);
  if (!decoded) {
    // Info replies arrive on the same socket in the game's own format, so bytes that are no master
    // packet get a second try there.
    const auto game = packet::Packet::decode(bytes);
    if (game && game->get<packet::InfoReply>()) {
      on_info_reply(*game->get<packet::InfoReply>(), from, source, now);
    } else {
      ++counters_.malformed;
    }
    return;
  }
  if (const auto* h = decoded->get<master::Heartbeat>()) {
    if (h->version == master::kVersion) on_heartbeat(*h, from, source, now, epoch);
  } else if (const auto* r = decoded->get<master::ListRequest>()) {
    if (r->version == master::kVersion) on_list_request(*r, from);
  } else if (const auto* i = decoded->get<master::Introduce>()) {
    if (i->version == master::kVersion) on_introduce(*i, from, now);
  }
  // Challenges, confirmations, pages, introductions to us and punches are not ours to answer.
}

SocketAddr Master::listed_address(const SocketAddr& source) const {
  // A private sender keeps its port and takes the public address, in the public address's family.
  // Two private hosts using the same port thus map to one listed address; `on_heartbeat` settles
  // who holds it.
  if (!public_ip_ || !is_private(source)) return source;
  SocketAddr listed = public_ip_->is_v4()
                          ? SocketAddr::v4(public_ip_->v4_octets(), source.port())
                          : SocketAddr::v6(public_ip_->octets(), source.port());
  return listed;
}

namespace {

void count_down(bv_net::rate_limit::IpMap<unsigned>& counts, const bv_net::rate_limit::IpKey& key) {
  // Erasing at zero keeps the maps to networks with listed servers and keeps the unsigned count
  // from wrapping below zero.
  if (auto c = counts.find(key); c != counts.end() && --c->second == 0) counts.erase(c);
}

}  // namespace

// Undoes a registration. The keys come from the listed address, as they did when counted, and the
// links are cut before the map destroys the entry. The pointer is dead afterwards.
void Master::forget(ServerMap::value_type* it) {
  count_down(per_ip_, bv_net::rate_limit::ip_key(it->first));
  count_down(per_prefix_, bv_net::rate_limit::prefix_key(it->first));
  count_down(per_site_, bv_net::rate_limit::site_key(it->first));
  by_seen_.erase(it->second);
  by_query_.erase(it->second);
  by_info_.erase(it->second);
  servers_.erase(it->first);
  sorted_dirty_ = true;
}

void Master::on_heartbeat(const master::Heartbeat& h, const SocketAddr& from, const Source& source,
                          Duration now, std::uint64_t epoch) {
  ++counters_.heartbeats;
  // The cookie is bound to the real source, not the listed address. In the first 30 seconds there
  // is no earlier epoch, and epoch - 1 would wrap.
  const bool valid = h.cookie == cookie(cookie_keys_, from, epoch) ||
                     (now.secs >= kEpochSecs && h.cookie == cookie(cookie_keys_, from, epoch - 1));
  if (!valid) {
    ++counters_.challenges;
    // An unproven sender gets a challenge and leaves no entry behind; repeating the heartbeat with
    // this cookie shows that it receives at its address.
    send(master::Challenge{h.nonce, cookie(cookie_keys_, from, epoch)}, from);
    return;
  }
  const SocketAddr& listed = source.listed;
  auto* it = servers_.find(listed, source.listed_hash);
  if (h.closing) {
    // Only the server that holds the entry may withdraw it.
    if (it != nullptr && it->second.source == from) {
      log.push_back(fmt::format("dropped {} (id {:016x}): server closed", listed.to_string(),
                                it->second.instance_id));
      forget(it);
    }
    return;
  }
  if (it != nullptr) {
    // Two servers behind one NAT on the same port map to one public address: the entry stays
    // with the server that holds it until that one closes or expires.
    if (it->second.source != from) {
      ++counters_.dropped;
      return;
    }
    if (h.instance_id != it->second.instance_id)
      log.push_back(fmt::format("restarted {} (id {:016x})", listed.to_string(), h.instance_id));
    it->second.instance_id = h.instance_id;
    it->second.last_seen = now;
    // Moves the entry to the back. Since `now` does not run backwards, the order stays sorted by
    // last_seen, which `expire_servers` relies on.
    by_seen_.push_back(it->second);
  } else {
    const IpKey ip = bv_net::rate_limit::ip_key(listed);
    const IpKey prefix = bv_net::rate_limit::prefix_key(listed);
    const IpKey site = bv_net::rate_limit::site_key(listed);
    // Uses find rather than operator[], so a refused registration leaves no zero counts behind.
    const auto at_limit = [](const IpCounts& counts, const IpKey& key, unsigned limit) {
      const auto it = counts.find(key);
      return it != counts.end() && it->second >= limit;
    };
    // Limits apply to the listed address, so all servers mapped to the public address share one
    // per-address limit.
    if (at_limit(per_ip_, ip, per_ip_limit) || at_limit(per_prefix_, prefix, per_prefix_limit) ||
        at_limit(per_site_, site, per_site_limit) || servers_.size() >= max_servers) {
      ++counters_.dropped;
      return;
    }
    ++counters_.registrations;
    log.push_back(fmt::format("added {} (id {:016x})", listed.to_string(), h.instance_id));
    Entry e;
    e.last_seen = now;
    e.intro_tokens = introduce_rate;
    e.intro_refill = now;
    e.source = from;
    e.instance_id = h.instance_id;
    e.listed = listed;
    // The orders must link the entry inside the map, not the local one that was moved from. It
    // joins by_info_ only when a description arrives.
    Entry& added = servers_.try_emplace(listed, std::move(e)).first->second;
    by_seen_.push_back(added);
    by_query_.push_front(added);  // never asked: first in line
    ++per_ip_[ip];
    ++per_prefix_[prefix];
    ++per_site_[site];
    sorted_dirty_ = true;
  }
  send(master::Registered{h.nonce, listed}, from);
}

void Master::on_list_request(const master::ListRequest& r, const SocketAddr& from) {
  ++counters_.list_requests;
  const std::size_t n = servers_.size();
  // Rounds up and reports at least one page: 61 servers make 2 pages, and none make 1 empty page.
  // A request past the end gets the last page.
  const std::size_t pages = std::clamp<std::size_t>((n + master::kMaxPageAddrs - 1) / master::kMaxPageAddrs, 1, 255);
  const std::size_t p = std::min<std::size_t>(r.page, pages - 1);
  master::ListPage page;
  page.nonce = r.nonce;
  page.page = static_cast<std::uint8_t>(p);
  page.pages = static_cast<std::uint8_t>(pages);
  const auto& list = sorted();
  const std::size_t begin = std::min(list.size(), master::kMaxPageAddrs * p);
  const std::size_t end = std::min(list.size(), begin + master::kMaxPageAddrs);
  page.addrs.assign(list.begin() + static_cast<std::ptrdiff_t>(begin),
                    list.begin() + static_cast<std::ptrdiff_t>(end));
  send(page, from);
}

void Master::on_introduce(const master::Introduce& r, const SocketAddr& from, Duration now) {
  auto* const it = servers_.find(r.target);
  if (it == nullptr) return;
  Entry& e = it->second;
  // The bucket belongs to the target, so the limit holds however many clients ask for it. It is
  // refilled on use and needs no timer.
  refill(e.intro_tokens, e.intro_refill, now, introduce_rate, introduce_rate);
  if (e.intro_tokens < 1.0) {
    ++counters_.dropped;
    return;
  }
  e.intro_tokens -= 1.0;
  ++counters_.introductions;
  // The target learns the requester's address, sent to where its heartbeats come from, which can
  // differ from its listed address.
  send(master::IntroduceTo{from}, e.source);
}

void Master::on_info_reply(const packet::InfoReply& r, const SocketAddr& from, const Source& source,
                           Duration now) {
  // The entry a source registered is listed under the address its heartbeats map to.
  auto* const it = servers_.find(source.listed, source.listed_hash);
  if (it != nullptr) {
    Entry& e = it->second;
    // The query_time test matters because an entry never asked has token 0, which a reply with
    // nonce 0 would match. A newer query replaces the token, so a late reply to the older one
    // counts as malformed.
    if (e.source == from && e.query_time && e.query_token == r.nonce) {
      if (auto info = bv_net::lan::ServerInfo::decode(r.payload)) {
        e.info = std::make_unique<std::pair<bv_net::lan::ServerInfo, Duration>>(std::move(*info), now);
        by_info_.push_back(e);
        ++counters_.info_replies;
        return;
      }
    }
  }
  ++counters_.malformed;
}

// Each step pops from the front of an order kept by the handlers, so an update costs what
// expires or is due, not the length of the list.
void Master::housekeeping(Duration now) {
  // Runs before the queries, so no server that has just expired is asked.
  expire_servers(now);
  expire_infos(now);
  buckets_.expire(now);
  if (stats) send_queries(now);
}

void Master::expire_servers(Duration now) {
  while (Entry* oldest = by_seen_.front()) {
    // The first entry still in time ends the loop, as all behind it were heard later. Exactly 70
    // seconds of silence still counts as in time.
    if (now.saturating_sub(oldest->last_seen) <= Duration::from_secs(kExpirySecs)) break;
    log.push_back(fmt::format("dropped {} (id {:016x}): no heartbeat for {}s", oldest->listed.to_string(),
                              oldest->instance_id, kExpirySecs));
    forget(servers_.find(oldest->listed));
  }
}

void Master::expire_infos(Duration now) {
  while (Entry* oldest = by_info_.front()) {
    // An entry is in by_info_ exactly while it has a description, so the pointer is set here; the
    // two are therefore dropped together below.
    if (now.saturating_sub(oldest->info->second) <= Duration::from_secs(kInfoExpirySecs)) break;
    oldest->info.reset();
    by_info_.erase(*oldest);
  }
}

void Master::send_queries(Duration now) {
  refill(query_tokens_, query_refill_, now, kQueryRate, kQueryBurst);
  if (query_tokens_ < 1.0) return;
  const auto wanted = static_cast<std::size_t>(std::floor(query_tokens_));
  std::size_t taken = 0;
  while (taken < wanted) {
    Entry* e = by_query_.front();
    // Never-asked entries stand in front and the rest follow by query time, so the first one not
    // due ends the search.
    if (e == nullptr || (e->query_time && now.saturating_sub(*e->query_time).secs < kQueryIntervalSecs)) break;
    e->query_token = rng_.next_u64();
    e->query_time = now;
    by_query_.push_back(*e);
    ++taken;
    queue_send(packet::Packet(packet::InfoQuery{packet::kProtocol, e->query_token}).encode(), e->source);
  }
  // Only sent queries are paid for, and fractions carry over: 12.7 tokens with 5 servers due leave
  // 7.7.
  query_tokens_ -= static_cast<double>(taken);
  counters_.info_queries += taken;
}

std::string Master::stats_json(Duration now) const {
  const Counters& c = counters_;
  std::string out = fmt::format(
      "{{\"master\":{{\"product\":{},\"version\":{},\"uptime\":{}}},\"stats\":{{\"servers\":{},"
      "\"heartbeats\":{},\"challenges\":{},\"registrations\":{},\"list_requests\":{},"
      "\"introductions\":{},\"dropped\":{},\"malformed\":{},\"info_queries\":{},"
      "\"info_replies\":{}}},\"servers\":[",
      json_str(kProduct), json_str(kVersion), now.secs, servers_.size(), c.heartbeats, c.challenges,
      c.registrations, c.list_requests, c.introductions, c.dropped, c.malformed, c.info_queries,
      c.info_replies);
  bool first = true;
  for (const auto& addr : sorted()) {
    // The listing is rebuilt from the map whenever its keys change, so the lookup finds each
    // address.
    const Entry& e = servers_.at(addr);
    if (!first) out += ',';
    first = false;
    out += fmt::format("{{\"address\":\"{}\",\"last_seen\":{},\"info\":", addr.to_string(),
                       now.saturating_sub(e.last_seen).secs);
    if (!e.info) {
      out += "null}";
      continue;
    }
    const auto& [i, received] = *e.info;
    // Texts reported by servers pass through json_str, which quotes them. The build id is written
    // as a hex string because many JSON readers cannot hold 64-bit integers exactly. Humans stop
    // at 0 when a server reports more bots than players.
    out += fmt::format(
        "{{\"name\":{},\"game_type\":{},\"mission_type\":{},\"mission\":{},\"players\":{},"
        "\"bots\":{},\"humans\":{},\"max_players\":{},\"password\":{},\"dedicated\":{},"
        "\"version\":{},\"build\":\"{:016x}\",\"age\":{}}}}}",
        json_str(i.name), json_str(i.game_type), json_str(i.mission_type), json_str(i.map()),
        i.players, i.bots, i.players > i.bots ? i.players - i.bots : 0, i.max_players,
        i.password, i.dedicated, json_str(i.version), i.build_id,
        now.saturating_sub(received).secs);
  }
  out += "]}";
  return out;
}

}  // namespace bv_master
