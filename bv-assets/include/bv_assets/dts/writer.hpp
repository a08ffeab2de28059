// Shape-file writer: produces the header, the three body streams with their checkpoints
// (versions 23, 24 and 25), meshes of every kind, sequences with integer sets and the material
// list. The content generators write the program's own shapes with it; tests build shape
// fixtures with it (damaged files through the guard and hook options).
//
// write_shape(shape) writes a file that parses back to `shape` when the shape is consistent
// with what a parse produces (object visibilities taken from the object-state table, names
// present in the name table, skin meshes whose vertex lists are complete).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bv_assets/bytes.hpp"
#include "bv_assets/dts.hpp"

namespace bv_assets::dts::writer {

// The three body streams, written in reading order.
class StreamWriter {
 public:
  void u32(std::uint32_t v) { s32_.u32(v); }
  void i32(std::int32_t v) { s32_.i32(v); }
  void f32(float v) { s32_.f32(v); }
  void vec3(dts::Vec3 v);
  void bounds(const dts::Bounds& b);
  void zeros32(std::uint64_t n);
  void u16(std::uint16_t v) { s16_.u16(v); }
  void zeros16(std::uint64_t n);
  // Each component times 32767, rounded and clamped to the signed 16-bit range.
  void quat16(dts::Quat q);
  void u8(std::uint8_t v) { s8_.u8(v); }
  // The next checkpoint in all three streams (k, k mod 65536, k mod 256).
  void guard();
  // Arbitrary checkpoint values, for damaged files; the counter still advances.
  void guard_values(std::uint32_t v32, std::uint16_t v16, std::uint8_t v8);
  std::uint32_t checkpoint() const noexcept { return checkpoint_; }

  struct Body {
    std::vector<std::uint8_t> bytes;  // 32-bit stream, padded 16-bit stream, padded 8-bit stream
    std::uint32_t size_words = 0;
    std::uint32_t start16 = 0;  // in words
    std::uint32_t start8 = 0;   // in words
  };
  // The body with the 16-bit and 8-bit streams padded with zeros to whole words;
  // `extra16`/`extra8` append that many further bytes before the padding.
  Body body(std::size_t extra16 = 0, std::size_t extra8 = 0) const;

 private:
  bytes::Writer s32_;
  bytes::Writer s16_;
  bytes::Writer s8_;
  std::uint32_t checkpoint_ = 0;
};

// Header (version, exporter, S, A, B), body and the bytes that follow it.
std::vector<std::uint8_t> file_bytes(std::uint16_t version, std::uint16_t exporter, const StreamWriter::Body& body,
                                     std::span<const std::uint8_t> tail);

// Name table built while writing: a name found in the table gives its index, an empty name
// not in the table gives -1, any other name is appended.
class NameTable {
 public:
  explicit NameTable(std::vector<std::string> names = {}) : names_(std::move(names)) {}
  std::int32_t index(std::string_view name);
  const std::vector<std::string>& names() const noexcept { return names_; }

 private:
  std::vector<std::string> names_;
};

enum class SkinLayout {
  // Skin vertices, normals and encoded normals written as the skin's initial lists (vertex
  // count 0), as exporters do.
  Initial,
  // Written as the mesh's own lists, with a skin vertex count of 0.
  Own,
};

struct WriteOptions {
  std::uint32_t decals = 0;        // decal records written (zeros)
  std::uint32_t decal_states = 0;  // decal state records written (zeros)
  // Counts written for every decal mesh (its data is zeros).
  std::uint32_t decal_primitives = 0;
  std::uint32_t decal_indices = 0;
  std::uint32_t decal_starts = 0;
  std::uint32_t sorted_clusters = 1;  // clusters written for every sorted mesh (zeros)
  SkinLayout skin_layout = SkinLayout::Initial;
  // When set and returning true for a mesh index, the hook has written that mesh's body
  // (everything after its type word) itself.
  std::function<bool(StreamWriter&, std::size_t mesh_index)> mesh_hook;
};

// One mesh after its type word (the caller writes the type).
void write_mesh(StreamWriter& w, const dts::Mesh& mesh, const WriteOptions& options = {});
// The whole body of a shape, with names resolved through `names`.
void write_body(StreamWriter& w, const dts::Shape& shape, NameTable& names, const WriteOptions& options = {});
// An integer set: ignored word, word count, bit words (the fewest words that hold the set).
void write_integer_set(bytes::Writer& w, std::span<const std::uint32_t> members);
void write_sequence(bytes::Writer& w, const dts::Sequence& sequence, std::int32_t name_index);
void write_materials(bytes::Writer& w, std::span<const dts::Material> materials, std::uint16_t version);
// The whole file.
std::vector<std::uint8_t> write_shape(const dts::Shape& shape, const WriteOptions& options = {});

}  // namespace bv_assets::dts::writer
