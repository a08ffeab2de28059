// Shape-file fixtures for tests: the shape writer of bv-assets under its test-support names,
// and a small consistent sample shape.
#pragma once

#include <cstdint>
#include <cstddef>

#include "bv_assets/dts.hpp"
#include "bv_assets/dts/writer.hpp"

namespace bv_assets::testing {

using dts::writer::file_bytes;
using dts::writer::NameTable;
using dts::writer::SkinLayout;
using dts::writer::StreamWriter;
using dts::writer::write_body;
using dts::writer::write_integer_set;
using dts::writer::write_materials;
using dts::writer::write_mesh;
using dts::writer::write_sequence;
using dts::writer::write_shape;
using dts::writer::WriteOptions;

// A small consistent shape for tests: `nodes` nodes in a chain, one object per node with one
// standard mesh each (a quad of two triangles), two detail levels, one sequence and one
// material per object.
dts::Shape sample_shape(std::uint16_t version = 24, std::size_t nodes = 2);

}  // namespace bv_assets::testing
