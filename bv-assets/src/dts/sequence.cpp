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
#include "bv_base/result.hpp"
#include "bv_assets/dts/names.hpp"

namespace bv_assets::dts {

namespace {

using bytes::Result;

constexpr std::uint32_t kMaxSetWords = 65536;
constexpr std::uint32_t kNoMap = 0xFFFFFFFFu;

[[nodiscard]] Result<std::vector<std::uint32_t>> read_integer_set(bytes::Reader& r) {
  BV_TRY(r.u32());
  const auto words = BV_TRY(r.u32());
  if (words > kMaxSetWords) return tl::unexpected(bytes::error("implausible integer set size {}", words));
  std::vector<std::uint32_t> out;
  for (std::uint32_t i = 0; i < words; ++i) {
    const auto word = BV_TRY(r.u32());
    for (std::uint32_t j = 0; j < 32; ++j) {
      if ((word >> j) & 1u) out.push_back(32 * i + j);
    }
  }
  return out;
}

[[nodiscard]] Result<std::vector<std::uint32_t>> read_u32_array(bytes::Reader& r, std::uint32_t n) {
  std::vector<std::uint32_t> out;
  out.reserve(reserve_hint(n, r.remaining(), 4));
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto v = BV_TRY(r.u32());
    out.push_back(v);
  }
  return out;
}

std::optional<std::uint32_t> map_slot(std::uint32_t v) {
  return v == kNoMap ? std::nullopt : std::optional<std::uint32_t>(v);
}

}  // namespace

[[nodiscard]] Result<Sequence> read_sequence(bytes::Reader& r, std::span<const std::string> names) {
  Sequence s;
  const auto name = BV_TRY(r.i32());
  s.name = resolve_name(names, name);

  std::uint32_t head[2];
  for (auto& v : head) {
    const auto x = BV_TRY(r.u32());
    v = x;
  }
  s.flags = head[0];
  s.keyframe_count = head[1];
  s.duration = BV_TRY(r.f32());
  std::int32_t* ints[] = {&s.priority,         &s.first_ground_frame, &s.ground_frame_count,
                          &s.base_rotation,    &s.base_translation,   &s.base_scale,
                          &s.base_object_state, &s.base_decal_state,  &s.first_trigger,
                          &s.trigger_count};
  for (std::int32_t* v : ints) {
    const auto x = BV_TRY(r.i32());
    *v = x;
  }
  s.tool_begin = BV_TRY(r.f32());

  std::vector<std::uint32_t> discarded;
  std::vector<std::uint32_t>* sets[] = {&s.rotated_nodes,      &s.translated_nodes,  &s.scaled_nodes,
                                        &discarded,            &s.ifl_members,       &s.visibility_members,
                                        &s.frame_members,      &s.material_frame_members};
  for (auto* set : sets) {
    auto values = BV_TRY(read_integer_set(r));
    *set = std::move(values);
  }
  return s;
}

[[nodiscard]] Result<std::vector<Material>> read_materials(bytes::Reader& r, std::uint16_t version) {
  const auto list_version = BV_TRY(r.u8());
  if (list_version != 1) {
    return tl::unexpected(bytes::error("unsupported material list version {}", list_version));
  }
  const auto n = BV_TRY(r.u32());
  if (n > r.size()) return tl::unexpected(bytes::error("implausible material count {}", n));

  std::vector<Material> materials;
  // Each material takes at least its length byte and six array entries.
  materials.reserve(reserve_hint(n, r.remaining(), 25));
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto len = BV_TRY(r.u8());
    const auto bytes = BV_TRY(r.take(len));
    Material m;
    m.name = latin1(bytes);
    materials.push_back(std::move(m));
  }

  const auto flags = BV_TRY(read_u32_array(r, n));
  const auto reflectance = BV_TRY(read_u32_array(r, n));
  const auto bump = BV_TRY(read_u32_array(r, n));
  const auto detail = BV_TRY(read_u32_array(r, n));
  if (version == 25) {
    BV_TRY(read_u32_array(r, n));
  }
  const auto scales = BV_TRY(read_u32_array(r, n));
  const auto amounts = BV_TRY(read_u32_array(r, n));

  for (std::size_t i = 0; i < materials.size(); ++i) {
    Material& m = materials[i];
    m.flags = flags[i];
    m.reflectance_map = map_slot(reflectance[i]);
    m.bump_map = map_slot(bump[i]);
    m.detail_map = map_slot(detail[i]);
    m.detail_scale = std::bit_cast<float>(scales[i]);
    m.reflection_amount = std::bit_cast<float>(amounts[i]);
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
