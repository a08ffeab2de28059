// Sequences and the material list, read with the plain byte reader after the body.
//
// Sequence: i32 name index | u32 flags | u32 key frames | f32 duration | 11 x i32 (priority,
// first ground frame, ground frame count, base rotation, base translation, base scale, base
// object state, base decal state, first trigger, trigger count) | f32 tool begin | 8 integer
// sets, each: u32 ignored, u32 word count W, W x u32 bit words.
//
// Material list: u8 version (1) | u32 N | N x (u8 length, latin-1 name) | N x u32 flags
// | N x u32 reflectance | N x u32 bump | N x u32 detail | (v25) N x u32 discarded
// | N x f32 detail scale | N x f32 reflection amount.
#include <algorithm>
#include <bit>

#include "bv_assets/dts.hpp"
#include "bv_assets/latin1.hpp"
#include "bv_assets/dts/names.hpp"

namespace bv_assets::dts {

namespace {

using bytes::Result;

constexpr std::uint32_t kMaxSetWords = 65536;
constexpr std::uint32_t kNoMap = 0xFFFFFFFFu;

Result<std::vector<std::uint32_t>> read_integer_set(bytes::Reader& r) {
  if (auto ignored = r.u32(); !ignored) return tl::unexpected(ignored.error());
  auto words = r.u32();
  if (!words) return tl::unexpected(words.error());
  if (*words > kMaxSetWords) return tl::unexpected(bytes::error("implausible integer set size {}", *words));
  std::vector<std::uint32_t> out;
  for (std::uint32_t i = 0; i < *words; ++i) {
    auto word = r.u32();
    if (!word) return tl::unexpected(word.error());
    for (std::uint32_t j = 0; j < 32; ++j) {
      if ((*word >> j) & 1u) out.push_back(32 * i + j);
    }
  }
  return out;
}

Result<std::vector<std::uint32_t>> read_u32_array(bytes::Reader& r, std::uint32_t n) {
  std::vector<std::uint32_t> out;
  out.reserve(reserve_hint(n, r.remaining(), 4));
  for (std::uint32_t i = 0; i < n; ++i) {
    auto v = r.u32();
    if (!v) return tl::unexpected(v.error());
    out.push_back(*v);
  }
  return out;
}

std::optional<std::uint32_t> map_slot(std::uint32_t v) {
  return v == kNoMap ? std::nullopt : std::optional<std::uint32_t>(v);
}

}  // namespace

Result<Sequence> read_sequence(bytes::Reader& r, std::span<const std::string> names) {
  Sequence s;
  auto name = r.i32();
  if (!name) return tl::unexpected(name.error());
  s.name = resolve_name(names, *name);

  std::uint32_t head[2];
  for (auto& v : head) {
    auto x = r.u32();
    if (!x) return tl::unexpected(x.error());
    v = *x;
  }
  s.flags = head[0];
  s.keyframe_count = head[1];
  auto duration = r.f32();
  if (!duration) return tl::unexpected(duration.error());
  s.duration = *duration;
  std::int32_t* ints[] = {&s.priority,         &s.first_ground_frame, &s.ground_frame_count,
                          &s.base_rotation,    &s.base_translation,   &s.base_scale,
                          &s.base_object_state, &s.base_decal_state,  &s.first_trigger,
                          &s.trigger_count};
  for (std::int32_t* v : ints) {
    auto x = r.i32();
    if (!x) return tl::unexpected(x.error());
    *v = *x;
  }
  auto tool_begin = r.f32();
  if (!tool_begin) return tl::unexpected(tool_begin.error());
  s.tool_begin = *tool_begin;

  std::vector<std::uint32_t> discarded;
  std::vector<std::uint32_t>* sets[] = {&s.rotated_nodes,      &s.translated_nodes,  &s.scaled_nodes,
                                        &discarded,            &s.ifl_members,       &s.visibility_members,
                                        &s.frame_members,      &s.material_frame_members};
  for (auto* set : sets) {
    auto values = read_integer_set(r);
    if (!values) return tl::unexpected(values.error());
    *set = std::move(*values);
  }
  return s;
}

Result<std::vector<Material>> read_materials(bytes::Reader& r, std::uint16_t version) {
  auto list_version = r.u8();
  if (!list_version) return tl::unexpected(list_version.error());
  if (*list_version != 1) {
    return tl::unexpected(bytes::error("unsupported material list version {}", *list_version));
  }
  auto n = r.u32();
  if (!n) return tl::unexpected(n.error());
  if (*n > r.size()) return tl::unexpected(bytes::error("implausible material count {}", *n));

  std::vector<Material> materials;
  // Each material takes at least its length byte and six array entries.
  materials.reserve(reserve_hint(*n, r.remaining(), 25));
  for (std::uint32_t i = 0; i < *n; ++i) {
    auto len = r.u8();
    if (!len) return tl::unexpected(len.error());
    auto bytes = r.take(*len);
    if (!bytes) return tl::unexpected(bytes.error());
    Material m;
    m.name = latin1(*bytes);
    materials.push_back(std::move(m));
  }

  auto flags = read_u32_array(r, *n);
  if (!flags) return tl::unexpected(flags.error());
  auto reflectance = read_u32_array(r, *n);
  if (!reflectance) return tl::unexpected(reflectance.error());
  auto bump = read_u32_array(r, *n);
  if (!bump) return tl::unexpected(bump.error());
  auto detail = read_u32_array(r, *n);
  if (!detail) return tl::unexpected(detail.error());
  if (version == 25) {
    if (auto extra = read_u32_array(r, *n); !extra) return tl::unexpected(extra.error());
  }
  auto scales = read_u32_array(r, *n);
  if (!scales) return tl::unexpected(scales.error());
  auto amounts = read_u32_array(r, *n);
  if (!amounts) return tl::unexpected(amounts.error());

  for (std::size_t i = 0; i < materials.size(); ++i) {
    Material& m = materials[i];
    m.flags = (*flags)[i];
    m.reflectance_map = map_slot((*reflectance)[i]);
    m.bump_map = map_slot((*bump)[i]);
    m.detail_map = map_slot((*detail)[i]);
    m.detail_scale = std::bit_cast<float>((*scales)[i]);
    m.reflection_amount = std::bit_cast<float>((*amounts)[i]);
  }
  return materials;
}

std::string_view Material::texture_name() const noexcept {
  const std::string_view n = name;
  const auto cut = n.find_last_of("/\\");
  return cut == std::string_view::npos ? n : n.substr(cut + 1);
}

bool Material::is_ifl() const noexcept {
  if (name.size() < 4) return false;
  const std::string_view tail = std::string_view(name).substr(name.size() - 4);
  constexpr std::string_view ifl = ".ifl";
  for (std::size_t i = 0; i < 4; ++i) {
    const char c = tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] - 'A' + 'a') : tail[i];
    if (c != ifl[i]) return false;
  }
  return true;
}

}  // namespace bv_assets::dts
