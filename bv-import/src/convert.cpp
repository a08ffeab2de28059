/*
 * Turns the bytes of a mission script into RON text plus warnings. The bytes are decoded to text,
 * parsed, and sorted into definitions, objects, conditional blocks and function names; then field
 * values go through the caller's resolver, and only after that are classes and fields renamed and
 * built into mission records. Each step hands its result to the next and keeps no state between
 * calls. The first unsupported construct fails the whole conversion, except that a file with
 * trailing junk gets a second attempt on its shortened text.
 */
#include "bv_import/convert.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "bv_assets/data/ron.hpp"
#include "bv_assets/latin1.hpp"
#include "bv_base/result.hpp"
#include "bv_base/text.hpp"
#include "bv_base/utf8.hpp"
#include "bv_import/mis/lexer.hpp"
#include "bv_import/mis/parser.hpp"
#include "bv_import/names.hpp"

namespace bv_import::convert {
namespace {

namespace ast = mis::ast;
namespace ex = mis::ast::ex;
namespace st = mis::ast::st;
namespace bm = bv_assets::data::mission;

constexpr std::string_view kEndMarker = "//--- OBJECT WRITE END ---";
constexpr std::size_t kSampleBytes = 1024;

// Decodes UTF-16 code units to UTF-8. A surrogate without its partner becomes U+FFFD, and the unit
// after it is then decoded on its own.
std::string utf16(std::span<const std::uint8_t> bytes, bool little) {
  std::string out;
  out.reserve(bytes.size());
  const auto unit = [&](std::size_t i) -> char32_t {
    return little ? bytes[i] | (bytes[i + 1] << 8) : (bytes[i] << 8) | bytes[i + 1];
  };
  const std::size_t n = bytes.size() / 2 * 2;  // a last odd byte is dropped
  for (std::size_t i = 0; i < n; i += 2) {
    const char32_t u = unit(i);
    // A pair needs four bytes, i to i + 3. For example D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < n) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        bv_base::utf8::append(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    bv_base::utf8::append(out, (u >= 0xD800 && u <= 0xDFFF) ? char32_t{0xFFFD} : u);
  }
  return out;
}

// The text without surrounding Unicode white space.
std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t pos = begin;
    if (!mis::lexer::white_space(bv_base::utf8::next_char(text, pos))) break;
    begin = pos;
  }
  std::size_t end = begin;
  // UTF-8 is decoded forwards, so the end is found by remembering the position after the last
  // character that is not white space. A text of nothing but white space leaves end at begin and
  // gives an empty view.
  for (std::size_t pos = begin; pos < text.size();) {
    if (!mis::lexer::white_space(bv_base::utf8::next_char(text, pos))) end = pos;
  }
  return text.substr(begin, end - begin);
}

// A conditional block's body statement "Group.add(new ...);": the group and the declaration.
[[nodiscard]] tl::expected<std::pair<std::string, decl::Decl>, std::string> added(const ast::Stmt& s) {
  const auto unsupported = [&] {
    return tl::unexpected("unsupported statement in an `if` block (only `Group.add(new ...);`): " + ast::debug(s));
  };
  const auto* es = std::get_if<st::Expr>(&s.kind);
  const auto* call = es ? std::get_if<ex::Call>(&es->e.v) : nullptr;
  // Two arguments, because a method call carries its object first: args[0] is the group and
  // args[1] the added object.
  if (!call || call->kind != ast::CallKind::Method || !bv_base::text::iequals(call->name, "add") ||
      call->args.size() != 2) {
    return unsupported();
  }
  std::string group = BV_TRY(decl::constant(call->args[0]));
  const auto* n = std::get_if<ex::New>(&call->args[1].v);
  if (!n) return tl::unexpected(fmt::format("{}.add(): not a `new` object", group));
  auto object = BV_TRY(decl::from_ast(*n->decl));
  return std::pair{std::move(group), std::move(object)};
}

// Accepts a block without an else branch whose condition is a negated string comparison with a
// global variable on the left and a constant on the right. Its body may hold comments and add
// calls, which must all name the same group.
[[nodiscard]] tl::expected<CondSource, std::string> conditional(const ast::Stmt& s, const st::If& block) {
  if (!block.els.empty()) return tl::unexpected("unsupported statement: " + ast::debug(s));
  CondSource out;
  const auto* un = std::get_if<ex::Unary>(&block.cond.v);
  const auto* eq = un && un->op == ast::UnOp::Not ? std::get_if<ex::StrEq>(&un->operand->v) : nullptr;
  const auto* var = eq ? std::get_if<ex::Var>(&eq->left->v) : nullptr;
  // The empty error is a placeholder: a missing variable and a value that is not constant both end
  // in the message below, which quotes the condition instead.
  auto value = var ? decl::constant(*eq->right) : tl::unexpected(std::string());
  if (!var || var->text.empty() || var->text[0] != '$' || !value) {
    return tl::unexpected("unsupported condition (only `$global !$= \"value\"`): " + ast::debug(block.cond));
  }
  out.global = var->text;
  out.value = std::move(*value);
  for (const auto& inner : block.then) {
    if (std::holds_alternative<st::Comment>(inner.kind)) continue;
    auto [group, d] = BV_TRY(added(inner));
    // The first add call sets the block's group; later ones are compared with it in any letter
    // case.
    if (out.objects.empty()) {
      out.add_to = std::move(group);
    } else if (!bv_base::text::iequals(group, out.add_to)) {
      return tl::unexpected(std::string("objects added to different groups in one block"));
    }
    out.objects.push_back(std::move(d));
  }
  if (out.objects.empty()) return tl::unexpected(std::string("empty `if` block"));
  return out;
}

}  // namespace

Text mission_text(std::span<const std::uint8_t> bytes) {
  Text out;
  const auto starts = [&](std::initializer_list<std::uint8_t> mark) {
    return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
  };
  if (starts({0xFF, 0xFE})) {
    out.text = utf16(bytes.subspan(2), true);
    out.warnings.emplace_back("decoded from UTF-16 (little-endian)");
  } else if (starts({0xFE, 0xFF})) {
    out.text = utf16(bytes.subspan(2), false);
    out.warnings.emplace_back("decoded from UTF-16 (big-endian)");
  } else if (starts({0xEF, 0xBB, 0xBF})) {
    out.text = bv_base::utf8::lossy(bytes.subspan(3));
  } else {
    // Without a mark, mostly-zero odd (or even) bytes in the first KiB betray UTF-16 text.
    const std::size_t take = std::min(bytes.size(), kSampleBytes);
    // Counts over whole byte pairs, so odd and even positions have the same maximum, half.
    const std::size_t half = take / 2;
    std::size_t z_odd = 0, z_even = 0;
    for (std::size_t i = 0; i < half * 2; ++i) {
      if (bytes[i] == 0) ++(i % 2 ? z_odd : z_even);
    }
    const bool long_enough = bytes.size() >= 16;
    // ASCII text in little-endian UTF-16 has its zero high bytes at odd positions. With a full
    // 1024-byte sample, half is 512, so at least 461 odd bytes must be zero and at most 51 even
    // ones. The big-endian test mirrors this.
    if (long_enough && 10 * z_odd >= 9 * half && 10 * z_even <= half) {
      out.text = utf16(bytes, true);
      out.warnings.emplace_back("decoded from UTF-16 (little-endian)");
    } else if (long_enough && 10 * z_even >= 9 * half && 10 * z_odd <= half) {
      out.text = utf16(bytes, false);
      out.warnings.emplace_back("decoded from UTF-16 (big-endian)");
    } else {
      out.text = bv_assets::latin1(bytes);
    }
  }
  // Counted after decoding, so the zero halves of UTF-16 units are not mistaken for NUL
  // characters.
  const auto nuls = static_cast<std::size_t>(std::count(out.text.begin(), out.text.end(), '\0'));
  if (nuls > 0) {
    std::erase(out.text, '\0');
    out.warnings.push_back(fmt::format("{} NUL bytes removed", nuls));
  }
  return out;
}

// Sorts the top-level statements into separate lists. Those lists lose the order between kinds, so
// definitions must come first, then objects, then conditional blocks; anything else is an error.
// Functions and comments may stand anywhere, and of a function only the name is kept.
tl::expected<Source, std::string> read_source(std::string_view text) {
  const auto statements = BV_TRY(mis::parser::parse(text));
  Source out;
  for (const auto& s : statements) {
    if (const auto* es = std::get_if<st::Expr>(&s.kind)) {
      const ast::Expr* e = &es->e;
      while (const auto* a = std::get_if<ex::Assign>(&e->v)) e = &*a->value;
      // Assignments have been peeled off by now, so "$a = $b = new ...;" counts as the plain
      // declaration, and the variable names are dropped.
      const auto* n = std::get_if<ex::New>(&e->v);
      if (!n) return tl::unexpected("unsupported statement: " + ast::debug(es->e));
      decl::Decl d = BV_TRY(decl::from_ast(*n->decl));
      if (d.datablock) {
        if (!out.objects.empty() || !out.conds.empty()) {
          return tl::unexpected(std::string("a def after the mission objects / conditional blocks is not supported"));
        }
        if (!d.children.empty()) return tl::unexpected(fmt::format("def {}: child objects", d.name));
        out.defs.push_back(std::move(d));
      } else {
        if (!out.conds.empty()) {
          return tl::unexpected(std::string("an object after the mission objects / conditional blocks is not supported"));
        }
        out.objects.push_back(std::move(d));
      }
    } else if (const auto* block = std::get_if<st::If>(&s.kind)) {
      out.conds.push_back(BV_TRY(conditional(s, *block)));
    } else if (const auto* f = std::get_if<st::Function>(&s.kind)) {
      out.functions.push_back(f->ns ? *f->ns + "::" + f->name : f->name);
    } else if (!std::holds_alternative<st::Comment>(s.kind)) {
      return tl::unexpected("unsupported statement: " + ast::debug(s));
    }
  }
  return out;
}

// Offers each field value to the resolver, through all levels of children. A value stays as it is
// when the resolver returns nothing, and fields marked global are skipped.
void rewrite(decl::Decl& d, std::string_view dir, const Resolver& resolve) {
  for (auto& f : d.fields) {
    if (f.global) continue;
    if (auto replaced = resolve(f.value, dir)) f.value = std::move(*replaced);
  }
  for (auto& c : d.children) rewrite(c, dir, resolve);
}

// Builds one mission record and, for a group, its children recursively. An error in a child fails
// the whole tree, and children below anything but a group are refused rather than silently lost.
tl::expected<bm::MissionObject, std::string> object_of(const decl::Decl& d) {
  const auto t = BV_TRY(names::translate(d.class_, d.fields));
  auto obj = bm::MissionObject::from_fields(t.record, d.name, d.parent, d.datablock, t.fields);
  if (auto* group = std::get_if<bm::Group>(&obj.value)) {
    for (const auto& c : d.children) group->children.push_back(BV_TRY(object_of(c)));
  } else if (!d.children.empty()) {
    return tl::unexpected(fmt::format("{}({}): child objects of an object that is no group", d.class_, d.name));
  }
  return obj;
}

tl::expected<Converted, std::string> convert_mission_text(std::string_view text, std::string_view dir,
                                                          const Resolver& resolve) {
  Source src = BV_TRY(read_source(text));
  // Values must be rewritten before the records below are built from them, conditional objects
  // included.
  for (auto& d : src.defs) rewrite(d, dir, resolve);
  for (auto& d : src.objects) rewrite(d, dir, resolve);
  for (auto& c : src.conds) {
    for (auto& d : c.objects) rewrite(d, dir, resolve);
  }
  Converted out;
  for (const auto& d : src.defs) {
    const auto t = BV_TRY(names::translate(d.class_, d.fields));
    out.mission.defs.push_back(bv_assets::data::defs::Def::from_fields(t.record, d.name, d.parent, true, t.fields));
  }
  for (const auto& d : src.objects) out.mission.objects.push_back(BV_TRY(object_of(d)));
  for (const auto& c : src.conds) {
    bm::Conditional cond{{c.global, c.value}, c.add_to, {}};
    for (const auto& d : c.objects) cond.objects.push_back(BV_TRY(object_of(d)));
    out.mission.conditional.push_back(std::move(cond));
  }
  out.functions = std::move(src.functions);
  return out;
}

tl::expected<MissionFile, std::string> mission_file(std::string_view path, std::span<const std::uint8_t> bytes,
                                                    const Resolver& resolve) {
  Text decoded = mission_text(bytes);
  MissionFile out;
  out.warnings = std::move(decoded.warnings);
  const auto slash = path.rfind('/');
  // "a/b.mis" gives the directory "a" and the file "b.mis"; a path without a slash gives an empty
  // directory.
  const std::string_view dir = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
  const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto failed = [&](std::string_view message) {
    return tl::unexpected(fmt::format("{}: {}", path, message));
  };

  auto converted = convert_mission_text(decoded.text, dir, resolve);
  if (!converted) {
    // Editors appended junk after the object tree's end marker in some missions: keep what
    // comes before it, but only when something other than white space follows.
    const auto marker = decoded.text.find(kEndMarker);
    if (marker == std::string::npos) return failed(converted.error());
    const std::string_view full(decoded.text);
    const std::string_view tail = trim(full.substr(marker + kEndMarker.size()));
    // With nothing but white space behind the marker, cutting would not remove the cause, so the
    // first error stands.
    if (tail.empty()) return failed(converted.error());
    auto again = convert_mission_text(full.substr(0, marker + kEndMarker.size()), dir, resolve);
    // The error of the full text is reported, not that of the shortened one.
    if (!again) return failed(converted.error());
    out.warnings.push_back(
        fmt::format("{} characters after the end of the mission ignored", bv_base::utf8::count(tail)));
    converted = std::move(again);
  }
  // A file of zero bytes arrives here without an error: its NULs were removed, leaving an empty
  // script with no statements. Definitions alone do not make a mission either.
  if (converted->mission.objects.empty()) {
    return failed("no mission objects in it (an empty or zero-filled file?)");
  }
  std::string header = fmt::format(
      "Mission {}, converted by `bv-import`; values are the .mis text.\nSee bv_assets::data::mission.", file);
  if (!converted->functions.empty()) {
    header += fmt::format("\nNot converted (the game implements them natively): {}.",
                          fmt::join(converted->functions, ", "));
  }
  out.ron = BV_TRY(bv_assets::data::to_ron(header, converted->mission));
  return out;
}

}  // namespace bv_import::convert
