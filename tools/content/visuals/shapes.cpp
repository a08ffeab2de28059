// The own shapes: props of the own maps and the mortar rocket, each a single node with one
// object whose first mesh is drawn and whose second, the solid parts only, is the collision
// level. Built from boxes, cylinders, cones and (lumpy) spheres, written with the shape writer,
// with a texture per shape and a glow texture for the parts that shine.
#include "common.hpp"

#include <bv_assets/dts.hpp>
#include <bv_assets/dts/writer.hpp>
#include <bv_base/fatal.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace bv_content {

namespace {

namespace dts = bv_assets::dts;
using dts::Vec2;
using dts::Vec3;
using Px = std::array<double, 4>;

constexpr double kPi = std::numbers::pi;

Vec3 vec(double x, double y, double z) {
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}
// A zero vector yields +z instead of a division by zero.
Vec3 normalized(Vec3 v) {
  const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return l > 0 ? Vec3{v.x / l, v.y / l, v.z / l} : Vec3{0, 0, 1};
}

// Geometry gathered per material; `solid` parts also go into the collision mesh.
class Builder {
 public:
  // Material slot of a texture name, added on first use; `glow` marks it additive.
  std::uint32_t material(const std::string& texture, bool glow = false) {
    // Slots are found by texture name alone, so `glow` counts only on the first request for a
    // name. The returned index is also the key into parts_ and the material number in the drawn
    // mesh, so the order of materials_ must not change later.
    for (std::size_t i = 0; i < materials_.size(); ++i) {
      if (materials_[i].name == texture) return static_cast<std::uint32_t>(i);
    }
    // Both wrap flags; glows add their light.
    materials_.push_back({texture, glow ? 0x3u | 0x4u | 0x8u : 0x3u, std::nullopt, std::nullopt, std::nullopt, 1.0f, 0.0f});
    return static_cast<std::uint32_t>(materials_.size() - 1);
  }

  // A quad a, b, c, d counter-clockwise seen from outside, stored with the clockwise front
  // faces of the shape format.
  void quad(std::uint32_t mat, bool solid, Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 n, Vec2 ta, Vec2 tb, Vec2 tc, Vec2 td) {
    // The four corners go in back to back, so b, c and d are base + 1 to base + 3. They are not
    // shared with neighbouring quads, since each quad has one flat normal and its own texture
    // coordinates.
    const std::uint32_t base = vertex(mat, solid, a, n, ta);
    vertex(mat, solid, b, n, tb);
    vertex(mat, solid, c, n, tc);
    vertex(mat, solid, d, n, td);
    // The quad is split along a-c, and both triangles are listed in reverse (a, c, b and a, d, c)
    // to turn the counter-clockwise input into clockwise faces.
    tri(mat, solid, base, base + 2, base + 1);
    tri(mat, solid, base, base + 3, base + 2);
  }

  // An axis-aligned box turned by `yaw` radians about z through its centre.
  void box(std::uint32_t mat, bool solid, Vec3 centre, Vec3 size, double yaw = 0) {
    const double hx = size.x / 2, hy = size.y / 2, hz = size.z / 2;
    const double c = std::cos(yaw), s = std::sin(yaw);
    // Corners are turned about the centre first and moved afterwards: with a yaw of a quarter
    // turn, the offset (1, 0) becomes (0, 1).
    auto p = [&](double x, double y, double z) {
      return vec(centre.x + x * c - y * s, centre.y + x * s + y * c, centre.z + z);
    };
    // Normals get the same turn but no offset, as they are directions.
    auto nrm = [&](double x, double y, double z) { return vec(x * c - y * s, x * s + y * c, z); };
    // Each face shows the whole texture, with v = 1 at its first two corners.
    const Vec2 t0{0, 1}, t1{1, 1}, t2{1, 0}, t3{0, 0};
    quad(mat, solid, p(-hx, -hy, hz), p(hx, -hy, hz), p(hx, hy, hz), p(-hx, hy, hz), nrm(0, 0, 1), t0, t1, t2, t3);
    // The y order is swapped against the top face, so the corners still run counter-clockwise when
    // seen from below.
    quad(mat, solid, p(-hx, hy, -hz), p(hx, hy, -hz), p(hx, -hy, -hz), p(-hx, -hy, -hz), nrm(0, 0, -1), t0, t1, t2, t3);
    quad(mat, solid, p(-hx, -hy, -hz), p(hx, -hy, -hz), p(hx, -hy, hz), p(-hx, -hy, hz), nrm(0, -1, 0), t0, t1, t2, t3);
    quad(mat, solid, p(hx, hy, -hz), p(-hx, hy, -hz), p(-hx, hy, hz), p(hx, hy, hz), nrm(0, 1, 0), t0, t1, t2, t3);
    quad(mat, solid, p(hx, -hy, -hz), p(hx, hy, -hz), p(hx, hy, hz), p(hx, -hy, hz), nrm(1, 0, 0), t0, t1, t2, t3);
    quad(mat, solid, p(-hx, hy, -hz), p(-hx, -hy, -hz), p(-hx, -hy, hz), p(-hx, hy, hz), nrm(-1, 0, 0), t0, t1, t2, t3);
  }

  // A frustum along `axis` (0 x, 1 y, 2 z) from `base`, `length` long, radius r0 at the base and
  // r1 at the end, with both ends closed (an end of radius 0 is a point).
  void frustum(std::uint32_t mat, bool solid, Vec3 base, int axis, double length, double r0, double r1, int sides) {
    // The three mappings are cyclic shifts of (x, y, z), so handedness is kept and one corner
    // order faces outward for every axis. Swapping two coordinates in a case would turn that
    // frustum inside out.
    auto place = [&](double u, double v, double w) {
      // u, v across the axis, w along it.
      switch (axis) {
        case 0: return vec(base.x + w, base.y + u, base.z + v);
        case 1: return vec(base.x + v, base.y + w, base.z + u);
        default: return vec(base.x + u, base.y + v, base.z + w);
      }
    };
    // How far the side normals lean towards the end: positive when the frustum narrows, negative
    // when it flares. Radii 3.2 and 2.2 over a length of 14 give about 0.07. `length` must not be
    // 0.
    const double slope = (r0 - r1) / length;
    for (int k = 0; k < sides; ++k) {
      const double a0 = 2 * kPi * k / sides, a1 = 2 * kPi * (k + 1) / sides;
      const double am = (a0 + a1) / 2;
      // The normal is taken at the middle angle of the side, which gives flat facets. Subtracting
      // place(0, 0, 0) removes `base` and leaves a pure direction.
      const Vec3 n = normalized(place(std::cos(am), std::sin(am), slope) - place(0, 0, 0));
      // The texture goes once around the frustum, with v = 1 at the base and 0 at the end.
      const Vec2 t0{static_cast<float>(k) / sides, 1}, t1{static_cast<float>(k + 1) / sides, 1};
      const Vec2 t2{static_cast<float>(k + 1) / sides, 0}, t3{static_cast<float>(k) / sides, 0};
      // When r1 is 0 the last two corners coincide, so one of the quad's two triangles has no area
      // and the side becomes a plain triangle.
      quad(mat, solid, place(r0 * std::cos(a0), r0 * std::sin(a0), 0), place(r0 * std::cos(a1), r0 * std::sin(a1), 0),
           place(r1 * std::cos(a1), r1 * std::sin(a1), length), place(r1 * std::cos(a0), r1 * std::sin(a0), length), n,
           t0, t1, t2, t3);
      // End caps as fans of thin quads to the centre.
      if (r1 > 0) {
        const Vec3 c = place(0, 0, length);
        // The centre is passed as both first and last corner, so the quad's second triangle is
        // empty and the first one is the wedge of the cap.
        quad(mat, solid, c, place(r1 * std::cos(a0), r1 * std::sin(a0), length),
             place(r1 * std::cos(a1), r1 * std::sin(a1), length), c, normalized(place(0, 0, 1) - place(0, 0, 0)),
             {0.5f, 0.5f}, {0, 0}, {1, 0}, {0.5f, 0.5f});
      }
      if (r0 > 0) {
        const Vec3 c = place(0, 0, 0);
        // The rim angles are swapped against the other cap because this one faces backwards along
        // the axis.
        quad(mat, solid, c, place(r0 * std::cos(a1), r0 * std::sin(a1), 0), place(r0 * std::cos(a0), r0 * std::sin(a0), 0),
             c, normalized(place(0, 0, -1) - place(0, 0, 0)), {0.5f, 0.5f}, {0, 0}, {1, 0}, {0.5f, 0.5f});
      }
    }
  }

  // A sphere of radii (rx, ry, rz) about `centre`; `lumps` > 0 roughens it (seeded).
  void sphere(std::uint32_t mat, bool solid, Vec3 centre, Vec3 radii, int rings, int sides, double lumps = 0,
              std::uint32_t seed = 0) {
    // Returns a surface point and its unit direction. Ring 0 is the +z pole and ring `rings` the
    // -z pole.
    auto point = [&](int ring, int side) {
      const double th = kPi * ring / rings;
      // The modulo makes the last column reuse the angle of the first, and the hash below does the
      // same, so the seam closes exactly even on a lumpy sphere.
      const double ph = 2 * kPi * (side % sides) / sides;
      const Vec3 d = vec(std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th));
      double k = 1.0;
      // The poles stay smooth: every side meets there in one point, and a different lump per side
      // would tear it open.
      if (lumps > 0 && ring > 0 && ring < rings) {
        // The radius factor stays within half of `lumps` around 1: a value of 0.35 gives 0.825 to
        // 1.175.
        k += lumps * ((hash3(static_cast<std::uint32_t>(ring), static_cast<std::uint32_t>(side % sides), seed) >> 8) /
                          16777216.0 -
                      0.5);
      }
      return std::pair{vec(centre.x + d.x * radii.x * k, centre.y + d.y * radii.y * k, centre.z + d.z * radii.z * k), d};
    };
    for (int r = 0; r < rings; ++r) {
      for (int s = 0; s < sides; ++s) {
        // Ring r + 1 lies below ring r, so starting there makes the corners run counter-clockwise
        // from outside. In the first and last row two corners fall together at the pole and one
        // triangle has practically no area.
        const auto [a, na] = point(r + 1, s);
        const auto [b, nb] = point(r + 1, s + 1);
        const auto [c, nc] = point(r, s + 1);
        const auto [d, nd] = point(r, s);
        // The facet normal averages the four unit directions from the centre. It ignores unequal
        // radii and lumps, so shading follows a plain sphere.
        const Vec3 n = normalized(vec(na.x + nb.x + nc.x + nd.x, na.y + nb.y + nc.y + nd.y, na.z + nb.z + nc.z + nd.z));
        const float u0 = static_cast<float>(s) / sides, u1 = static_cast<float>(s + 1) / sides;
        const float v0 = static_cast<float>(r) / rings, v1 = static_cast<float>(r + 1) / rings;
        quad(mat, solid, a, b, c, d, n, {u0, v1}, {u1, v1}, {u1, v0}, {u0, v0});
      }
    }
  }

  // Assembles the finished shape from what was gathered so far without changing the builder. At
  // least one part must have been added, or the bounds stay at their inverted starting values.
  dts::Shape shape() const {
    dts::Shape s;
    s.version = 24;
    s.exporter_version = 0;
    s.smallest_visible_size = 1;
    s.smallest_visible_detail = 0;
    Bounds b = bounds();
    s.bounds = {b.lo, b.hi};
    s.center = vec((b.lo.x + b.hi.x) / 2, (b.lo.y + b.hi.y) / 2, (b.lo.z + b.hi.z) / 2);
    // Measured from the origin, not from the centre set above, unlike the radius of the single
    // meshes.
    s.radius = radius_about(vec(0, 0, 0));
    // The largest reach along x or y from the z axis, taken per axis: a box 4 wide standing on the
    // origin gives 2.
    s.tube_radius = std::max({std::abs(b.lo.x), std::abs(b.hi.x), std::abs(b.lo.y), std::abs(b.hi.y)});
    dts::Node node;
    node.name = "root";
    s.nodes.push_back(node);
    dts::Object object;
    object.name = "body";
    object.node = 0;
    // The object covers meshes 0 and 1, so the drawn mesh must be pushed before the collision mesh
    // below.
    object.first_mesh = 0;
    object.mesh_count = 2;
    s.objects.push_back(object);
    // The three state arrays hold one entry each, for the one object.
    s.object_state_visibility = {1.0f};
    s.object_state_frames = {0};
    s.object_state_material_frames = {0};
    s.meshes.push_back(mesh(false));
    s.meshes.push_back(mesh(true));
    s.sub_shapes.push_back({0, 1, 0, 1});
    const auto polys = [](const dts::Mesh& m) { return static_cast<std::int32_t>(m.indices.size() / 3); };
    // The third value picks the mesh within the object: 0 is drawn, 1 is for collision. The number
    // at the end of each name equals the size given, 2 and -1, so the two should be changed
    // together.
    s.details.push_back({"detail2", 0, 0, 2.0f, 0.0f, 0.0f, polys(s.meshes[0])});
    s.details.push_back({"Collision-1", 0, 1, -1.0f, 0.0f, 0.0f, polys(s.meshes[1])});
    // Repeats the node, object and detail names used above, so a renamed one must be changed here
    // too.
    s.names = {"root", "body", "detail2", "Collision-1"};
    s.materials = materials_;
    return s;
  }

 private:
  struct Bounds {
    Vec3 lo, hi;
  };
  struct Part {
    std::vector<Vec3> vertices, normals;
    std::vector<Vec2> uvs;
    std::vector<std::uint32_t> indices;
  };

  // Returns an index local to the part of this material; mesh() shifts it when the parts are
  // joined. The three arrays must grow together, as one index is used for position, normal and
  // texture coordinate.
  std::uint32_t vertex(std::uint32_t mat, bool solid, Vec3 p, Vec3 n, Vec2 t) {
    Part& part = parts_[mat];
    part.vertices.push_back(p);
    part.normals.push_back(n);
    part.uvs.push_back(t);
    if (solid) solid_.push_back(p);
    return static_cast<std::uint32_t>(part.vertices.size() - 1);
  }
  void tri(std::uint32_t mat, bool solid, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    auto& idx = parts_[mat].indices;
    idx.push_back(a);
    idx.push_back(b);
    idx.push_back(c);
    if (solid) {
      const Part& part = parts_[mat];
      // Collision triangles keep copies of their corner positions, not indices, so they do not
      // depend on materials. The corners must already be in the part when this runs.
      solid_tris_.push_back({part.vertices[a], part.vertices[b], part.vertices[c]});
    }
  }

  // Covers the parts that are not solid as well, so glows and fins count towards the size of the
  // shape.
  Bounds bounds() const {
    Bounds b{vec(1e9, 1e9, 1e9), vec(-1e9, -1e9, -1e9)};
    for (const auto& [mat, part] : parts_) {
      for (const Vec3& v : part.vertices) {
        b.lo = vec(std::min(b.lo.x, v.x), std::min(b.lo.y, v.y), std::min(b.lo.z, v.z));
        b.hi = vec(std::max(b.hi.x, v.x), std::max(b.hi.y, v.y), std::max(b.hi.z, v.z));
      }
    }
    return b;
  }
  float radius_about(Vec3 c) const {
    float r = 0;
    for (const auto& [mat, part] : parts_) {
      for (const Vec3& v : part.vertices) r = std::max(r, std::hypot(v.x - c.x, v.y - c.y, v.z - c.z));
    }
    return r;
  }

  // The drawn mesh (every part, a primitive per material) or the collision mesh (solid
  // triangles, no material).
  dts::Mesh mesh(bool collision) const {
    dts::Mesh m = dts::Mesh::empty(dts::MeshKind::Standard);
    m.frame_count = 1;
    m.material_frame_count = 1;
    if (collision) {
      for (const auto& t : solid_tris_) {
        for (const Vec3& v : t) {
          // Collision corners are not shared: each triangle adds three new vertices, and the
          // indices simply count up.
          m.indices.push_back(static_cast<std::uint32_t>(m.vertices.size()));
          m.vertices.push_back(v);
          // Fixed normals and texture coordinates keep these arrays as long as the vertex array.
          m.normals.push_back(vec(0, 0, 1));
          m.tex_coords.push_back({0, 0});
        }
      }
      m.primitives.push_back(dts::Primitive::from_word(0, static_cast<std::uint32_t>(m.indices.size()), 0x10000000u));
    } else {
      // The map is walked in ascending material slot, so the order of primitives does not depend
      // on the order in which parts were added.
      for (const auto& [mat, part] : parts_) {
        // Both offsets are read before the part is appended. If the first part has 24 vertices,
        // index 0 of the second one becomes 24 in the joined mesh.
        const auto base = static_cast<std::uint32_t>(m.vertices.size());
        const auto start = static_cast<std::uint32_t>(m.indices.size());
        m.vertices.insert(m.vertices.end(), part.vertices.begin(), part.vertices.end());
        m.normals.insert(m.normals.end(), part.normals.begin(), part.normals.end());
        m.tex_coords.insert(m.tex_coords.end(), part.uvs.begin(), part.uvs.end());
        for (std::uint32_t i : part.indices) m.indices.push_back(base + i);
        m.primitives.push_back(dts::Primitive::from_word(start, static_cast<std::uint32_t>(part.indices.size()), mat));
      }
    }
    m.encoded_normals.assign(m.vertices.size(), 0);
    Bounds b{vec(1e9, 1e9, 1e9), vec(-1e9, -1e9, -1e9)};
    for (const Vec3& v : m.vertices) {
      b.lo = vec(std::min(b.lo.x, v.x), std::min(b.lo.y, v.y), std::min(b.lo.z, v.z));
      b.hi = vec(std::max(b.hi.x, v.x), std::max(b.hi.y, v.y), std::max(b.hi.z, v.z));
    }
    // A builder without solid parts has an empty collision mesh; it gets zero bounds in place of
    // the inverted starting values.
    if (m.vertices.empty()) b = {vec(0, 0, 0), vec(0, 0, 0)};
    m.bounds = {b.lo, b.hi};
    m.center = vec((b.lo.x + b.hi.x) / 2, (b.lo.y + b.hi.y) / 2, (b.lo.z + b.hi.z) / 2);
    float r = 0;
    for (const Vec3& v : m.vertices) r = std::max(r, std::hypot(v.x - m.center.x, v.y - m.center.y, v.z - m.center.z));
    m.radius = r;
    return m;
  }

  std::vector<dts::Material> materials_;
  std::map<std::uint32_t, Part> parts_;
  std::vector<Vec3> solid_;
  std::vector<std::array<Vec3, 3>> solid_tris_;
};

void write(Output& out, const std::string& path, const Builder& b) {
  const dts::Shape shape = b.shape();
  std::vector<std::uint8_t> bytes = dts::writer::write_shape(shape);
  // What is written must read back; a shape the reader refuses would break the maps.
  if (auto back = dts::Shape::parse(bytes); !back) bv_base::fatal(fmt::format("content: {}: {}", path, back.error().message));
  // The bytes are moved out last, because the check above still needs them.
  out.add(path, std::move(bytes));
}

// A surface texture: two colours mixed by noise, with optional bands of a third.
bv_assets::image::Image surface(std::uint32_t size, Rgb a, Rgb b, std::uint32_t seed, double scale, int bands = 0,
                                Rgb band = {}) {
  return picture(size, size, 3, [&](std::uint32_t x, std::uint32_t y) {
    // `scale` is the number of pixels per noise cell: 64 pixels at 5.0 span 12.8 cells, so larger
    // values give broader patches.
    const double n = fbm(x / scale, y / scale, seed, 4);
    Rgb c = mix(a, b, n);
    // The picture is cut into `bands` strips, and in the odd ones the second quarter is coloured.
    // With size 64 and 4 bands the strips are 16 rows high, and rows 20 to 23 and 52 to 55 get the
    // band colour.
    if (bands > 0 && (y * bands / size) % 2 == 1 && (y * bands * 4 / size) % 4 == 1) c = mix(c, band, 0.8);
    return Px{c.r, c.g, c.b, 1};
  });
}

// A glow texture: a warm core fading to its edges, alpha-free (additive).
bv_assets::image::Image glow_texture(Rgb c, std::uint32_t seed) {
  return picture(32, 32, 3, [&](std::uint32_t x, std::uint32_t y) {
    const double r = std::hypot(x + 0.5 - 16.0, y + 0.5 - 16.0) / 16.0;
    // Full strength within r = 0.1, then a linear fall to a floor of 0.2, so the outer parts of a
    // glowing face still shine a little. The noise takes away a small share to break up the
    // evenness.
    const double k = std::clamp(1.1 - r, 0.2, 1.0) * (0.85 + 0.15 * value_noise(x / 4.0, y / 4.0, seed));
    return Px{c.r * k, c.g * k, c.b * k, 1};
  });
}

// Planks: a wood texture with dark seams.
bv_assets::image::Image planks(Rgb wood, std::uint32_t seed) {
  return picture(64, 64, 3, [&](std::uint32_t x, std::uint32_t y) {
    // The noise is stretched eight times further along x than along y, which makes the grain run
    // along the planks.
    const double grain = fbm(x / 16.0, y / 2.0, seed, 3);
    Rgb c = mix(mix(wood, {0, 0, 0}, 0.35), wood, grain);
    // One dark row in 16 splits the 64 rows into four planks.
    if (y % 16 == 0) c = mix(c, {0, 0, 0}, 0.6);
    return Px{c.r, c.g, c.b, 1};
  });
}

}  // namespace

// Each block uses a fresh Builder, since geometry is never cleared, and then writes one shape.
// Material names must equal the file names of the pictures, without extension, in the folder of
// the shape.
void make_shapes(Output& out) {
  // Dev: a crate with a grid texture.
  {
    Builder b;
    // The centre is at half the height, so the crate stands on z = 0; most props here have their
    // origin at ground level.
    b.box(b.material("devbox"), true, vec(0, 0, 2), vec(4, 4, 4));
    write(out, "models/props/dev/devbox.dts", b);
    out.add_png("models/props/dev/devbox.png", picture(64, 64, 3, [](std::uint32_t x, std::uint32_t y) {
                  const bool edge = x < 3 || y < 3 || x > 60 || y > 60;
                  const bool line = x % 16 == 0 || y % 16 == 0;
                  const double v = edge ? 0.25 : line ? 0.55 : 0.85;
                  return Px{v, v * 0.62, v * 0.2, 1};
                }));
  }
  // Green: a log washed ashore and an old rowboat.
  {
    Builder b;
    const auto bark = b.material("driftlog");
    b.frustum(bark, true, vec(-2.5, 0, 0.4), 0, 5.0, 0.42, 0.34, 9);
    // A branch stub. Its base lies inside the trunk, so the joint and the base cap are hidden.
    b.frustum(bark, true, vec(0.6, 0.2, 0.5), 1, 1.1, 0.14, 0.06, 6);
    write(out, "models/props/green/driftlog.dts", b);
    out.add_png("models/props/green/driftlog.png", surface(64, {0.36, 0.3, 0.24}, {0.62, 0.56, 0.46}, 31, 3.0));
  }
  {
    Builder b;
    const auto wood = b.material("rowboat");
    b.box(wood, true, vec(0, 0, 0.15), vec(3.4, 1.2, 0.3));
    b.box(wood, true, vec(0, 0.62, 0.5), vec(3.6, 0.1, 0.7));
    b.box(wood, true, vec(0, -0.62, 0.5), vec(3.6, 0.1, 0.7));
    b.box(wood, true, vec(1.85, 0, 0.5), vec(0.1, 1.3, 0.7));
    // This end is lower than the other: its top is at 0.75, against 0.85 for the opposite board
    // and the sides.
    b.box(wood, true, vec(-1.85, 0, 0.45), vec(0.1, 1.1, 0.6));
    // The bench is drawn but does not collide.
    b.box(wood, false, vec(0.3, 0, 0.6), vec(0.4, 1.2, 0.08));
    write(out, "models/props/green/rowboat.dts", b);
    out.add_png("models/props/green/rowboat.png", planks({0.5, 0.34, 0.2}, 32));
  }
  // Halloween: lanterns on posts and carved pumpkins, lit from inside.
  auto lantern = [&](const std::string& name, double post) {
    Builder b;
    // The lanterns and the pumpkin share this texture, which is added once further down.
    const auto iron = b.material("halloween");
    const auto light = b.material(name + "_glow", true);
    b.frustum(iron, true, vec(0, 0, 0), 2, post, 0.12, 0.1, 6);
    b.box(iron, true, vec(0, 0, post + 0.05), vec(0.6, 0.6, 0.1));
    // The light fills the gap from post + 0.1, the top of the plate, to post + 0.7, where the roof
    // starts. These heights must move together.
    b.box(light, false, vec(0, 0, post + 0.4), vec(0.44, 0.44, 0.6));
    b.frustum(iron, true, vec(0, 0, post + 0.7), 2, 0.35, 0.42, 0.0, 4);
    write(out, "models/props/halloween/" + name + ".dts", b);
    out.add_png("models/props/halloween/" + name + "_glow.png", glow_texture({1.0, 0.72, 0.3}, 41));
  };
  lantern("lantern", 1.6);
  lantern("lantern_tall", 3.2);
  {
    Builder b;
    // The centre height equals the z radius and the poles are not roughened, so the pumpkin
    // touches the ground exactly at z = 0.
    b.sphere(b.material("halloween"), true, vec(0, 0, 0.55), vec(0.75, 0.75, 0.55), 6, 12, 0.08, 43);
    b.box(b.material("pumpkin_carved_glow", true), false, vec(0.62, 0, 0.6), vec(0.2, 0.6, 0.3));
    write(out, "models/props/halloween/pumpkin_carved.dts", b);
    out.add_png("models/props/halloween/pumpkin_carved_glow.png", glow_texture({1.0, 0.55, 0.12}, 44));
  }
  out.add_png("models/props/halloween/halloween.png", picture(64, 64, 3, [](std::uint32_t x, std::uint32_t y) {
                // Left half pumpkin skin with ribs, right half dark iron.
                if (x < 32) {
                  // The cosine repeats every 8 pixels, which gives four ribs across the 32 pixels,
                  // with brightness between 0.5 and 1.
                  const double rib = 0.75 + 0.25 * std::cos(x * kPi / 4.0);
                  return Px{0.92 * rib, 0.45 * rib, 0.08 * rib, 1};
                }
                const double n = fbm(x / 6.0, y / 6.0, 45, 3);
                return Px{0.12 + 0.1 * n, 0.11 + 0.1 * n, 0.13 + 0.1 * n, 1};
              }));

  // Red: the dark tower (its windows glow) and a crashed fighter.
  {
    Builder b;
    const auto stone = b.material("darktower");
    const auto glow = b.material("darktowerglow", true);
    b.frustum(stone, true, vec(0, 0, 0), 2, 14.0, 3.2, 2.2, 8);
    // The roof starts at radius 2.8 on a wall top of 2.2, so it overhangs by 0.6.
    b.frustum(stone, true, vec(0, 0, 14.0), 2, 4.0, 2.8, 0.0, 8);
    for (int k = 0; k < 4; ++k) {
      const double a = kPi / 2 * k;
      // The wall has narrowed to 3.2 - 10.5 / 14 = 2.45 at this height, so the windows are centred
      // on its surface, half sunk in the stone. Changing the taper or the height means changing
      // 2.45 too.
      b.box(glow, false, vec(2.45 * std::cos(a), 2.45 * std::sin(a), 10.5), vec(0.9, 0.9, 1.6), a);
    }
    write(out, "models/props/red/darktower.dts", b);
    out.add_png("models/props/red/darktower.png", surface(64, {0.08, 0.06, 0.07}, {0.26, 0.18, 0.2}, 51, 4.0, 8, {0.05, 0.03, 0.04}));
    out.add_png("models/props/red/darktowerglow.png", glow_texture({1.0, 0.3, 0.12}, 52));
  }
  {
    Builder b;
    const auto hull = b.material("wreck_fighter");
    const auto glow = b.material("wreck_fighter_glow", true);
    b.frustum(hull, true, vec(-3.5, 0, 0.7), 0, 5.0, 0.7, 0.55, 8);
    // The nose starts where the hull ends, at x = 1.5, with the same radius of 0.55, so there is
    // no step.
    b.frustum(hull, true, vec(1.5, 0, 0.7), 0, 2.0, 0.55, 0.0, 8);
    // One box passes through the hull to form both wings; the yaw of 0.12, about 7 degrees, sets
    // them askew.
    b.box(hull, true, vec(-1.2, 0, 0.45), vec(2.4, 6.0, 0.18), 0.12);
    b.box(hull, true, vec(-3.2, 0, 1.5), vec(1.0, 0.15, 1.4));
    // Lies across the rear cap of the hull at x = -3.5 and sticks out on both sides of it.
    b.box(glow, false, vec(-3.55, 0, 0.7), vec(0.12, 0.8, 0.8));
    write(out, "models/props/red/wreck_fighter.dts", b);
    out.add_png("models/props/red/wreck_fighter.png", surface(64, {0.22, 0.23, 0.25}, {0.5, 0.5, 0.52}, 53, 5.0, 4, {0.5, 0.12, 0.08}));
    out.add_png("models/props/red/wreck_fighter_glow.png", glow_texture({0.4, 0.8, 1.0}, 54));
  }

  // Moon: base, lander, pad, machines, rocks and wreckage.
  struct MoonShape {
    const char* name;
    Rgb a, b;
    std::uint32_t seed;
  };
  auto moon_png = [&](const std::string& name, Rgb a, Rgb c, std::uint32_t seed, int bands = 0) {
    // The yellow band colour only shows when `bands` is above 0; with the default the surface is
    // plain noise.
    out.add_png("models/props/moon/" + name + ".png", surface(64, a, c, seed, 5.0, bands, {0.75, 0.55, 0.15}));
  };
  const Rgb metal_a{0.55, 0.56, 0.58}, metal_b{0.82, 0.83, 0.84};
  const Rgb rock_a{0.3, 0.3, 0.3}, rock_b{0.56, 0.55, 0.53};
  {
    Builder b;
    const auto m = b.material("basemodule");
    // The axis height equals the radius, so the cylinder rests on z = 0, and the block below fills
    // in its rounded underside.
    b.frustum(m, true, vec(-4, 0, 1.6), 0, 8.0, 1.6, 1.6, 12);
    b.box(m, true, vec(0, 0, 0.4), vec(7.0, 2.6, 0.8));
    b.box(m, true, vec(4.6, 0, 1.4), vec(1.2, 1.4, 2.0));
    write(out, "models/props/moon/basemodule.dts", b);
    moon_png("basemodule", metal_a, metal_b, 61, 4);
  }
  auto rock = [&](const std::string& name, Vec3 radii, double lumps, std::uint32_t seed) {
    Builder b;
    // The centre sits at 0.7 of the z radius, so the rock is sunk by the remaining 0.3: a radius
    // of 1.1 puts its lowest point at -0.33.
    b.sphere(b.material(name), true, vec(0, 0, radii.z * 0.7), radii, 5, 9, lumps, seed);
    write(out, "models/props/moon/" + name + ".dts", b);
    moon_png(name, rock_a, rock_b, seed);
  };
  rock("boulder", vec(1.4, 1.2, 1.1), 0.35, 62);
  rock("boulder2", vec(1.0, 1.1, 0.8), 0.45, 63);
  {
    Builder b;
    const auto m = b.material("lander");
    // Turned by 45 degrees so that its corners, about 1.84 from the middle, point towards the legs
    // on the x and y axes.
    b.box(m, true, vec(0, 0, 2.6), vec(2.6, 2.6, 1.6), kPi / 4);
    b.frustum(m, true, vec(0, 0, 3.4), 2, 1.6, 1.2, 0.4, 8);
    for (int k = 0; k < 4; ++k) {
      const double a = kPi / 2 * k;
      b.frustum(m, true, vec(2.0 * std::cos(a), 2.0 * std::sin(a), 0), 2, 2.2, 0.12, 0.1, 5);
      // The square feet need no yaw, as the legs stand at quarter turns where a square looks the
      // same.
      b.box(m, true, vec(2.0 * std::cos(a), 2.0 * std::sin(a), 0.05), vec(0.6, 0.6, 0.1));
    }
    write(out, "models/props/moon/lander.dts", b);
    moon_png("lander", {0.62, 0.5, 0.2}, {0.86, 0.74, 0.34}, 64, 2);
  }
  {
    Builder b;
    // Reaches from -0.4 to 0.1, so only a low, slightly sloped rim stands above the ground.
    b.frustum(b.material("landingpad"), true, vec(0, 0, -0.4), 2, 0.5, 8.0, 7.6, 16);
    write(out, "models/props/moon/landingpad.dts", b);
    out.add_png("models/props/moon/landingpad.png", picture(64, 64, 3, [](std::uint32_t x, std::uint32_t y) {
                  // Concrete with a yellow ring and cross.
                  const double r = std::hypot(x + 0.5 - 32.0, y + 0.5 - 32.0);
                  const double n = fbm(x / 5.0, y / 5.0, 65, 3);
                  // The ring covers radii 20 to 24, and the cross has arms 4 pixels wide that stop
                  // at radius 12, inside the ring.
                  const bool mark = std::abs(r - 22) < 2 || ((std::abs(x + 0.5 - 32.0) < 2 || std::abs(y + 0.5 - 32.0) < 2) && r < 12);
                  const Rgb c = mark ? Rgb{0.85, 0.7, 0.15} : mix({0.45, 0.45, 0.46}, {0.62, 0.62, 0.63}, n);
                  return Px{c.r, c.g, c.b, 1};
                }));
  }
  {
    Builder b;
    const auto m = b.material("radardish");
    b.frustum(m, true, vec(0, 0, 0), 2, 3.0, 0.2, 0.16, 6);
    // The dish is widest at x = 0 and narrows towards +x. It has no collision, so only the mast
    // blocks.
    b.frustum(m, false, vec(0, 0, 3.0), 0, 0.8, 1.8, 0.15, 12);
    write(out, "models/props/moon/radardish.dts", b);
    moon_png("radardish", metal_a, metal_b, 66);
  }
  {
    Builder b;
    b.box(b.material("rockslab"), true, vec(0, 0, 0.4), vec(3.2, 2.0, 0.9), 0.3);
    write(out, "models/props/moon/rockslab.dts", b);
    moon_png("rockslab", rock_a, rock_b, 67);
  }
  {
    Builder b;
    b.frustum(b.material("rockspire"), true, vec(0, 0, -0.3), 2, 5.0, 1.3, 0.15, 7);
    write(out, "models/props/moon/rockspire.dts", b);
    moon_png("rockspire", rock_a, rock_b, 68);
  }
  {
    Builder b;
    const auto m = b.material("rubble");
    // The fixed seed gives the same heap on every run. The draws are taken in the order distance,
    // size, yaw, so adding or moving one rearranges the stones.
    Rng rng(69);
    for (int k = 0; k < 6; ++k) {
      const double a = 2 * kPi * k / 6;
      const double r = 0.5 + rng.unit();
      const double s = 0.3 + 0.4 * rng.unit();
      // The height is 0.7 s and the centre lies at s / 3, so each block reaches just below the
      // ground and none floats.
      b.box(m, true, vec(r * std::cos(a), r * std::sin(a), s / 3), vec(s, s * 1.3, s * 0.7), rng.unit() * kPi);
    }
    write(out, "models/props/moon/rubble.dts", b);
    moon_png("rubble", rock_a, rock_b, 69);
  }
  {
    Builder b;
    const auto m = b.material("solarpanel");
    b.frustum(m, true, vec(0, 0, 0), 2, 1.6, 0.12, 0.12, 6);
    b.box(m, false, vec(0, 0, 1.7), vec(3.2, 1.6, 0.08));
    write(out, "models/props/moon/solarpanel.dts", b);
    out.add_png("models/props/moon/solarpanel.png", picture(64, 64, 3, [](std::uint32_t x, std::uint32_t y) {
                  const bool frame = x % 16 < 1 || y % 16 < 1;
                  // The blue brightens along the diagonal and starts again every 16 steps, which
                  // gives the cells a slight sheen.
                  return frame ? Px{0.7, 0.7, 0.72, 1} : Px{0.08, 0.12, 0.32 + 0.1 * ((x + y) % 16) / 16.0, 1};
                }));
  }
  {
    Builder b;
    const auto m = b.material("wreck_engine");
    b.frustum(m, true, vec(-1.5, 0, 0.9), 0, 2.4, 0.9, 0.9, 10);
    // The nozzle flares from 0.7 to 1.2, so its side normals lean back towards the casing. Its
    // wide end dips to z = -0.3.
    b.frustum(m, true, vec(0.9, 0, 0.9), 0, 1.2, 0.7, 1.2, 10);
    write(out, "models/props/moon/wreck_engine.dts", b);
    moon_png("wreck_engine", {0.24, 0.22, 0.2}, {0.5, 0.48, 0.46}, 70);
  }
  {
    Builder b;
    b.frustum(b.material("wreck_nose"), true, vec(0, 0, 0.8), 0, 3.5, 1.1, 0.0, 10);
    write(out, "models/props/moon/wreck_nose.dts", b);
    moon_png("wreck_nose", metal_a, metal_b, 71, 3);
  }
  {
    Builder b;
    b.frustum(b.material("wreck_pipe"), true, vec(-2.0, 0, 0.35), 0, 4.0, 0.35, 0.35, 8);
    write(out, "models/props/moon/wreck_pipe.dts", b);
    moon_png("wreck_pipe", {0.3, 0.3, 0.32}, {0.55, 0.55, 0.56}, 72);
  }
  {
    Builder b;
    // The centre is 0.2 lower than the radius, so the sphere sits partly in the ground.
    b.sphere(b.material("wreck_sphere"), true, vec(0, 0, 0.9), vec(1.1, 1.1, 1.1), 6, 12, 0.1, 73);
    write(out, "models/props/moon/wreck_sphere.dts", b);
    moon_png("wreck_sphere", metal_a, metal_b, 73, 2);
  }
  {
    Builder b;
    const auto m = b.material("wreck_tank");
    b.frustum(m, true, vec(-1.8, 0, 0.9), 0, 3.6, 0.9, 0.9, 10);
    // Spheres of the cylinder's radius, centred on its two ends, serve as domes; their inner
    // halves stay hidden inside it.
    b.sphere(m, true, vec(-1.8, 0, 0.9), vec(0.9, 0.9, 0.9), 4, 10);
    b.sphere(m, true, vec(1.8, 0, 0.9), vec(0.9, 0.9, 0.9), 4, 10);
    write(out, "models/props/moon/wreck_tank.dts", b);
    moon_png("wreck_tank", {0.55, 0.55, 0.6}, {0.8, 0.8, 0.84}, 74, 2);
  }

  // The mortar rocket: body, nose and four fins, along +y (its flight direction).
  {
    Builder b;
    const auto m = b.material("mortarrocket");
    b.frustum(m, true, vec(0, -0.45, 0), 1, 0.7, 0.1, 0.1, 8);
    // Continues the body from y = 0.25 with the same radius and ends in a point at y = 0.5.
    b.frustum(m, true, vec(0, 0.25, 0), 1, 0.25, 0.1, 0.0, 8);
    for (int k = 0; k < 4; ++k) {
      const double a = kPi / 2 * k;
      // Even fins lie along x and odd ones along z, so the long side of 0.16 must swap with the
      // thin one. Each fin reaches from 0.05 to 0.21 off the axis, so its root is buried in the
      // body of radius 0.1.
      b.box(m, false, vec(0.13 * std::cos(a), -0.38, 0.13 * std::sin(a)),
            vec(k % 2 == 0 ? 0.16 : 0.02, 0.18, k % 2 == 0 ? 0.02 : 0.16));
    }
    // No picture is added here: make_pictures writes mortarrocket.png into the same folder.
    write(out, "models/projectiles/mortarrocket.dts", b);
  }
}

}  // namespace bv_content
