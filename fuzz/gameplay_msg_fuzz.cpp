// Gameplay messages from a peer: the input is read as a stream of server messages through one
// receiving text table, and again as a stream of client commands. Every decoded message
// survives the wire again and parse of its script form, and what the client callback receives
// stays within the expansion cap however the arguments refer to each other.
#include <cstddef>
#include <cstdint>
#include <span>

#include "bv_gameplay/msg.hpp"
#include "bv_gameplay/wire.hpp"

namespace {

using namespace bv_gameplay;

constexpr int kMaxMessages = 256;

void check_server_msg(const msg::ServerMsg& m, wire::TextTx& tx, wire::TextRx& rx) {
  wire::BitWriter w;
  wire::put_server_msg(w, tx, m);
  const auto bytes = w.finish();
  wire::BitReader r(bytes);
  auto again = wire::get_server_msg(r, rx);
  if (!again || !(*again == m)) __builtin_trap();

  const msg::Command cmd = m.lower();
  const auto parsed = msg::ServerMsg::parse(cmd.name, cmd.args);
  if (!parsed) __builtin_trap();
  const msg::Command back = parsed->lower();
  const auto want = msg::trimmed(cmd.args);
  const auto got = msg::trimmed(back.args);
  if (!std::equal(want.begin(), want.end(), got.begin(), got.end())) __builtin_trap();

  const auto received = m.received();
  if (received.size() != want.size()) __builtin_trap();
  for (std::size_t i = 0; i < received.size(); ++i) {
    const std::size_t growth = received[i].tagged ? msg::kMaxInsertedBytes : 0;
    if (received[i].text.size() > want[i].text.size() + growth) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const std::uint8_t> input(data, size);

  wire::TextRx rx;
  wire::TextTx echo_tx;
  wire::TextRx echo_rx;
  wire::BitReader server(input);
  for (int i = 0; i < kMaxMessages; ++i) {
    auto m = wire::get_server_msg(server, rx);
    if (!m) break;
    if (rx.size() > bv_net::msg::kTextTableCap) __builtin_trap();
    check_server_msg(*m, echo_tx, echo_rx);
  }

  wire::BitReader client(input);
  for (int i = 0; i < kMaxMessages; ++i) {
    auto c = wire::get_client_cmd(client);
    if (!c) break;
    wire::BitWriter w;
    wire::put_client_cmd(w, *c);
    const auto bytes = w.finish();
    wire::BitReader r(bytes);
    auto again = wire::get_client_cmd(r);
    if (!again || !(*again == *c)) __builtin_trap();
    (void)c->lower();
  }
  return 0;
}
