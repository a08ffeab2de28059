#include "bv_net/simlink.hpp"

#include <algorithm>

#include "bv_net/rng.hpp"

namespace bv_net::simlink {

namespace {
// Uniform in [0, 1) from one splitmix64 step.
double draw(std::uint64_t& state) {
  return static_cast<double>(rng::splitmix64_next(state) >> 11) * 0x1.0p-53;
}
}  // namespace

std::pair<std::unique_ptr<SimLink>, SimHandle> SimLink::create(
    std::unique_ptr<transport::Datagram> inner, std::uint64_t seed) {
  auto shared = std::make_shared<Shared>();
  shared->state.rng = seed;
  std::unique_ptr<SimLink> link(new SimLink(std::move(inner), shared));
  return {std::move(link), SimHandle(shared)};
}

tl::expected<std::size_t, std::string> SimLink::send_to(std::span<const std::uint8_t> bytes,
                                                        const SocketAddr& to) {
  release();
  {
    SimGuard s(*shared_);
    std::optional<LinkParams> params;
    if (auto it = s->links.find(to); it != s->links.end()) {
      params = it->second;
    } else {
      params = s->default_link;
    }
    if (params) {
      if (params->loss > 0 && draw(s->rng) < params->loss) {
        ++s->dropped;
        return bytes.size();
      }
      double j = params->jitter.as_secs_f64();
      j = j > 0 ? j * (2.0 * draw(s->rng) - 1.0) : 0.0;
      time::Duration due =
          s->now + time::Duration::from_secs_f64(std::max(0.0, params->delay.as_secs_f64() + j));
      // Datagrams to one destination never overtake each other.
      auto& last = s->last_due[to];
      if (last > due) due = last;
      last = due;
      if (due > s->now) {
        s->queue.push(Queued{due, s->push_count, to, {bytes.begin(), bytes.end()}});
        ++s->push_count;
        return bytes.size();
      }
    }
  }
  return inner_->send_to(bytes, to);
}

std::optional<transport::Received> SimLink::recv_from(std::span<std::uint8_t> buffer) {
  release();
  return inner_->recv_from(buffer);
}

void SimLink::release() {
  std::vector<Queued> ready;
  {
    SimGuard s(*shared_);
    while (!s->queue.empty() && s->queue.top().due <= s->now) {
      // priority_queue::top is const; the copy is small next to a socket send.
      ready.push_back(s->queue.top());
      s->queue.pop();
    }
  }
  for (const auto& q : ready) (void)inner_->send_to(q.bytes, q.to);
}

}  // namespace bv_net::simlink
