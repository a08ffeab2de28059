/*
 * Builds and sends the server's text messages: events wrapped as ServerMessage, centre and bottom
 * prints, and player chat. Chat enters through message_sent, which cuts the line to the configured
 * length and passes it to the team or the all variant. Both ask flood_check first, and
 * chat_to_each then sends one ChatMessage per recipient. The flood state lives in the sender's
 * Client record, and flood_check schedules the timers that go with it.
 */
#include "bv_gameplay/server/chat.hpp"

#include <cmath>
#include <string>

#include "bv_base/fatal.hpp"
#include "bv_base/legacy.hpp"
#include "bv_base/utf8.hpp"
#include "bv_gameplay/server/server.hpp"

namespace bv_gameplay::server {

namespace chat {

namespace {
// Smallest number of values handed to the ServerMessage parser. message_from pads shorter lists
// with default values and leaves longer ones as they are.
constexpr std::size_t kServerMessageArgs = 15;
// Exact number of values in a ChatMessage. Four are taken by the fixed head that chat_to writes,
// which leaves room for ten arguments.
constexpr std::size_t kChatMessageArgs = 14;
}  // namespace

msg::ServerMsg server_message(const msg::MsgKind& kind, const msg::Value& text) {
  std::vector<msg::Value> values;
  values.push_back(kind.type());
  values.push_back(text);
  for (msg::Value& v : kind.args()) values.push_back(std::move(v));
  return message_from(std::move(values));
}

// Takes the values in wire order: type, text, then arguments. A list that does not parse ends in
// fatal, so callers get a usable message or none at all.
msg::ServerMsg message_from(std::vector<msg::Value> values) {
  if (values.size() < kServerMessageArgs) values.resize(kServerMessageArgs);
  auto parsed = msg::ServerMsg::parse("ServerMessage", values);
  if (!parsed) bv_base::fatal("a server message");
  return std::move(*parsed);
}

// Keeps the text as it came when its number lies from 1 to 3, so "2" stays "2"; "4", "0" and empty
// text all become "1".
std::string print_lines(std::string_view lines) {
  const float n = bv_base::legacy::atof_f32(lines);
  if (!lines.empty() && n >= 1.0f && n <= 3.0f) return std::string(lines);
  return "1";
}

}  // namespace chat

// Sends the raw strings through the same parser as a finished message and takes text and kind back
// out, so both have the form that message_all expects. An empty type name becomes a default value,
// not a tagged empty string.
std::pair<msg::Value, msg::MsgKind> Server::message_of(std::string_view type_name,
                                                       std::string_view text,
                                                       const std::vector<std::string>& args) {
  std::vector<msg::Value> values;
  values.push_back(type_name.empty() ? msg::Value{} : msg::Value::tagged(std::string(type_name)));
  values.push_back(msg::Value::tagged(std::string(text)));
  for (const std::string& arg : args) values.push_back(msg::Value::plain(arg));
  msg::ServerMsg built = chat::message_from(std::move(values));
  auto* message = std::get_if<msg::ServerMsg::ServerMessage>(&built.body);
  if (!message) bv_base::fatal("internal error: entered unreachable code");
  return {std::move(message->text), std::move(message->kind)};
}

void Server::message_all(host::Network& net, const msg::MsgKind& kind,
                         const msg::Value& text) const {
  const msg::ServerMsg message = chat::server_message(kind, text);
  // The loop runs over a copy, so a change to the broadcast list during a send cannot invalidate
  // the iteration.
  const std::vector<ClientId> targets = roster.broadcast;
  for (ClientId id : targets) net.send(id, message);
}

// An id in except that is not on the broadcast list excludes nobody.
void Server::message_all_except(host::Network& net, ClientId except, const msg::MsgKind& kind,
                                const msg::Value& text) const {
  const msg::ServerMsg message = chat::server_message(kind, text);
  const std::vector<ClientId> targets = roster.broadcast;
  for (ClientId id : targets) {
    if (id != except) net.send(id, message);
  }
}

// Only the line count is brought into range; time is passed on as the text it came in.
void Server::center_print(host::Network& net, std::optional<ClientId> target,
                          const msg::Value& text, std::string_view time,
                          std::string_view lines) const {
  net.send(target, msg::ServerMsg::CenterPrint{text, std::string(time),
                                                chat::print_lines(lines), false});
}

void Server::bottom_print_all(host::Network& net, std::string_view text, std::string_view time,
                              std::string_view lines) const {
  const msg::ServerMsg message = msg::ServerMsg::BottomPrint{
      msg::Value::plain(std::string(text)), std::string(time), chat::print_lines(lines), true};
  const std::vector<ClientId> targets = roster.broadcast;
  for (ClientId id : targets) net.send(id, message);
}

void Server::server_play_3d(host::Network& net, host::SoundRef sound,
                            std::string_view position) const {
  for (ClientId id : roster.sound_targets()) net.play3d(id, sound, position);
}

void Server::message_sent(host::Roles<host::Clock, host::Network, host::Shell> host,
                          ClientId client, std::string_view text, bool team) {
  std::string line(text);
  const std::string limit = host.shell.setting(host::SettingId::MaxChatLen);
  const std::size_t chars = bv_base::utf8::count(line);
  // The test reads the limit as a float and the cut reads it as a whole number: with "2.5", three
  // characters reach the limit and two are kept. Characters are counted, not bytes. A negative
  // limit must be caught before the cast, because as a size_t it would turn into a huge count.
  if (static_cast<double>(chars) >= static_cast<double>(bv_base::legacy::atof_f32(limit))) {
    const std::int32_t keep = bv_base::legacy::atoi(limit);
    line = keep < 0 ? std::string{}
                    : std::string(bv_base::utf8::cut(line, static_cast<std::size_t>(keep)));
  }
  // An unknown sender, or one without a display name, still gets the line sent, with a default
  // value in place of the name.
  const auto it = roster.clients.find(client);
  msg::Value name = it != roster.clients.end() && it->second.display_name
                        ? msg::Value::tagged(*it->second.display_name)
                        : msg::Value{};
  const std::vector<msg::Value> args{std::move(name), msg::Value::plain(std::move(line))};
  if (team) {
    chat_message_team(host, client, msg::Value::tagged(std::string(chat::kChatTeam)), args);
  } else {
    chat_message_all(host, client, msg::Value::tagged(std::string(chat::kChatAll)), args);
  }
}

// Returns true when the line must be refused. Lines pass uncounted when the protection is off or
// the client is unknown. The setting has to read as exactly 1 to count as on.
bool Server::flood_check(host::Roles<host::Clock, host::Network, host::Shell> host,
                         ClientId client) {
  if (bv_base::legacy::atof_f32(host.shell.setting(host::SettingId::FloodProtectionEnabled)) !=
      1.0f) {
    return false;
  }
  const auto it = roster.clients.find(client);
  if (it == roster.clients.end()) return false;
  Client& sender = it->second;
  // The count does not yet include the current line, so kFloodLines lines get through and the next
  // one starts the mute.
  if (!sender.muted && sender.flood_count >= chat::kFloodLines) {
    sender.muted_at = host.clock.sim_time();
    sender.muted = true;
    // Runs once per mute, because muted is already set for later lines. Talking while muted
    // therefore neither moves muted_at nor adds another timer.
    timers.schedule(host.clock, chat::kFloodWindowMs, timers::Unmute{client});
  }
  if (sender.muted) {
    // Can be negative while muted is still set after the window has passed. 2999 gives 2 and 999
    // gives 0, while -1 gives -((1 + 999) / 1000) = -1, where plain division would give 0.
    const std::int64_t left_ms =
        sender.muted_at + chat::kFloodWindowMs - static_cast<std::int64_t>(host.clock.sim_time());
    // Whole seconds rounded toward minus infinity.
    const std::int64_t secs = left_ms >= 0 ? left_ms / 1000 : -((-left_ms + 999) / 1000);
    host.net.send(client, chat::message_from({msg::Value{},
                                              msg::Value::tagged(std::string(chat::kFloodRefusal)),
                                              msg::Value::plain(std::to_string(secs))}));
    return true;
  }
  // Only accepted lines are counted, and each one schedules its own FloodDecay.
  ++sender.flood_count;
  timers.schedule(host.clock, chat::kFloodWindowMs, timers::FloodDecay{client});
  return false;
}

void Server::chat_message_all(host::Roles<host::Clock, host::Network, host::Shell> host,
                              ClientId sender, const msg::Value& text,
                              const std::vector<msg::Value>& args) {
  // The empty test looks at the message text, not at the player's line, which sits in args. It
  // comes first so that an empty text does not touch the flood count.
  if (text.text.empty() || flood_check(host, sender)) return;
  chat_to_each(host.net, sender, roster.broadcast, text, args);
}

void Server::chat_message_team(host::Roles<host::Clock, host::Network, host::Shell> host,
                               ClientId sender, const msg::Value& text,
                               const std::vector<msg::Value>& args) {
  if (text.text.empty() || flood_check(host, sender)) return;
  const auto it = roster.clients.find(sender);
  // Senders without a team are compared as kNoTeam, so their team chat reaches the other clients
  // that have no team.
  const TeamSide side = it == roster.clients.end() ? kNoTeam : it->second.team;
  std::vector<ClientId> recipients;
  for (ClientId id : roster.broadcast) {
    const auto c = roster.clients.find(id);
    if ((c == roster.clients.end() ? kNoTeam : c->second.team) == side) recipients.push_back(id);
  }
  chat_to_each(host.net, sender, recipients, text, args);
}

void Server::chat_to_each(host::Network& net, ClientId sender,
                          const std::vector<ClientId>& recipients, const msg::Value& text,
                          const std::vector<msg::Value>& args) {
  // The reference may be roster.broadcast itself, so the ids are copied before the first send.
  const std::vector<ClientId> copy = recipients;
  for (ClientId id : copy) chat_to(net, id, sender, text, args);
}

// Writes the sender id, two default values and the text, then the arguments. A list that does not
// parse is not sent, and the server carries on, unlike in message_from.
void Server::chat_to(host::Network& net, ClientId target, ClientId sender, const msg::Value& text,
                     const std::vector<msg::Value>& args) const {
  std::vector<msg::Value> values{msg::Value::plain(std::to_string(sender)), msg::Value{},
                                 msg::Value{}, text};
  values.insert(values.end(), args.begin(), args.end());
  // Pads or cuts to the fixed size: with two arguments the six values grow to fourteen, and
  // arguments after the tenth are dropped.
  values.resize(chat::kChatMessageArgs);
  if (auto message = msg::ServerMsg::parse("ChatMessage", values)) net.send(target, *message);
}

}  // namespace bv_gameplay::server
