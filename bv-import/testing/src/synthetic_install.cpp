/*
 * Builds the synthetic install from a recipe: write_synthetic_install collects the game paths the
 * recipe reads, and synthetic_file picks a generator for each by its extension and, for pictures,
 * by the role the recipe gives it. Shapes, terrains, pictures and sounds are computed from the
 * path, partly through a hash of it, so repeated runs give the same content. Lists look up their
 * frames in the recipe, so they name pictures that the same install contains. The two shared trees
 * are built on first use and kept in function-local statics. A failed write or encoding ends the
 * program through bv_base::fatal.
 */
#include "bv_import/testing/synthetic_install.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <system_error>

#include <fmt/format.h>
#include <stb/stb_image_write.h>

#include "bv_assets/dts.hpp"
#include "bv_assets/file_read.hpp"
#include "bv_assets/dts/writer.hpp"
#include "bv_assets/image/codec.hpp"
#include "bv_assets/terrain.hpp"
#include "bv_assets/vorbis.hpp"
#include "bv_base/fatal.hpp"
#include "bv_base/testing/temp_dir.hpp"
#include "bv_base/text.hpp"
#include "bv_import/import.hpp"
#include "bv_import/sound.hpp"

namespace bv_import::testing {

namespace {

namespace dts = bv_assets::dts;
using bv_base::text::ascii_lower;
using dts::Vec3;

// A number from a name, so every file differs but each is the same on every run.
std::uint32_t seed_of(std::string_view text) {
  // The 32-bit FNV-1a hash; the multiplication is meant to wrap. The cast to an unsigned byte
  // keeps the result the same whether char is signed or not.
  std::uint32_t h = 2166136261u;
  for (const char c : text) h = (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
  return h;
}

// The letter case is kept, so callers lower it before comparing. The view points into the path, as
// those of stem and folder do.
std::string_view extension(std::string_view path) {
  const auto dot = path.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
}

// "game/data/missions/BV1_1.mis" gives "BV1_1"; a name without a dot is returned whole.
std::string_view stem(std::string_view path) {
  const auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name.substr(0, name.rfind('.'));
}

std::string_view folder(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Takes containers of one-byte elements: size() counts elements but is used as a number of bytes.
template <typename Bytes>
std::string as_string(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// ---- shapes

struct NodeSpec {
  // A parent is given as an index into the same list, so inserting or reordering nodes changes
  // what the numbers mean, in the boxes too.
  const char* name;
  int parent;  // -1: a root
  Vec3 at;     // relative to the parent
};

// The centre is relative to the node, and the size is the full extent, which box_mesh halves.
struct Box {
  const char* object;
  std::uint32_t node;
  Vec3 centre;
  Vec3 size;
};

// The six faces share no vertices, because a corner needs a different normal and texture
// coordinate on each of its faces. A box therefore has 6 * 4 = 24 vertices and 6 * 6 = 36 indices.
dts::Mesh box_mesh(const Box& b, std::uint32_t material) {
  dts::Mesh m = dts::Mesh::empty(dts::MeshKind::Standard);
  m.frame_count = 1;
  m.material_frame_count = 1;
  const float hx = b.size.x / 2, hy = b.size.y / 2, hz = b.size.z / 2;
  const auto p = [&](float x, float y, float z) { return Vec3{b.centre.x + x, b.centre.y + y, b.centre.z + z}; };
  // Each face counter-clockwise seen from outside, with its normal.
  const std::array<std::array<Vec3, 5>, 6> faces = {{
      {p(-hx, -hy, hz), p(hx, -hy, hz), p(hx, hy, hz), p(-hx, hy, hz), Vec3{0, 0, 1}},
      {p(-hx, hy, -hz), p(hx, hy, -hz), p(hx, -hy, -hz), p(-hx, -hy, -hz), Vec3{0, 0, -1}},
      {p(-hx, -hy, -hz), p(hx, -hy, -hz), p(hx, -hy, hz), p(-hx, -hy, hz), Vec3{0, -1, 0}},
      {p(hx, hy, -hz), p(-hx, hy, -hz), p(-hx, hy, hz), p(hx, hy, hz), Vec3{0, 1, 0}},
      {p(hx, -hy, -hz), p(hx, hy, -hz), p(hx, hy, hz), p(hx, -hy, hz), Vec3{1, 0, 0}},
      {p(-hx, hy, -hz), p(-hx, -hy, -hz), p(-hx, -hy, hz), p(-hx, hy, hz), Vec3{-1, 0, 0}},
  }};
  for (const auto& f : faces) {
    // The first vertex of this face: the third face starts at 8, and its triangles are 8, 10, 9
    // and 8, 11, 10.
    const auto base = static_cast<std::uint32_t>(m.vertices.size());
    for (int k = 0; k < 4; ++k) {
      m.vertices.push_back(f[static_cast<std::size_t>(k)]);
      m.normals.push_back(f[4]);
    }
    m.tex_coords.insert(m.tex_coords.end(), {{0, 1}, {1, 1}, {1, 0}, {0, 0}});
    // The shape format's front faces are clockwise.
    for (const std::uint32_t i : {0u, 2u, 1u, 0u, 3u, 2u}) m.indices.push_back(base + i);
  }
  // One entry per vertex, so that this array is as long as the vertices and normals.
  m.encoded_normals.assign(m.vertices.size(), 0);
  m.primitives = {dts::Primitive::from_word(0, static_cast<std::uint32_t>(m.indices.size()), material)};
  m.bounds = {p(-hx, -hy, -hz), p(hx, hy, hz)};
  m.center = b.centre;
  // Half the box's diagonal, the distance from its centre to a corner.
  m.radius = std::sqrt(hx * hx + hy * hy + hz * hz);
  return m;
}

// Boxes on nodes: one object per box with a drawn mesh and, when `collision`, the same box as
// the collision level.
std::string box_shape(const std::vector<NodeSpec>& nodes, const std::vector<Box>& boxes,
                      const std::vector<std::string>& textures, bool collision) {
  // Nodes come first, because the world transforms need them all; then the objects with their
  // meshes, the materials, the detail levels and the bounds. boxes and textures must not be empty:
  // the bounds start out inverted, and the texture index is taken modulo the number of textures.
  dts::Shape s;
  s.version = 24;
  s.exporter_version = 0;
  s.smallest_visible_size = 1;
  for (const NodeSpec& spec : nodes) {
    dts::Node n;
    n.name = spec.name;
    // A root keeps the node's default parent, since -1 has no place in the unsigned index.
    if (spec.parent >= 0) n.parent = static_cast<std::uint32_t>(spec.parent);
    n.translation = spec.at;
    s.nodes.push_back(n);
    s.names.push_back(n.name);
  }
  // Box centres are relative to their nodes, so the bounds of the whole shape need the nodes'
  // positions in shape space.
  const auto world = s.node_world_transforms();
  Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
  // With a collision level an object owns two meshes in a row, the drawn one and its copy. Object
  // 1 then starts at mesh 2, and the index in each detail level below selects one of the pair.
  const std::uint32_t per_object = collision ? 2 : 1;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const Box& b = boxes[i];
    dts::Object o;
    o.name = b.object;
    o.node = b.node;
    o.first_mesh = static_cast<std::uint32_t>(s.meshes.size());
    o.mesh_count = per_object;
    s.objects.push_back(o);
    s.names.push_back(o.name);
    // The three state arrays run in step with the objects, so each object adds one entry to each
    // of them.
    s.object_state_visibility.push_back(1.0f);
    s.object_state_frames.push_back(0);
    s.object_state_material_frames.push_back(0);
    // Textures are handed out in turn: with the two of a tank, hull and gun take the first and the
    // turret the second.
    const auto material = static_cast<std::uint32_t>(i % textures.size());
    s.meshes.push_back(box_mesh(b, material));
    if (collision) s.meshes.push_back(box_mesh(b, material));
    const Vec3 origin = bv_assets::math::transform_point(world[b.node], b.centre);
    for (int k = 0; k < 3; ++k) {
      // Only the centre is transformed and the extent is used as it is, which fits because a
      // NodeSpec can move a node but not turn it.
      lo[k] = std::min(lo[k], origin[k] - b.size[k] / 2);
      hi[k] = std::max(hi[k], origin[k] + b.size[k] / 2);
    }
  }
  for (const std::string& t : textures) s.materials.push_back({t, 0x3u, std::nullopt, std::nullopt, std::nullopt, 1.0f, 0.0f});
  s.sub_shapes.push_back({0, s.nodes.size(), 0, s.objects.size()});
  // Two triangles on each of six faces make 12 per box, so a tank of three boxes has 36.
  const auto polys = static_cast<std::int32_t>(12 * boxes.size());
  s.details.push_back({"detail2", 0, 0, 2.0f, 0.0f, 0.0f, polys});
  s.names.push_back("detail2");
  if (collision) {
    s.details.push_back({"Collision-1", 0, 1, -1.0f, 0.0f, 0.0f, polys});
    s.names.push_back("Collision-1");
  }
  s.bounds = {lo, hi};
  s.center = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
  s.radius = std::sqrt((hi.x - lo.x) * (hi.x - lo.x) + (hi.y - lo.y) * (hi.y - lo.y) + (hi.z - lo.z) * (hi.z - lo.z)) / 2;
  // The largest distance from the vertical axis along x or y, taken from the bounds.
  s.tube_radius = std::max({std::abs(lo.x), std::abs(hi.x), std::abs(lo.y), std::abs(hi.y)});
  return as_string(dts::writer::write_shape(s));
}

// A tank: hull, turret and gun on the nodes the game poses and fires from, with its four inner
// and four outer suspension points.
std::string tank_shape(std::string_view texture) {
  // Offsets add up along the parents: codeMuzzle lies at y = 0.2 + 0.4 + 1.2 = 1.8 and z = 1.47 +
  // 0.28 = 1.75.
  const std::vector<NodeSpec> nodes = {
      {"root", -1, {0, 0, 0}},
      {"codeTurret", 0, {0.0f, 0.2f, 1.47f}},
      {"codeWeapon", 1, {0.0f, 0.4f, 0.28f}},
      {"codeMuzzle", 2, {0.0f, 1.2f, 0.0f}},
      {"codeSeat", 1, {-0.2f, 0.0f, 0.58f}},
      {"codeScrum", 0, {0.0f, 0.0f, 3.0f}},
      {"inner_RF", 0, {0.6f, 0.1f, 0.25f}},
      {"inner_RR", 0, {0.6f, -0.3f, 0.25f}},
      {"inner_LR", 0, {-0.6f, -0.3f, 0.25f}},
      {"inner_LF", 0, {-0.6f, 0.1f, 0.25f}},
      {"outer_RF", 0, {0.6f, 0.7f, 0.65f}},
      {"outer_RR", 0, {0.6f, -0.8f, 0.5f}},
      {"outer_LR", 0, {-0.6f, -0.8f, 0.5f}},
      {"outer_LF", 0, {-0.6f, 0.7f, 0.65f}},
  };
  // The node numbers point into the list above. The gun is 1.2 long and centred 0.6 ahead of
  // codeWeapon, so it ends exactly at codeMuzzle.
  const std::vector<Box> boxes = {
      {"hull", 0, {0.0f, 0.0f, 0.6f}, {1.4f, 2.0f, 0.8f}},
      {"turret", 1, {0.0f, 0.0f, 0.0f}, {0.9f, 0.9f, 0.5f}},
      {"gun", 2, {0.0f, 0.6f, 0.0f}, {0.2f, 1.2f, 0.2f}},
  };
  return box_shape(nodes, boxes, {std::string(texture), "LTread.ifl"}, false);
}

// A prop or pick-up: a body and a top on one node, with a collision level.
std::string prop_shape(std::string_view texture, std::uint32_t seed) {
  // A height of 1 to 4 from the name. For a seed with remainder 2, the body reaches from 0 to 3,
  // the top from 3 to 3.5, and muzzlenode sits on it at 3.5.
  const float h = 1.0f + static_cast<float>(seed % 4);
  const std::vector<NodeSpec> nodes = {{"root", -1, {0, 0, 0}}, {"muzzlenode", 0, {0, 0, h + 0.5f}}};
  const std::vector<Box> boxes = {{"body", 0, {0, 0, h / 2}, {1.5f, 1.5f, h}},
                                  {"top", 0, {0, 0, h + 0.25f}, {0.8f, 0.8f, 0.5f}}};
  return box_shape(nodes, boxes, {std::string(texture)}, true);
}

// ---- pictures

void append(void* context, void* data, int size) {
  // The JPEG writer may hand over its output in several pieces, so this appends to the string
  // passed as context and does not replace it.
  auto* out = static_cast<std::string*>(context);
  out->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// A picture with a pattern of its own; `channels` 1 (grey), 3 or 4.
bv_assets::image::Image pattern(std::uint32_t seed, std::uint8_t channels, std::uint32_t width,
                                std::uint32_t height) {
  auto picture = *bv_assets::image::Image::blank(width, height, channels);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      for (std::uint8_t c = 0; c < channels; ++c) {
        // The sine keeps the values within 38 to 218, so the cast to a byte cannot overflow. Each
        // channel takes its phase from three other bits of the seed, so the colours can differ
        // from one another.
        const double wave = std::sin(0.3 * x + 0.2 * y + (seed >> (c * 3) & 7)) * 90.0;
        // The alpha channel is 0 in the first two columns and rows, so a picture with transparency
        // has some fully clear pixels.
        const bool clear_edge = c == 3 && (x < 2 || y < 2);
        picture.at(x, y, c) = clear_edge ? 0 : static_cast<std::uint8_t>(128.0 + wave);
      }
    }
  }
  return picture;
}

std::string picture_file(std::string_view game_path, std::uint8_t channels, std::uint32_t width,
                         std::uint32_t height) {
  const auto picture = pattern(seed_of(game_path), channels, width, height);
  // Only "jpg", in whatever letter case, gives a JPEG; other extensions get PNG data.
  if (ascii_lower(extension(game_path)) == "jpg") {
    std::string out;
    // JPEG has no alpha channel, so four channels are reduced to three, and the count passed must
    // match the converted pixels.
    const int comp = channels == 4 ? 3 : channels;
    const auto source = channels == 4 ? bv_assets::image::to_rgb8(picture) : picture;
    stbi_write_jpg_to_func(append, &out, static_cast<int>(width), static_cast<int>(height), comp,
                           source.pixels.data(), 90);
    return out;
  }
  auto png = bv_assets::image::encode_png(picture);
  if (!png) bv_base::fatal(fmt::format("{}: {}", game_path, png.error()));
  return as_string(*png);
}

// ---- lists

// The image entries of the recipe whose game file lies in `dir`, as file names.
std::vector<std::string> pictures_in(const mapping::Mapping& recipe, std::string_view dir) {
  std::vector<std::string> names;
  for (const mapping::Entry& entry : recipe.files) {
    const auto* image = std::get_if<mapping::Image>(&entry.how.value);
    if (image && ascii_lower(folder(image->from)) == ascii_lower(dir)) {
      // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
      names.emplace_back(image->from.substr(image->from.rfind('/') + 1));
    }
  }
  return names;
}

// The frames of a list: the pictures of its folder whose names begin with `prefix`, else the
// first picture of the folder.
std::vector<std::string> frames(const mapping::Mapping& recipe, std::string_view list_path, std::string_view prefix) {
  // Names are compared without regard to letter case but returned in the recipe's spelling, so
  // that a list names files as they are written to disk.
  const auto all = pictures_in(recipe, folder(list_path));
  std::vector<std::string> chosen;
  for (const std::string& name : all) {
    if (ascii_lower(name).starts_with(ascii_lower(prefix))) chosen.push_back(name);
  }
  // This keeps a list from being empty when nothing matches; it stays empty only if the recipe has
  // no pictures in that folder.
  if (chosen.empty() && !all.empty()) chosen.push_back(all.front());
  return chosen;
}

std::string image_file_list(const mapping::Mapping& recipe, std::string_view game_path) {
  // Lists whose frames are not named after the list itself; for other lists the lowered stem
  // serves as the prefix. The keys are lower case because the stem is lowered before the lookup.
  static const std::map<std::string, std::string, std::less<>> kPrefix = {
      {"ltread", "tanktread"},     {"rtread", "tanktread"},     {"electro", "electro0"},
      {"health", "healthlight"},   {"powerup", "poweruplight"}, {"rechargelight", "rechargelight0"},
      {"scrumgoal", "scrumgoal0"}, {"boostarrow", "boostarrow0"}};
  const std::string key = ascii_lower(stem(game_path));
  const auto it = kPrefix.find(key);
  std::string out;
  // Frame names without their extension and with a frame count, as the exporter writes them.
  for (const std::string& frame : frames(recipe, game_path, it == kPrefix.end() ? key : it->second)) {
    // A frame file tanktread01.jpg, for example, becomes the line "tanktread01 2".
    out += fmt::format("{} 2\r\n", stem(frame));
  }
  return out;
}

std::string sky_list(const mapping::Mapping& recipe, std::string_view game_path) {
  std::string key = ascii_lower(stem(game_path));
  // "sky_day" looks for pictures beginning with "day", while "SkyBlue" has no underscore and looks
  // for "skyblue".
  if (key.starts_with("sky_")) key = key.substr(4);
  std::string out = "\r\n";
  // Unlike in image_file_list, the frame names keep their extension here and have no count.
  for (const std::string& frame : frames(recipe, game_path, key)) out += frame + "\r\n";
  return out + "\r\n";
}

// ---- terrains

// The world of a mission or terrain id: 1 green, 2 blue, 3 red.
int world_of(std::string_view id) {
  // Ids that match neither test count as world 1, so the result is from 1 to 3 and callers can
  // index their tables with it minus 1.
  const std::string lower = ascii_lower(id);
  if (lower.starts_with("bv2") || lower.starts_with("blue")) return 2;
  if (lower.starts_with("bv3") || lower.starts_with("red")) return 3;
  return 1;
}

std::string terrain_file(std::string_view game_path) {
  static constexpr const char* kFolders[] = {"FTerrain", "BlueTerrain", "RedTerrain"};
  const char* set = kFolders[world_of(stem(game_path)) - 1];
  bv_assets::terrain::Terrain t;
  // The side is two to this power, 2^7 = 128, so it must change together with side below and with
  // blockShift in mission_script.
  t.block_shift = 7;
  const std::size_t side = 128;
  const std::uint32_t seed = seed_of(game_path);
  t.heights.resize(side * side);
  t.materials.resize(side * side);
  for (std::size_t y = 0; y < side; ++y) {
    for (std::size_t x = 0; x < side; ++x) {
      // Sine and cosine run through one full period across the side, so opposite edges fit
      // together. The remainder of the seed shifts the hills along x.
      const double hill = 6.0 * std::sin(2 * std::numbers::pi * x / side + seed % 7) *
                          std::cos(2 * std::numbers::pi * y / side);
      // Heights are stored in steps of 1/32: 100 becomes 3200, and the hills span 94 to 106, or
      // 3008 to 3392, well within 16 bits.
      t.heights[x + y * side] = static_cast<std::uint16_t>((100.0 + hill) * 32.0);
      // A checkerboard of 16 x 16 squares: at x = 20, y = 5 the sum is 1 + 0, which gives material
      // 1.
      t.materials[x + y * side] = static_cast<std::uint8_t>((x / 16 + y / 16) % 2);
    }
  }
  // One name as the editor writes it, one with the game folder spelt out.
  t.names[0] = fmt::format("~/data/terrains/{0}/{0}01", set);
  t.names[1] = fmt::format("game/data/terrains/{0}/{0}02.jpg", set);
  for (std::size_t k = 0; k < 2; ++k) {
    std::vector<std::uint8_t> alpha(side * side);
    // Each map is 255 exactly where its material lies, so at every point one of the two maps is
    // full and the other 0.
    for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = t.materials[i] == k ? 255 : 0;
    t.alpha[k] = std::move(alpha);
  }
  const auto bytes = t.to_bytes();
  if (!bytes) bv_base::fatal(fmt::format("{}: {}", game_path, bytes.error().text()));
  return as_string(*bytes);
}

// ---- sounds

std::string sound_file(std::string_view game_path, std::uint32_t milliseconds) {
  const std::uint32_t seed = seed_of(game_path);
  sound::Signal signal;
  signal.rate = 22050;
  // A whole number of hertz from 220 to 659, taken from the path.
  const double frequency = 220.0 + seed % 440;
  // Multiplied as size_t before the division, and rounded down: 250 ms at 22050 Hz give 5512
  // samples.
  signal.samples.resize(std::size_t{signal.rate} * milliseconds / 1000);
  for (std::size_t i = 0; i < signal.samples.size(); ++i) {
    // Falls in a straight line from 1 towards 0, so the tone starts at half of full scale and ends
    // without a click.
    const double fade = 1.0 - static_cast<double>(i) / static_cast<double>(signal.samples.size());
    signal.samples[i] = static_cast<float>(0.5 * fade * std::sin(2 * std::numbers::pi * frequency * i / signal.rate));
  }
  if (ascii_lower(extension(game_path)) == "wav") return as_string(sound::wav(signal));
  const auto ogg = bv_assets::vorbis::encode(signal.samples, signal.rate, 1);
  if (!ogg) bv_base::fatal(fmt::format("{}: {}", game_path, ogg.error().text()));
  return as_string(*ogg);
}

// ---- what each game path is

enum class Role : std::uint8_t { other, colour, alpha, mission_picture };

// Paths are compared exactly, letter case included, and the first match in recipe order decides. A
// path that one entry uses for both colour and transparency is a colour picture.
Role role_of(std::string_view game_path, const mapping::Mapping& recipe) {
  for (const mapping::Entry& entry : recipe.files) {
    if (const auto* image = std::get_if<mapping::Image>(&entry.how.value)) {
      if (image->from == game_path) return Role::colour;
      if (image->alpha == game_path) return Role::alpha;
    }
    if (const auto* picture = std::get_if<mapping::Picture>(&entry.how.value)) {
      if (picture->game_file == game_path) return Role::mission_picture;
    }
  }
  return Role::other;
}

}  // namespace

std::string mission_script(std::string_view id) {
  const int world = world_of(id);
  static constexpr const char* kSkies[] = {"sky_day.dml", "SkyBlue.dml", "SkyRed.dml"};
  static constexpr const char* kProps[] = {"Green/rockgreen01.dts", "Blue/rockblue01.dts", "Red/rockred01.dts"};
  static constexpr const char* kTeams[] = {"Green", "Blue"};
  // The brain and target maps play on the terrain of a numbered map of their world.
  const std::string terrain = ascii_lower(id).starts_with("bv") ? std::string(id) : fmt::format("BV{}_1", world);
  // Two groups of four spawn points facing each other: the first team stands at x = -60, -52, -44
  // and -36 with y = -40, the second at the mirrored places, turned by 180 degrees. Their height
  // of 110 is above the 106 that the terrain's hills can reach.
  std::string drops;
  for (int team = 0; team < 2; ++team) {
    drops += fmt::format("      new SimGroup({}PlayerDropPoints) {{\n", kTeams[team]);
    for (int k = 0; k < 4; ++k) {
      drops += fmt::format(
          "         new SpawnSphere() {{\n"
          "            position = \"{} {} 110\";\n"
          "            rotation = \"0 0 1 {}\";\n"
          "            scale = \"1 1 1\";\n"
          "            dataBlock = \"SpawnSphereMarker\";\n"
          "            radius = \"1\";\n"
          "            sphereWeight = \"100\";\n"
          "            indoorWeight = \"100\";\n"
          "            outdoorWeight = \"100\";\n"
          "         }};\n",
          team == 0 ? -60 + 8 * k : 60 - 8 * k, team == 0 ? -40 : 40, team == 0 ? 45 : 225);
    }
    drops += "      };\n";
  }
  // Doubled braces come out as single ones. The terrain covers 128 squares of 8 units, 1024 in
  // all, so its position of -512 centres it on the origin. The id also becomes part of the
  // datablock's name, so it should hold only characters allowed there.
  return fmt::format(
      "//--- OBJECT WRITE BEGIN ---\n"
      "datablock BoostData(Synthetic{0}Boost : Boost1) {{\n"
      "   type = \"overridedir\";\n"
      "   velocity1 = 40;\n"
      "}};\n"
      "new SimGroup(MissionGroup) {{\n"
      "   musicTrack = \"Lush\";\n"
      "   new ScriptObject(MissionInfo) {{\n"
      "      name = \"Synthetic {0}\";\n"
      "      desc0 = \"A map of the synthetic install.\";\n"
      "   }};\n"
      "   new MissionArea(MissionArea) {{\n"
      "      area = \"-184 -184 368 368\";\n"
      "      flightCeiling = \"200\";\n"
      "      flightCeilingRange = \"0\";\n"
      "      floor = \"60\";\n"
      "   }};\n"
      "   new Sky(Sky) {{\n"
      "      position = \"0 0 0\";\n"
      "      rotation = \"1 0 0 0\";\n"
      "      scale = \"1 1 1\";\n"
      "      materialList = \"~/data/skies/{1}\";\n"
      "      visibleDistance = \"1000\";\n"
      "      useSkyTextures = \"1\";\n"
      "      fogDistance = \"300\";\n"
      "      fogColor = \"0.82 0.828 0.844 1\";\n"
      "   }};\n"
      "   new Sun() {{\n"
      "      direction = \"0.57735 0.57735 -0.57735\";\n"
      "      color = \"0.988 0.985 0.98 1\";\n"
      "      ambient = \"0.5 0.5 0.5 1\";\n"
      "   }};\n"
      "   new TerrainBlock(Terrain) {{\n"
      "      position = \"-512 -512 0\";\n"
      "      rotation = \"1 0 0 0\";\n"
      "      scale = \"1 1 1\";\n"
      "      terrainFile = \"./{2}.ter\";\n"
      "      detailTexture = \"~/data/terrains/details/detail1\";\n"
      "      squareSize = \"8\";\n"
      "      tile = \"0\";\n"
      "      blockShift = \"7\";\n"
      "   }};\n"
      "   new SimGroup(PlayerDropPoints) {{\n"
      "{3}"
      "   }};\n"
      "   new TSStatic() {{\n"
      "      position = \"20 10 100\";\n"
      "      rotation = \"1 0 0 0\";\n"
      "      scale = \"1 1 1\";\n"
      "      shapeName = \"~/data/shapes/{4}\";\n"
      "   }};\n"
      "}};\n"
      "//--- OBJECT WRITE END ---\n",
      id, kSkies[world - 1], terrain, drops, kProps[world - 1]);
}

void write_install_folders(const std::filesystem::path& root) {
  // create_directories makes the parents too and accepts folders that already exist, so this can
  // run again on the same root.
  for (const char* folder : {"game/data/missions", "game/server/scripts", "common"}) {
    std::error_code ec;
    std::filesystem::create_directories(root / folder, ec);
    if (ec) bv_base::fatal(fmt::format("{}: {}", (root / folder).string(), ec.message()));
  }
}

std::string synthetic_file(std::string_view game_path, const mapping::Mapping& recipe, std::uint32_t picture_side) {
  // Only the picture side is set; the sounds keep the default length of FileSizes.
  return synthetic_file(game_path, recipe, FileSizes{.picture_side = picture_side});
}

std::string synthetic_file(std::string_view game_path, const mapping::Mapping& recipe, FileSizes sizes) {
  const std::uint32_t picture_side = sizes.picture_side;
  const std::string ext = ascii_lower(extension(game_path));
  if (ext == "dts") {
    // Lowered because a recipe may spell the path in mixed case. For example,
    // game/data/shapes/tanks/tank01.dts gets the tank nodes, while another shape gets a prop with
    // a collision level.
    const std::string lower = ascii_lower(game_path);
    if (lower.starts_with("game/data/shapes/tanks/") &&
        (lower.find("/tank0") != std::string::npos || lower.find("/bot0") != std::string::npos)) {
      return tank_shape(stem(game_path));
    }
    return prop_shape(stem(game_path), seed_of(game_path));
  }
  if (ext == "jpg" || ext == "png" || ext == "bmp" || ext == "gif") {
    // A transparency picture has one channel, and a mission picture is 64 x 22 whatever side was
    // asked for. Pictures without a role in the recipe are made like colour ones, with an alpha
    // channel only for PNG.
    switch (role_of(game_path, recipe)) {
      case Role::alpha: return picture_file(game_path, 1, picture_side, picture_side);
      case Role::mission_picture: return picture_file(game_path, 3, 64, 22);
      default: return picture_file(game_path, ext == "png" ? 4 : 3, picture_side, picture_side);
    }
  }
  if (ext == "ifl") return image_file_list(recipe, game_path);
  if (ext == "dml") return sky_list(recipe, game_path);
  if (ext == "ter") return terrain_file(game_path);
  if (ext == "mis") return mission_script(stem(game_path));
  if (ext == "ogg" || ext == "wav") return sound_file(game_path, sizes.sound_milliseconds);
  // Other kinds get a line of text holding their path, so the file is not empty and differs from
  // its neighbours.
  return fmt::format("synthetic file: {}\n", game_path);
}

std::vector<std::string> write_synthetic_install(const std::filesystem::path& root, const mapping::Mapping& recipe,
                                                 std::uint32_t picture_side) {
  return write_synthetic_install(root, recipe, FileSizes{.picture_side = picture_side});
}

std::vector<std::string> write_synthetic_install(const std::filesystem::path& root, const mapping::Mapping& recipe,
                                                 FileSizes sizes) {
  write_install_folders(root);
  std::vector<std::string> paths;
  for (const mapping::Entry& entry : recipe.files) {
    for (std::string& path : entry.how.game_files()) paths.push_back(std::move(path));
  }
  // unique removes only neighbouring duplicates, so the sort must come first. Without this step a
  // game path that several entries read would be written and returned more than once.
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  for (const std::string& path : paths) {
    if (auto written = import::write_file(root / path, synthetic_file(path, recipe, sizes)); !written) {
      bv_base::fatal(written.error());
    }
  }
  return paths;
}

const std::filesystem::path& imported_tree() {
  // Declared before tree because the initialiser below builds inside it; statics are destroyed in
  // reverse order, so the folder also outlives the path.
  static const bv_base::testing::TempDir dir("imported_tree");
  // The initialiser of a function-local static runs once, even when several threads make the first
  // call together; the others wait for it.
  static const std::filesystem::path tree = [] {
    const auto recipe = mapping::Mapping::builtin();
    write_synthetic_install(dir / "install", recipe, kSmallPictureSide);
    auto options = import::Options::make(dir / "install", dir / "gamedata");
    // A name that should match no program, so the import does not depend on whether the machine
    // has ffmpeg.
    options.ffmpeg = "bv-test-no-such-ffmpeg";
    const auto report = import::install(options);
    if (!report) bv_base::fatal(fmt::format("import of the synthetic install: {}", report.error().message));
    return dir / "gamedata";
  }();
  return tree;
}

void copy_imported_tree(const std::filesystem::path& to) {
  std::error_code ec;
  std::filesystem::create_directories(to, ec);
  // copy has no overwrite option here, so a file already present in the target is an error and
  // ends the program; the target should be new or empty.
  if (!ec) std::filesystem::copy(imported_tree(), to, std::filesystem::copy_options::recursive, ec);
  if (ec) bv_base::fatal(fmt::format("{}: {}", to.string(), ec.message()));
}

const std::filesystem::path& small_install() {
  static const bv_base::testing::TempDir dir("small_install");
  // The value is not used; the static exists so that the install is written once, on the first
  // call.
  static const bool written = [] {
    write_synthetic_install(dir.path(), mapping::Mapping::builtin(), kSmallPictureSide);
    return true;
  }();
  (void)written;
  return dir.path();
}

std::map<std::string, std::string> tree_snapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    // Folders are skipped, so an empty folder makes no difference between two snapshots.
    if (!e.is_regular_file()) continue;
    auto bytes = bv_assets::read_regular_file(e.path());
    // A file that cannot be read is recorded with its error text in place of its bytes, so it
    // still appears in the snapshot.
    files[std::filesystem::relative(e.path(), root).string()] = bytes ? *bytes : "<" + bytes.error() + ">";
  }
  return files;
}

}  // namespace bv_import::testing
