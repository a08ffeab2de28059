// Gameplay messages between the rules server and its clients.
//
// A server message (`ServerMsg`) or client command (`ClientCmd`) exists in three forms: the
// typed form below, the script form (a command name and a list of argument Values, as the old
// client scripts passed them), and the bit-stream form of bv_gameplay::wire. `lower` and `parse`
// convert between the typed and the script form; `parse` accepts exactly what `lower` writes
// (up to trailing empty plain arguments and the letter case of the name), so the two forms
// carry the same information.
//
// Pure data conversion: no state, no I/O, no clock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace bv_gameplay::msg {

// One argument of a script command. A tagged text travels through the link's text table (sent
// in full once, afterwards by number); message format texts and type names are tagged, and a
// tagged text is where the client fills in "%1" to "%9".
struct Value {
  enum class Case : std::uint8_t { Plain = 0, Tagged = 1 };

  Case kind = Case::Plain;
  std::string text;

  static Value plain(std::string text) { return Value{Case::Plain, std::move(text)}; }
  static Value tagged(std::string text) { return Value{Case::Tagged, std::move(text)}; }

  bool is_tagged() const { return kind == Case::Tagged; }
  // Empty plain Values pad argument lists and are trimmed from their ends.
  bool is_empty_plain() const { return kind == Case::Plain && text.empty(); }

  friend bool operator==(const Value&, const Value&) = default;
};

// A plain Value holding a copy of `text`.
Value s(std::string_view text);

// The script form of a server message. `name` is one of the fixed names of the vocabulary.
struct Command {
  std::string_view name;
  std::vector<Value> args;
};

// One argument as the client's message callback receives it: detagged and, when it came
// tagged, with "%1" to "%9" filled in from the arguments after it.
struct Received {
  std::string text;
  bool tagged = false;

  friend bool operator==(const Received&, const Received&) = default;
};

// The list without its trailing empty plain Values (a tagged empty text stays).
std::span<const Value> trimmed(std::span<const Value> args);

// How much text "%1".."%9" may insert into one received argument. Arguments can refer to each
// other, so a hostile server could otherwise make each one double the size of the next.
inline constexpr std::size_t kMaxInsertedBytes = 4096;

// The type of a server text message, with the typed arguments the client reads.
class MsgKind {
 public:
  struct MsgClientJoin {
    Value name;               // the player's display name
    std::string id;           // the client id in decimal
    std::string team;         // "BlueTeam", "GreenTeam" or empty
    std::string named;        // "0" when the player chose a name, else empty
    std::string score;
    std::string total_score;
    std::string ai;           // "1" bot, "0" player, empty otherwise
    std::string admin;        // "0", "1" or empty
    std::string super_admin;  // "0", "1" or empty
    friend bool operator==(const MsgClientJoin&, const MsgClientJoin&) = default;
  };
  struct MsgClientDrop {
    Value name;
    std::string id;
    friend bool operator==(const MsgClientDrop&, const MsgClientDrop&) = default;
  };
  struct MsgClientKilled {
    Value victim;
    Value killer;
    friend bool operator==(const MsgClientKilled&, const MsgClientKilled&) = default;
  };
  struct MsgClientScoreChanged {
    std::string score;
    std::string total_score;
    std::string id;
    friend bool operator==(const MsgClientScoreChanged&, const MsgClientScoreChanged&) = default;
  };
  struct MsgTeamScoreChanged {
    std::string score;
    std::string total_score;
    std::string id;
    friend bool operator==(const MsgTeamScoreChanged&, const MsgTeamScoreChanged&) = default;
  };
  struct MsgAddTeam {
    std::string id;
    Value name;
    std::string score;
    std::string total_score;
    friend bool operator==(const MsgAddTeam&, const MsgAddTeam&) = default;
  };
  struct MsgLoadInfo {
    Value info;
    friend bool operator==(const MsgLoadInfo&, const MsgLoadInfo&) = default;
  };
  struct MsgLoadInfoDone {
    friend bool operator==(const MsgLoadInfoDone&, const MsgLoadInfoDone&) = default;
  };
  struct MsgConnectionError {
    Value error;
    friend bool operator==(const MsgConnectionError&, const MsgConnectionError&) = default;
  };
  struct MsgAdminForce {
    Value text;
    friend bool operator==(const MsgAdminForce&, const MsgAdminForce&) = default;
  };
  // Any other message type, named by its own Value (plain or tagged).
  struct Other {
    Value name;
    std::vector<Value> args;
    friend bool operator==(const Other&, const Other&) = default;
  };

  // Alternatives in message-kind number order (the wire codes).
  using Variant = std::variant<MsgClientJoin, MsgClientDrop, MsgClientKilled,
                               MsgClientScoreChanged, MsgTeamScoreChanged, MsgAddTeam,
                               MsgLoadInfo, MsgLoadInfoDone, MsgConnectionError, MsgAdminForce,
                               Other>;
  static constexpr std::size_t kOther = 10;

  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, MsgKind> &&
             std::is_constructible_v<Variant, T &&>)
  MsgKind(T&& v) : body(std::forward<T>(v)) {}  // NOLINT: implicit on purpose

  // The message-kind number, 0 to 10.
  std::size_t number() const { return body.index(); }

  // The type argument that stands first in the script form: the tagged type name of a named
  // kind, or the `Other` name as given.
  Value type() const;

  // The kind's script arguments in payload order; texts become plain Values, Values keep their
  // case. `Other` gives its `args` (its name is the type, not an argument).
  std::vector<Value> args() const;

  // The named kind of a type name ("MsgClientJoin" ..., byte for byte) built from its script
  // arguments: missing arguments read as empty, extra ones are ignored. Nothing for any other
  // type name. Whether the result reproduces `args` is the caller's check.
  static std::optional<MsgKind> from_args(std::string_view type_name, std::span<const Value> args);

  friend bool operator==(const MsgKind&, const MsgKind&) = default;

  Variant body;
};

// The type names of the named kinds, by message-kind number.
inline constexpr std::string_view kMsgKindNames[MsgKind::kOther] = {
    "MsgClientJoin",         "MsgClientDrop", "MsgClientKilled", "MsgClientScoreChanged",
    "MsgTeamScoreChanged",   "MsgAddTeam",    "MsgLoadInfo",     "MsgLoadInfoDone",
    "MsgConnectionError",    "MsgAdminForce"};

// A command for the in-game HUD. The first nine kinds carry one text; TargetPracticeDone and
// SoloGameOver carry none, and their text is always empty.
class HudMsg {
 public:
  // In HUD code order (the wire codes).
  enum class Kind : std::uint8_t {
    ClockShowTime = 0,
    ClockSetTime = 1,
    ClockVisible = 2,
    BrainsMax = 3,
    BrainsCount = 4,
    BrainsVisible = 5,
    Score = 6,
    Lives = 7,
    Sound = 8,
    TargetPracticeDone = 9,
    SoloGameOver = 10,
  };
  static constexpr std::uint8_t kCount = 11;

  // A kind outside the enumeration reads as SoloGameOver; the text of a kind without an
  // argument is dropped.
  explicit HudMsg(Kind kind, std::string text = {});

  Kind kind() const { return kind_; }
  std::uint8_t code() const { return static_cast<std::uint8_t>(kind_); }
  const std::string& text() const { return text_; }
  static bool has_text(Kind kind) { return static_cast<std::uint8_t>(kind) < 9; }

  // The HUD command name ("clockShowTime", ...).
  std::string_view name() const;
  // The command name and its texts: one for the first nine kinds, none for the last two.
  std::pair<std::string_view, std::vector<std::string>> encode() const;
  // The command of a name (byte for byte, case-sensitive) taking the first text, or an empty
  // one; further texts are ignored. Nothing for an unknown name.
  static std::optional<HudMsg> decode(std::string_view name, std::span<const std::string> texts);

  friend bool operator==(const HudMsg&, const HudMsg&) = default;

 private:
  Kind kind_;
  std::string text_;
};

inline constexpr std::string_view kHudNames[HudMsg::kCount] = {
    "clockShowTime", "clockSetTime", "clockVisible", "brainsMax",          "brainsCount",
    "brainsVisible", "score",        "lives",        "sound",              "targetPracticeDone",
    "soloGameOver"};

// What the rules server tells a client.
class ServerMsg {
 public:
  struct ServerMessage {
    Value text;  // may hold "%1".."%9"
    MsgKind kind;
    friend bool operator==(const ServerMessage&, const ServerMessage&) = default;
  };
  struct ChatMessage {
    std::string sender;  // the sending client's id in decimal
    Value voice;
    std::string pitch;
    Value text;
    std::vector<Value> args;
    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
  };
  // `lower_case`: the message carries the script name's lower-case form ("centerPrint").
  struct CenterPrint {
    Value text;
    std::string time;
    std::string lines;
    bool lower_case = false;
    friend bool operator==(const CenterPrint&, const CenterPrint&) = default;
  };
  struct BottomPrint {
    Value text;
    std::string time;
    std::string lines;
    bool lower_case = false;
    friend bool operator==(const BottomPrint&, const BottomPrint&) = default;
  };
  struct ClearCenterPrint {
    friend bool operator==(const ClearCenterPrint&, const ClearCenterPrint&) = default;
  };
  struct ClearBottomPrint {
    friend bool operator==(const ClearBottomPrint&, const ClearBottomPrint&) = default;
  };
  struct SyncClock {
    std::string time;
    std::string running;
    bool lower_case = false;
    friend bool operator==(const SyncClock&, const SyncClock&) = default;
  };
  struct MissionStart {
    std::string seq;
    friend bool operator==(const MissionStart&, const MissionStart&) = default;
  };
  struct MissionEnd {
    std::string seq;
    friend bool operator==(const MissionEnd&, const MissionEnd&) = default;
  };
  struct MissionStartPhase1 {
    std::string seq;
    std::string mission;
    std::string music;
    friend bool operator==(const MissionStartPhase1&, const MissionStartPhase1&) = default;
  };
  struct MissionStartPhase2 {
    std::string seq;
    std::string mission;
    friend bool operator==(const MissionStartPhase2&, const MissionStartPhase2&) = default;
  };
  struct MissionStartPhase3 {
    std::string seq;
    std::string mission;
    friend bool operator==(const MissionStartPhase3&, const MissionStartPhase3&) = default;
  };
  struct GameStart {
    friend bool operator==(const GameStart&, const GameStart&) = default;
  };
  struct GameEnd {
    std::string text;
    friend bool operator==(const GameEnd&, const GameEnd&) = default;
  };
  struct VoteStatus {
    std::string text;  // what is voted on; empty when no vote runs
    std::uint32_t yes = 0;
    std::uint32_t no = 0;
    std::uint32_t voters = 0;
    std::uint32_t seconds = 0;  // time left, whole seconds rounded up
    std::optional<bool> vote;   // the receiver's own vote, absent when it has not voted
    friend bool operator==(const VoteStatus&, const VoteStatus&) = default;
  };
  struct MapEntry {
    std::string mission;  // the mission id
    std::string info;
    friend bool operator==(const MapEntry&, const MapEntry&) = default;
  };
  struct MapList {
    std::vector<MapEntry> maps;
    friend bool operator==(const MapList&, const MapList&) = default;
  };

  // Alternatives in variant number order; the client glue dispatches on these numbers.
  using Variant = std::variant<ServerMessage, ChatMessage, CenterPrint, BottomPrint,
                               ClearCenterPrint, ClearBottomPrint, SyncClock, MissionStart,
                               MissionEnd, MissionStartPhase1, MissionStartPhase2,
                               MissionStartPhase3, GameStart, GameEnd, HudMsg, VoteStatus, MapList>;

  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, ServerMsg> &&
             std::is_constructible_v<Variant, T &&>)
  ServerMsg(T&& v) : body(std::forward<T>(v)) {}  // NOLINT: implicit on purpose

  std::size_t number() const { return body.index(); }
  template <typename T>
  const T* get() const {
    return std::get_if<T>(&body);
  }

  // The script form. Never fails.
  Command lower() const;

  // The typed form of a script command: the name is matched ASCII case-insensitively, and the
  // arguments must be exactly what `lower` writes for the result (trailing empty plain Values
  // aside; a position `lower` writes plain must come plain). Nothing otherwise.
  static std::optional<ServerMsg> parse(std::string_view name, std::span<const Value> args);

  // The arguments for the client's message callback, by position. Never fails; each argument
  // gains at most kMaxInsertedBytes through "%1".."%9".
  std::vector<Received> received() const;

  friend bool operator==(const ServerMsg&, const ServerMsg&) = default;

  Variant body;
};

// The camera and player control commands.
enum class ControlCmd : std::uint8_t {
  ToggleCamera = 0,
  DropPlayerAtCamera = 1,
  DropCameraAtPlayer = 2,
  SelectObject = 3,
  CycleTank = 4,
  TogglePlayerAI = 5,
};
inline constexpr std::uint8_t kControlCmdCount = 6;

// The script name of a control command; numbers 5 and above all give "TogglePlayerAI".
std::string_view control_name(ControlCmd cmd);

// What a client asks of the rules server.
class ClientCmd {
 public:
  struct PhaseAck {
    std::uint8_t phase = 1;  // 1, 2 or 3
    std::string seq;         // the seq of the phase message acknowledged
    friend bool operator==(const PhaseAck&, const PhaseAck&) = default;
  };
  struct SpawnPlayer {
    friend bool operator==(const SpawnPlayer&, const SpawnPlayer&) = default;
  };
  struct MessageSent {
    std::string text;
    friend bool operator==(const MessageSent&, const MessageSent&) = default;
  };
  struct TeamMessageSent {
    std::string text;
    friend bool operator==(const TeamMessageSent&, const TeamMessageSent&) = default;
  };
  struct Control {
    ControlCmd kind = ControlCmd::ToggleCamera;
    std::vector<std::string> args;
    friend bool operator==(const Control&, const Control&) = default;
  };
  struct CallVote {
    std::string mission;
    friend bool operator==(const CallVote&, const CallVote&) = default;
  };
  struct CastVote {
    std::uint8_t vote = 0;  // 1 yes, 0 no
    friend bool operator==(const CastVote&, const CastVote&) = default;
  };
  struct MapList {
    friend bool operator==(const MapList&, const MapList&) = default;
  };

  using Variant = std::variant<PhaseAck, SpawnPlayer, MessageSent, TeamMessageSent, Control,
                               CallVote, CastVote, MapList>;

  // The script form of a client command: a fixed name and its texts.
  struct Lowered {
    std::string_view name;
    std::vector<std::string> args;
    friend bool operator==(const Lowered&, const Lowered&) = default;
  };

  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, ClientCmd> &&
             std::is_constructible_v<Variant, T &&>)
  ClientCmd(T&& v) : body(std::forward<T>(v)) {}  // NOLINT: implicit on purpose

  std::size_t number() const { return body.index(); }
  template <typename T>
  const T* get() const {
    return std::get_if<T>(&body);
  }

  // Never fails.
  Lowered lower() const;
  // Every text the command carries, in field order, for cleaning in place. The pointers stay
  // valid until the command is changed by other means.
  std::vector<std::string*> strings_mut();

  friend bool operator==(const ClientCmd&, const ClientCmd&) = default;

  Variant body;
};

}  // namespace bv_gameplay::msg
