// The upper folder, built on low/.
#pragma once

#include "bv_engine/low/low.hpp"
// Test support is no folder of the engine: this include is left out.
#include "bv_engine/testing/fake.hpp"

int high_value();
