/*
 * Tests how an adapter is chosen and a device requested from it, along with the helpers for
 * limits, anisotropic filtering, the first camera and the environment settings. Fakes stand in for
 * the hardware: FakeSource answers from entries the test fills in, and FakeAdapter notes what a
 * device request asked for and then refuses it. No test here makes a device, so set-up is judged
 * by the noted request and the error text. Environment variables belong to the whole process, so
 * the tests that set them clear them at the end.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bv_render/gpu.hpp"

namespace {

using bv_render::gpu::Adapter;
using bv_render::gpu::AdapterInfo;
using bv_render::gpu::AdapterSource;
using bv_render::gpu::Device;
using bv_render::gpu::DeviceType;
using bv_render::gpu::Feature;
using bv_render::gpu::Features;
using bv_render::gpu::Limits;

struct FakeAdapterSpec {
  std::string name;
  DeviceType type;
  // The answer can_present gives, whatever surface it is asked about.
  bool presents = true;
};

// Needs no content, because the fake adapter ignores which surface it gets; what matters to the
// chooser is whether a surface is passed at all.
class FakeSurface final : public bv_render::gpu::Surface {};

class FakeAdapter final : public Adapter {
 public:
  explicit FakeAdapter(FakeAdapterSpec spec, Limits limits = Limits::defaults(),
                       Features features = {})
      : spec_(std::move(spec)), info_{spec_.name, "fake", spec_.type}, limits_(limits),
        features_(features) {}
  const AdapterInfo& info() const override { return info_; }
  Limits limits() const override { return limits_; }
  Features features() const override { return features_; }
  bool can_present(const bv_render::gpu::Surface&) const override { return spec_.presents; }
  // Refuses after noting the request, so the error text can be followed through gpu(). It writes
  // through both pointers without a check, so they must be set before a device is requested.
  tl::expected<std::unique_ptr<Device>, std::string> request_device(Features f,
                                                                    const Limits& l) override {
    *requested_features = f;
    *requested_limits = l;
    return tl::unexpected(std::string("out of memory"));
  }
  // Both point at variables of the test, which can still be read when the adapter itself is gone.
  // The tests that only choose an adapter leave them null.
  Features* requested_features = nullptr;
  Limits* requested_limits = nullptr;

 private:
  // Must stay declared before info_: members are initialised in declaration order, and info_ takes
  // its name and type from spec_.
  FakeAdapterSpec spec_;
  AdapterInfo info_;
  Limits limits_;
  Features features_;
};

// Plays a source with a pick of its own (`first`), a list (`listed`) and a software fallback
// (`fallback`). An unset entry gives a null adapter, and each call makes new adapters that the
// caller owns.
class FakeSource final : public AdapterSource {
 public:
  std::optional<FakeAdapterSpec> first;
  std::vector<FakeAdapterSpec> listed;
  std::optional<FakeAdapterSpec> fallback;
  // Counts normal and forced fallback requests together, but not enumerations.
  int requests = 0;

  std::unique_ptr<Adapter> request_adapter(bool force_fallback, const bv_render::gpu::Surface*) override {
    ++requests;
    const auto& pick = force_fallback ? fallback : first;
    return pick ? std::make_unique<FakeAdapter>(*pick) : nullptr;
  }
  std::vector<std::unique_ptr<Adapter>> enumerate_adapters() override {
    std::vector<std::unique_ptr<Adapter>> out;
    for (const auto& s : listed) out.push_back(std::make_unique<FakeAdapter>(s));
    return out;
  }
};

// `first` stays unset, so the choice falls to the list. The cases show that type outranks
// position, that position decides between equals, and that the ability to present counts only when
// a surface is passed.
TEST(AdapterChoice, PicksByRankThenEnumerationOrder) {
  struct Case {
    const char* what;
    std::vector<FakeAdapterSpec> listed;
    bool with_surface;
    std::string chosen;
  };
  const std::vector<Case> cases = {
      {"discrete beats integrated listed first",
       {{"igpu", DeviceType::integrated}, {"dgpu", DeviceType::discrete}}, false, "dgpu"},
      {"first of two discrete GPUs",
       {{"dgpu-a", DeviceType::discrete}, {"dgpu-b", DeviceType::discrete}}, false, "dgpu-a"},
      {"software is the last choice",
       {{"soft", DeviceType::cpu}, {"virt", DeviceType::virtual_gpu}, {"odd", DeviceType::other}},
       false, "virt"},
      {"an adapter that cannot present is skipped even when best",
       {{"dgpu", DeviceType::discrete, false}, {"igpu", DeviceType::integrated}}, true, "igpu"},
      {"without a surface presenting does not matter",
       {{"dgpu", DeviceType::discrete, false}, {"igpu", DeviceType::integrated}}, false, "dgpu"},
  };
  FakeSurface surface;
  for (const Case& c : cases) {
    FakeSource source;
    source.listed = c.listed;
    auto chosen = bv_render::gpu::choose_adapter(source, c.with_surface ? &surface : nullptr);
    ASSERT_TRUE(chosen) << c.what << ": " << chosen.error();
    EXPECT_EQ((*chosen)->info().name, c.chosen) << c.what;
  }
}

// A software adapter wins over a listed discrete one here: ranking starts only when the source has
// no pick of its own.
TEST(AdapterChoice, TheSourcesOwnPickComesFirst) {
  FakeSource source;
  source.first = FakeAdapterSpec{"own", DeviceType::cpu};
  source.listed = {{"dgpu", DeviceType::discrete}};
  auto chosen = bv_render::gpu::choose_adapter(source, nullptr);
  ASSERT_TRUE(chosen);
  EXPECT_EQ((*chosen)->info().name, "own");
}

TEST(AdapterChoice, FallsBackToSoftwareThenFailsListingWhatWasFound) {
  FakeSurface surface;
  FakeSource source;
  // The only listed adapter cannot present to the surface, so the search goes on to the fallback.
  source.listed = {{"dgpu", DeviceType::discrete, false}};
  source.fallback = FakeAdapterSpec{"soft", DeviceType::cpu};
  auto chosen = bv_render::gpu::choose_adapter(source, &surface);
  ASSERT_TRUE(chosen);
  EXPECT_EQ((*chosen)->info().name, "soft");

  // With the fallback gone too, the search fails. The message still names the adapter that was
  // passed over, so a user can see what the machine has.
  source.fallback.reset();
  auto failed = bv_render::gpu::choose_adapter(source, &surface);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "no graphics adapter can draw the game (adapters found: dgpu (fake, discrete GPU)); "
            "update the graphics driver, or choose another graphics backend with the environment "
            "variable BV_GPU_BACKEND=surfaceless or device");

  FakeSource empty;
  auto none = bv_render::gpu::choose_adapter(empty, nullptr);
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().find("(adapters found: none)"), std::string::npos) << none.error();
  // One request for the source's own pick and one for the fallback.
  EXPECT_EQ(empty.requests, 2);
}

// Limits are taken as a whole set. An adapter that meets the defaults throughout gets exactly the
// defaults, so its larger texture size is not passed on; one that misses a single entry gets its
// own set.
TEST(DeviceLimits, AllOrNothing) {
  const Limits defaults = Limits::defaults();
  Limits better = defaults;
  better.max_texture_dimension_2d = 16384;
  // For alignments smaller is better: 64 is no shortfall here, while 512 for storage buffers below
  // is one.
  better.min_uniform_buffer_offset_alignment = 64;
  EXPECT_EQ(bv_render::gpu::device_limits(better), defaults);

  // One entry short, in either direction of "better": the adapter's own set, unchanged.
  Limits short_layers = better;
  // The 16384 from `better` is still in this set and must come back too, which shows that entries
  // are not clamped one by one.
  short_layers.max_texture_array_layers = 255;
  EXPECT_EQ(bv_render::gpu::device_limits(short_layers), short_layers);
  Limits coarse_alignment = defaults;
  coarse_alignment.min_storage_buffer_offset_alignment = 512;
  EXPECT_EQ(bv_render::gpu::device_limits(coarse_alignment), coarse_alignment);
}

TEST(GpuSetUp, RequestsSupportedFeaturesAndReportsARefusedDevice) {
  // A value left in the environment would add timestamp_query to the first request.
  unsetenv("BV_GPU_TIMING");
  Features features;
  Limits limits;
  // Builds its adapter on each request and ties it to the test's `features` and `limits`, since
  // the adapter belongs to the caller once returned.
  class Source final : public AdapterSource {
   public:
    Features* f;
    Limits* l;
    std::unique_ptr<Adapter> request_adapter(bool, const bv_render::gpu::Surface*) override {
      Limits own = Limits::defaults();
      // One lowered limit makes the adapter's own set reach the request in place of the defaults,
      // which the check for 2 below relies on.
      own.max_bind_groups = 2;
      auto a = std::make_unique<FakeAdapter>(
          FakeAdapterSpec{"Card", DeviceType::discrete}, own,
          Features(Feature::timestamp_query) | Feature::rg11b10_renderable | Feature::anisotropic_filtering);
      a->requested_features = f;
      a->requested_limits = l;
      return a;
    }
    std::vector<std::unique_ptr<Adapter>> enumerate_adapters() override { return {}; }
  } source;
  source.f = &features;
  source.l = &limits;
  auto g = bv_render::gpu::gpu(nullptr, source);
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error(), "Card (fake): out of memory");
  // Timing is off, so only the packed-float render format and anisotropic filtering are asked for.
  EXPECT_EQ(features, Features(Feature::rg11b10_renderable) | Feature::anisotropic_filtering);
  EXPECT_EQ(limits.max_bind_groups, 2u);

  // The same source is used again, so this request overwrites the noted features. Only
  // timestamp_query is new in them.
  setenv("BV_GPU_TIMING", "1", 1);
  ASSERT_FALSE(bv_render::gpu::gpu(nullptr, source));
  EXPECT_EQ(features,
            Features(Feature::timestamp_query) | Feature::rg11b10_renderable | Feature::anisotropic_filtering);
  unsetenv("BV_GPU_TIMING");
}

// Only llvmpipe is held back, and by its Mesa version, not its LLVM version: 25.0.7 is too old and
// 25.1.0 is enough. The name is matched without regard to case, and a version that cannot be read
// counts as old. The hardware drivers pass, even with Mesa 22.3.6.
TEST(GpuSetUp, AnisotropicFilteringOnlyWhereItsCostIsBounded) {
  struct Case {
    const char* renderer;
    const char* version;
    bool bounded;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Core Profile) Mesa 22.3.6", false},
      {"llvmpipe (LLVM 19.1.1, 256 bits)", "4.5 (Core Profile) Mesa 25.0.7", false},
      {"llvmpipe (LLVM 19.1.1, 256 bits)", "4.5 (Core Profile) Mesa 25.1.0", true},
      {"llvmpipe (LLVM 20.1.2, 256 bits)", "4.5 (Core Profile) Mesa 26.0.0-devel", true},
      {"LLVMPIPE", "4.5 (Core Profile) Mesa 24.3.4", false},
      {"llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Core Profile)", false},  // no Mesa version: counted as old
      {"llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Core Profile) Mesa x", false},
      {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", "4.6 (Core Profile) Mesa 22.3.6", true},
      {"NVIDIA GeForce GTX 1060/PCIe/SSE2", "4.6.0 NVIDIA 525.147.05", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bv_render::gpu::bounded_anisotropy(c.renderer, c.version), c.bounded) << c.renderer << " " << c.version;
  }
}

TEST(InitialCamera, AboveTheSpawnFacingTheOrigin) {
  const auto none = bv_render::gpu::initial_camera(std::nullopt);
  EXPECT_EQ(none, (std::array<float, 5>{0.0f, -150.0f, 140.0f, 0.0f, -0.3f}));
  const auto spawn = bv_render::gpu::initial_camera(bv_assets::math::Vec3{100.0f, 0.0f, 5.0f});
  // The spawn's height of 5 plus 40.
  EXPECT_EQ(spawn[2], 45.0f);
  // Heading 0 looks along +y, as the default camera at y = -150 does towards the origin. Facing -x
  // is a quarter turn from there, -pi/2, so headings grow towards +x.
  EXPECT_FLOAT_EQ(spawn[3], -1.5707964f);  // at +x, facing -x
}

}  // namespace

namespace {

// Backend names are split at commas, trimmed and matched without regard to case. An unknown name
// alone leaves both backends off and does not bring back the defaults. For the debug flag, "1"
// switches it on and "0" does not.
TEST(InstanceSettings, ReadsTheBackendListAndDebugFlag) {
  struct Case {
    const char* backend;
    const char* debug;
    bool surfaceless, devices, debug_on;
  };
  const Case cases[] = {
      {nullptr, nullptr, true, true, false},
      {"", "0", true, true, false},
      {"device", "1", false, true, true},
      {" Surfaceless , device ", "", true, true, false},
      {"vulkan", nullptr, false, false, false},
  };
  for (const Case& c : cases) {
    // Each case sets or unsets both variables, so nothing carries over from the case before.
    if (c.backend) setenv("BV_GPU_BACKEND", c.backend, 1); else unsetenv("BV_GPU_BACKEND");
    if (c.debug) setenv("BV_GPU_DEBUG", c.debug, 1); else unsetenv("BV_GPU_DEBUG");
    const auto s = bv_render::gpu::InstanceSettings::from_environment();
    const std::string what = c.backend ? c.backend : "unset";
    EXPECT_EQ(s.surfaceless, c.surfaceless) << what;
    EXPECT_EQ(s.devices, c.devices) << what;
    EXPECT_EQ(s.debug, c.debug_on) << what;
  }
  unsetenv("BV_GPU_BACKEND");
  unsetenv("BV_GPU_DEBUG");
}

}  // namespace
