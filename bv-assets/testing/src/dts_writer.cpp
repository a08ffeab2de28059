/*
 * Builds a small shape in memory whose tables agree with each other. Nodes come first, then for
 * each node an object with its state entries, material and two meshes, and finally the parts sized
 * from those counts: sub-shape, details and sequence. Names given to nodes, objects, details and
 * the sequence are also added to the shape's name list.
 */
#include "bv_assets/testing/dts_writer.hpp"

namespace bv_assets::testing {

// The sequence refers to node 0, so the tables agree only when node_count is at least 1.
dts::Shape sample_shape(std::uint16_t version, std::size_t node_count) {
  using namespace dts;
  Shape s;
  s.version = version;
  s.exporter_version = 7;
  s.smallest_visible_size = 4;
  s.smallest_visible_detail = 1;
  s.radius = 2.5f;
  s.tube_radius = 1.25f;
  s.center = {0.0f, 0.0f, 0.5f};
  s.bounds = {{-1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 1.0f}};
  for (std::size_t i = 0; i < node_count; ++i) {
    Node n;
    n.name = "node" + std::to_string(i);
    // The first node keeps the default parent; node 2 gets parent 1.
    if (i > 0) n.parent = static_cast<std::uint32_t>(i - 1);
    n.translation = {0.0f, 0.0f, 1.0f};
    s.nodes.push_back(n);
    s.names.push_back(n.name);
  }
  for (std::size_t i = 0; i < node_count; ++i) {
    Object o;
    o.name = "object" + std::to_string(i);
    o.node = static_cast<std::uint32_t>(i);
    // Object i owns meshes 2i and 2i + 1, which holds because the loop below pushes exactly two
    // per object.
    o.first_mesh = static_cast<std::uint32_t>(2 * i);
    o.mesh_count = 2;
    o.visibility = 1.0f;
    s.objects.push_back(o);
    s.names.push_back(o.name);
    s.object_state_visibility.push_back(1.0f);
    s.object_state_frames.push_back(0);
    s.object_state_material_frames.push_back(0);
    s.materials.push_back({"textures/part" + std::to_string(i) + ".png", 0x4, std::nullopt, std::nullopt,
                           std::nullopt, 1.0f, 0.0f});
    for (int detail = 0; detail < 2; ++detail) {
      Mesh m = Mesh::empty(MeshKind::Standard);
      m.frame_count = 1;
      m.material_frame_count = 1;
      m.bounds = {{-1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 0.0f}};
      m.radius = 1.5f;
      m.vertices = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
      m.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
      m.encoded_normals = {1, 2, 3, 4};
      m.tex_coords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      // Two triangles share the diagonal from vertex 0 to vertex 2, both counter-clockwise seen
      // from +z, as the normals expect.
      m.indices = {0, 1, 2, 0, 2, 3};
      // Covers all six indices and passes i, the index of the material pushed for this object.
      m.primitives = {Primitive::from_word(0, 6, static_cast<std::uint32_t>(i))};
      s.meshes.push_back(m);
    }
  }
  s.sub_shapes.push_back({0, node_count, 0, node_count});
  // The last value equals the triangles at one detail level: two objects give 4.
  s.details.push_back({"detail64", 0, 0, 64.0f, 0.0f, 0.0f, static_cast<std::int32_t>(2 * node_count)});
  s.details.push_back({"detail8", 0, 1, 8.0f, 0.5f, 1.0f, static_cast<std::int32_t>(2 * node_count)});
  s.names.push_back("detail64");
  s.names.push_back("detail8");
  // A two-frame sequence turning and moving the first node.
  Sequence q;
  q.name = "Spin";
  q.flags = 0x10;
  q.keyframe_count = 2;
  q.duration = 1.0f;
  q.rotated_nodes = {0};
  q.translated_nodes = {0};
  // One node with two keyframes needs two entries in each table; the rotation goes from none to a
  // half turn about z.
  s.node_rotations = {{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 0.0f}};
  s.node_translations = {{0.0f, 0.0f, 0.0f}, {0.0f, 2.0f, 0.0f}};
  s.sequences.push_back(q);
  s.names.push_back(q.name);
  if (version >= 24) s.ground_translations = {{0.0f, 1.0f, 0.0f}};
  s.triggers = {{1, 0.5f}};
  return s;
}

}  // namespace bv_assets::testing
