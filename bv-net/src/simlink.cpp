/*
 * Puts an adjustable link in front of a real datagram socket, with loss, delay and jitter for each
 * direction. Outgoing datagrams wait in `queue` and incoming ones in `arrivals`, both held in a
 * `Shared` record that SimLink and the SimHandle returned by create have in common. Time moves
 * only when `now` in that record changes, so held datagrams leave on the next send_to, recv_from
 * or release after the clock has been stepped.
 */
#include "bv_net/simlink.hpp"

#include <algorithm>

#include "bv_net/rng.hpp"

namespace bv_net::simlink {

namespace {
// Uniform in [0, 1) from one splitmix64 step.
double draw(std::uint64_t& state) {
  // Dropping 11 bits leaves 53, which a double holds exactly, so the largest result is 1 - 2^-53
  // and rounding cannot reach 1.0.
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
        // A lost datagram still reports full success, since a UDP sender does not learn of a loss
        // either.
        return bytes.size();
      }
      double j = params->jitter.as_secs_f64();
      // With jitter 20 ms a draw of 0.75 gives 20 * (1.5 - 1) = +10 ms. Without jitter no number
      // is drawn.
      j = j > 0 ? j * (2.0 * draw(s->rng) - 1.0) : 0.0;
      time::Duration due =
          s->now + time::Duration::from_secs_f64(std::max(0.0, params->delay.as_secs_f64() + j));
      // Datagrams to one destination never overtake each other.
      auto& last = s->last_due[to];
      // If the previous datagram is due at 50 ms and this one came out at 42 ms, it is raised to
      // 50 ms.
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
  std::optional<LinkParams> params;
  {
    SimGuard s(*shared_);
    // The socket is read directly only while nothing is held; otherwise new datagrams would pass
    // the waiting ones after `incoming` is cleared.
    if (!s->incoming && s->arrivals.empty()) params.reset();
    else params = s->incoming.value_or(LinkParams{});
  }
  if (!params) return inner_->recv_from(buffer);
  // What the socket holds joins the delayed arrivals, a bounded number per call.
  constexpr int kMaxPull = 256;
  if (scratch_.empty()) scratch_.resize(65536);
  for (int i = 0; i < kMaxPull; ++i) {
    const auto got = inner_->recv_from(scratch_);
    if (!got) break;
    SimGuard s(*shared_);
    if (params->loss > 0 && draw(s->rng) < params->loss) {
      ++s->dropped;
      continue;
    }
    double j = params->jitter.as_secs_f64();
    j = j > 0 ? j * (2.0 * draw(s->rng) - 1.0) : 0.0;
    time::Duration due = s->now + time::Duration::from_secs_f64(std::max(0.0, params->delay.as_secs_f64() + j));
    auto& last = s->last_arrival[got->from];
    if (last > due) due = last;
    last = due;
    const auto size = std::min(got->size, scratch_.size());
    s->arrivals.push(Queued{due, s->push_count, got->from, {scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(size)}});
    ++s->push_count;
  }
  SimGuard s(*shared_);
  if (s->arrivals.empty() || s->arrivals.top().due > s->now) return std::nullopt;
  const Queued& next = s->arrivals.top();
  const std::size_t n = std::min(next.bytes.size(), buffer.size());
  std::copy_n(next.bytes.begin(), n, buffer.begin());
  // `next` refers into the queue, so the result is built before the pop destroys it.
  const transport::Received out{n, next.to};
  s->arrivals.pop();
  return out;
}

void SimLink::release() {
  // Due datagrams are collected under the guard and sent after it ends, so the shared record is
  // not held during socket calls.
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
