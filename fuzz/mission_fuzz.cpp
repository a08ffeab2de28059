// Reads arbitrary text as a mission file. Whatever reads must convert to a scene tree, write
// back, and read again to the same mission.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bv_assets/data/mission.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace bm = bv_assets::data::mission;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto mission = bm::parse(text);
  if (!mission) return 0;
  const auto tree = mission->scene_objects(bm::applies_at_run_time);
  for (const auto& top : tree) (void)top.walk();
  const auto written = bv_assets::data::to_ron("fuzz", *mission);
  if (!written) return 0;  // a value the writer cannot express is reported, not a fault
  const auto again = bm::parse(*written);
  if (!again || !(*again == *mission)) std::abort();
  return 0;
}
