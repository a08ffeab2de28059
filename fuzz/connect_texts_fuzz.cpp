// What a peer's texts become on the server: the bytes read as connect arguments (valid UTF-8
// texts that encode and decode to themselves), and as a client command (the session message
// that carries one) cleaned as the server cleans it. Reading never crashes; a cleaned command
// holds no U+0001, no text over 255 bytes, keeps valid UTF-8 valid, and cleaning it again
// changes nothing.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "bv_base/utf8.hpp"
#include "bv_netgame/proto.hpp"
#include "connect_args_check.hpp"
#include "bv_engine/session/session.hpp"

namespace session = bv_engine::session;
namespace proto = bv_netgame::proto;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check_connect_args(std::span(data, size));

  // The bytes after the command's tag.
  std::vector<std::uint8_t> bytes{0};
  bytes.insert(bytes.end(), data, data + size);
  auto msg = proto::Msg::decode(bytes);
  if (!msg) return 0;
  auto* cmd = std::get_if<proto::Cmd>(&msg->body);
  if (!cmd) __builtin_trap();

  std::vector<bool> was_valid;
  for (const std::string* text : cmd->cmd.strings_mut()) was_valid.push_back(bv_base::utf8::valid(*text));
  session::clean_command(cmd->cmd);
  const auto texts = cmd->cmd.strings_mut();
  if (texts.size() != was_valid.size()) __builtin_trap();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = *texts[i];
    if (text.find('\x01') != std::string::npos || text.size() > session::kMaxCmdText) __builtin_trap();
    if (was_valid[i] && !bv_base::utf8::valid(text)) __builtin_trap();
  }
  const auto cleaned = cmd->cmd;
  session::clean_command(cmd->cmd);
  if (!(cmd->cmd == cleaned)) __builtin_trap();
  return 0;
}
