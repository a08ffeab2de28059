/*
 * Builds the "[net]" statistics lines from connection and prediction counters. connection_line
 * serves either end of a link, prediction_line covers the client's prediction, and
 * client_stats_lines joins the two for the link to a remote server. Nothing here changes the
 * statistics it reads.
 */
#include "bv_engine/session/net_stats.hpp"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstring>

#include <fmt/format.h>

namespace bv_engine::session {

namespace {

constexpr std::size_t kSlackWindow = 150;

double ms(bv_net::time::Duration d) { return d.as_secs_f64() * 1000.0; }

}  // namespace

std::string connection_line(std::string_view label, const bv_net::conn::ConnStats& s) {
  // Loss is stored as a fraction and shown as a percentage, so 0.015 prints as 1.5 %.
  return fmt::format("[net] {}: rtt {:.0f} ms ±{:.0f}, loss {:.1f} %, in {:.0f} B/s, out {:.0f} B/s, resends {}",
                     label, ms(s.rtt), ms(s.rtt_var), static_cast<double>(s.loss) * 100.0,
                     static_cast<double>(s.recv_bytes_per_sec), static_cast<double>(s.send_bytes_per_sec),
                     s.resends);
}

std::string with_snapshot_average(std::string line, double average_bytes) {
  return fmt::format("{}, snapshot avg {:.0f} B", line, average_bytes);
}

std::string prediction_line(const bv_netgame::replicate::ClientRep& rep) {
  const auto& st = rep.predict.stats;
  // Sorted as a copy, since the samples are const here and belong to the running prediction.
  std::vector<float> sorted = st.corrections;
  std::sort(sorted.begin(), sorted.end(), [](float a, float b) {
    // Total order: NaNs last, -0 before +0.
    const auto key = [](float f) {
      std::int32_t i = 0;
      static_assert(sizeof i == sizeof f);
      std::memcpy(&i, &f, sizeof i);
      // Compares floats through their bits, because a plain < on NaN breaks the ordering std::sort
      // requires. Non-negative values keep their bits as the key. For negative ones all bits
      // except the sign are flipped, so larger magnitudes sort lower: -0 becomes -1, just under
      // the 0 of +0.
      return i < 0 ? ~i ^ INT32_MIN : i;
    };
    return key(a) < key(b);
  });
  float p99 = 0.0f;
  if (!sorted.empty()) {
    // Rounds down to an existing sample: 200 samples give floor(199 * 0.99) = 197, and a single
    // one gives 0.
    const auto index = static_cast<std::size_t>(std::floor(static_cast<double>(sorted.size() - 1) * 0.99));
    p99 = sorted[index];
  }
  double queue = 0.0;
  const auto& slack = st.slack_samples;
  if (!slack.empty()) {
    // Averages just the latest 150 samples, or fewer if that is all there are, so the figure
    // follows recent conditions.
    const std::size_t n = std::min(slack.size(), kSlackWindow);
    double sum = 0.0;
    for (std::size_t i = slack.size() - n; i < slack.size(); ++i) sum += slack[i];
    queue = sum / static_cast<double>(n);
  }
  return fmt::format(
      "[net] prediction: {} of {} reconciles mispredicted, corrections p99 {:.2f} m, {} snaps; shots {} "
      "predicted, {} confirmed, {} faded; server queue {:.1f}; delay {:.1f} ticks",
      st.mispredicted, st.reconciles, p99, st.snaps, st.shots_predicted, st.shots_confirmed, st.shots_faded, queue,
      rep.delay);
}

std::vector<std::string> client_stats_lines(ClientHalf& half, Duration now) {
  if (!half.client || !half.side || !half.client->connection) return {};
  return {connection_line(fmt::format("server {}", half.side->host.to_string()), half.client->connection->stats(now)),
          prediction_line(half.side->rep)};
}

}  // namespace bv_engine::session
