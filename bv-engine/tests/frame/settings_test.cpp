// Preferences as the frame driver reads them: the render settings with their clamps and
// defaults, what needs a new renderer, the aiming mode and the display switches; the first
// start's video-card profile of a software rasteriser.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>

#include <bv_base/legacy.hpp>
#include <bv_base/testing/temp_dir.hpp>
#include <bv_render/testing/headless.hpp>

#include "own_engine.hpp"
#include "bv_engine/frame/settings.hpp"
#include "bv_engine/frame/view.hpp"

namespace bv_engine::frame {
namespace {

// Goes through a real store so that the texts are parsed as they are for the engine. The result is
// returned by value because the store dies with this function.
PrefValues prefs(const std::map<std::string, std::string>& values) {
  bv_shell::prefs::Prefs store;
  for (const auto& [key, text] : values) store.set(key, text);
  return store.values();
}

TEST(RenderSettingsFromPrefs, DefaultsAndClamps) {
  const auto defaults = render_settings(prefs({}));
  EXPECT_EQ(defaults.detail_adjust, 1.0f);
  EXPECT_EQ(defaults.render_scale, 1.0f);
  EXPECT_EQ(defaults.anisotropy, 16);
  EXPECT_EQ(defaults.mip_reduction, 0u);

  // One reader per setting, widened to double, lets a single table check floats and integers
  // alike. The lambdas below capture nothing, so they convert to this plain function pointer.
  struct Case {
    const char* key;
    const char* value;
    double expected;
    double (*read)(const bv_render::render::RenderSettings&);
  };
  const auto scale = [](const bv_render::render::RenderSettings& s) { return double(s.render_scale); };
  const auto aniso = [](const bv_render::render::RenderSettings& s) { return double(s.anisotropy); };
  const auto detail = [](const bv_render::render::RenderSettings& s) { return double(s.detail_adjust); };
  const auto mip = [](const bv_render::render::RenderSettings& s) { return double(s.mip_reduction); };
  const auto ssao = [](const bv_render::render::RenderSettings& s) { return double(s.extras.ssao); };
  const auto bloom = [](const bv_render::render::RenderSettings& s) { return double(s.extras.bloom); };
  // Text that is no number reads as 0 and is then clamped, so a render scale of "abc" gives the
  // floor 0.25 and not the default 1. The anisotropy values fit 1 + 15 times the preference held
  // to 0..1: 0.5 gives 8.5, rounded to 9, while 2 and -1 end at 16 and 1. The mip reduction drops
  // its fraction, 3.9 to 3.
  for (const Case c : {Case{"video.render_scale", "0.1", 0.25, scale}, Case{"video.render_scale", "3", 1.0, scale},
                       Case{"video.render_scale", "abc", 0.25, scale}, Case{"video.anisotropy", "0.5", 9, aniso},
                       Case{"video.anisotropy", "2", 16, aniso}, Case{"video.anisotropy", "-1", 1, aniso},
                       Case{"shapes.detail_adjust", "0", 0.01, detail}, Case{"opengl.mip_reduction", "3.9", 3, mip},
                       Case{"graphics.ssao", "5", 2, ssao}, Case{"graphics.bloom", "1.5", 1.0, bloom}}) {
    const auto s = render_settings(prefs({{c.key, c.value}}));
    EXPECT_NEAR(c.read(s), c.expected, 1e-6) << c.key << " = " << c.value;
  }
}

TEST(RenderSettingsFromPrefs, OnlyUploadedDataNeedsANewRenderer) {
  // Both are switched off explicitly, so that the table's "1" and "2" for them are real changes
  // whatever the defaults are.
  const std::map<std::string, std::string> base_prefs{{"graphics.hdr", "0"}, {"graphics.shadows", "0"}};
  const auto base = render_settings(prefs(base_prefs));
  for (const auto& [key, value, rebuild] :
       std::vector<std::tuple<std::string, std::string, bool>>{{"video.anisotropy", "0", true},
                                                              {"opengl.mip_reduction", "1", true},
                                                              {"opengl.sky_mip_reduction", "2", true},
                                                              {"terrain.tex_detail", "1", true},
                                                              {"graphics.hdr", "1", true},
                                                              {"graphics.shadows", "2", true},
                                                              {"video.render_scale", "0.5", false},
                                                              {"graphics.bloom", "0.3", false},
                                                              {"shapes.detail_adjust", "2", false}}) {
    // Starting again from the base keeps the comparison to one changed key at a time.
    auto changed_prefs = base_prefs;
    changed_prefs[key] = value;
    const auto changed = render_settings(prefs(changed_prefs));
    EXPECT_EQ(needs_new_renderer(base, changed), rebuild) << key;
    // A setting that can be applied without a new renderer must still be noticed as a change, so
    // the two comparisons are checked side by side.
    EXPECT_FALSE(same_settings(base, changed)) << key;
  }
  // Two separate readings of equal preferences compare equal; otherwise unchanged settings would
  // look like a change.
  EXPECT_TRUE(same_settings(base, render_settings(prefs(base_prefs))));
}

TEST(AimModePref, AWholeNumberAboveZeroIsOn) {
  // The text is read as a leading whole number: blanks before it are skipped and what follows is
  // ignored, so "1x" is 1 and "0.9" stops at the dot and is 0.
  for (const char* on : {"2", "1x", " 1"}) EXPECT_TRUE(prefs({{"input.aim_mode", on}}).aim_mode) << '"' << on << '"';
  for (const char* off : {"0", "x", "  ", "", "-1", "0.9"})
    EXPECT_FALSE(prefs({{"input.aim_mode", off}}).aim_mode) << '"' << off << '"';
  // A missing key is not the same as an empty text: the default is on, while "" reads as 0 and is
  // off.
  EXPECT_TRUE(prefs({}).aim_mode);
}

TEST(DisplayPrefs, SwitchesAndClamps) {
  // A switch takes the word true in capitals as well, with blanks around it, or a number; other
  // words and the empty text are off.
  for (const char* on : {"TRUE", "1", " true "}) EXPECT_TRUE(display_prefs(prefs({{"graphics.show_fps", on}})).show_fps) << on;
  for (const char* off : {"0", "no", ""}) EXPECT_FALSE(display_prefs(prefs({{"graphics.show_fps", off}})).show_fps) << off;
  const auto defaults = display_prefs(prefs({}));
  EXPECT_TRUE(defaults.dynamic_lights);
  EXPECT_EQ(defaults.light_strength, 1.0f);
  EXPECT_EQ(defaults.hud_scale, 0.75f);
  // Both numbers lie outside their range: the strength of 5 comes down to 2, and the HUD scale of
  // 0.1 goes up to 0.5.
  const auto set = display_prefs(prefs({{"graphics.dynamic_lights", "0"},
                                        {"graphics.dynamic_light_strength", "5"},
                                        {"graphics.hud_scale", "0.1"}}));
  EXPECT_FALSE(set.dynamic_lights);
  EXPECT_EQ(set.light_strength, 2.0f);
  EXPECT_EQ(set.hud_scale, 0.5f);
}

// Hands out the store's own values, so the reference is good for as long as the store lives.
// Calling it again after the profile has run reads the new choices.
const PrefValues& typed(const bv_shell::prefs::Prefs& store) { return store.values(); }

TEST(FirstStartProfile, MesaGivesTheClassicLookNoAnisotropyAndAScaleForThirtyFrames) {
  auto g = bv_render::testing::headless_gpu();
  ASSERT_TRUE(g) << g.error();
  const auto& adapter = g->device->info();
  // The profile is meant for a software rasteriser, so a headless device on real hardware stops
  // the test here, before the expectations below could mislead.
  ASSERT_EQ(adapter.type, bv_render::gpu::DeviceType::cpu) << adapter.name;
  bv_shell::prefs::Prefs store;
  // The store and the defaults are both empty, so no key counts as the player's and the profile is
  // free to choose them.
  EXPECT_TRUE(first_start_profile(store, bv_shell::prefs::Prefs{}, adapter, 1280, 720));
  const auto s = render_settings(typed(store));
  // One sample is how the renderer sees an anisotropy preference of 0.
  EXPECT_EQ(s.anisotropy, 1);
  EXPECT_EQ(s.render_scale, 0.75f);
  const auto& e = s.extras;
  EXPECT_FALSE(e.glass_jar || e.hdr || e.normal_maps);
  EXPECT_EQ(e.ssao, 0);
  EXPECT_EQ(e.shadows, 0);
  EXPECT_FALSE(display_prefs(typed(store)).dynamic_lights);
}

TEST(FirstStartProfile, APlayersSettingIsKeptAndAGpuIsNotProfiled) {
  // Written by hand, so this test needs no graphics device.
  bv_render::gpu::AdapterInfo software{"llvmpipe (LLVM 15.0.6, 256 bits)", "egl", bv_render::gpu::DeviceType::cpu};
  bv_shell::prefs::Prefs store;
  // These keys are in the store but not in the empty defaults passed below, which makes them the
  // player's own. The profile would otherwise turn HDR off and lower the scale to 0.75 at this
  // size.
  store.set("graphics.hdr", "1");
  store.set("video.anisotropy", "0.5");
  store.set("video.render_scale", "1");
  EXPECT_TRUE(first_start_profile(store, bv_shell::prefs::Prefs{}, software, 1280, 720));
  EXPECT_EQ(store.get("graphics.hdr"), "1");
  EXPECT_EQ(store.get("video.anisotropy"), "0.5");
  EXPECT_EQ(store.get("video.render_scale"), "1");
  // The key the player left alone is filled in, so keeping some settings does not switch off the
  // rest of the profile.
  EXPECT_EQ(store.get("graphics.glass_jar"), "0");

  for (const auto type : {bv_render::gpu::DeviceType::discrete, bv_render::gpu::DeviceType::integrated,
                          bv_render::gpu::DeviceType::other}) {
    bv_shell::prefs::Prefs gpu_store;
    EXPECT_FALSE(first_start_profile(gpu_store, bv_shell::prefs::Prefs{}, {"a GPU", "egl", type}, 1280, 720));
    // Nothing may be written for a GPU, not even values equal to the defaults.
    EXPECT_TRUE(gpu_store.vars().empty());
  }
}

// Frames over the budget lower the scale in proportion to the pixels to save, a step at least,
// never below 0.25; frames within it end the measure. Nothing is judged during the warm-up.
TEST(FirstStartProfile, TheGovernorLowersTheScaleUntilTheFramesFit) {
  // Frames of `ms` at `scale` until the governor answers or is done (at most `frames`).
  const auto feed = [](ScaleGovernor& g, float ms, float scale, std::size_t frames = 100000) {
    std::optional<float> out;
    for (std::size_t i = 0; i < frames && !out && !g.done(); ++i) out = g.frame(ms, scale);
    return out;
  };
  const auto warm = [&](ScaleGovernor& g, float ms, float scale) {
    // The division is cut to a whole number of frames, so the time fed does not exceed the
    // warm-up.
    const auto n = static_cast<std::size_t>(ScaleGovernor::kWarmupMs / ms);
    EXPECT_FALSE(feed(g, ms, scale, n)) << "judged during the warm-up";
  };

  ScaleGovernor slow;
  warm(slow, 66.0f, 1.0f);
  // The cost goes with the pixels, the square of the scale, hence the root. The result is taken
  // down to a step of 0.05, so 0.707 becomes 0.70.
  EXPECT_EQ(feed(slow, 66.0f, 1.0f), 0.70f);  // sqrt(33 / 66) = 0.707
  EXPECT_FLOAT_EQ(slow.median_ms(), 66.0f);
  // 0.70 * sqrt(33 / 34) is about 0.69, and the next step below it is 0.65.
  EXPECT_EQ(feed(slow, 34.0f, 0.70f), 0.65f) << "a window just over the budget takes a step";
  // Here the feed ends because the governor is done, not because it ran out of frames; the next
  // line tells the two apart.
  EXPECT_FALSE(feed(slow, 20.0f, 0.65f));
  EXPECT_TRUE(slow.done());
  EXPECT_FALSE(slow.frame(200.0f, 0.65f)) << "nothing after the frames fitted";

  ScaleGovernor floor;
  warm(floor, 500.0f, 0.3f);
  // In proportion the scale would be 0.3 * sqrt(33 / 500), about 0.08, so the floor of 0.25
  // decides.
  EXPECT_EQ(feed(floor, 500.0f, 0.3f), 0.25f);
  // The frames are still far over the budget, but there is no lower scale to try, so the measure
  // has to end without an answer.
  EXPECT_FALSE(feed(floor, 500.0f, 0.25f));
  EXPECT_TRUE(floor.done()) << "the scale is at its floor";

  // The median, not the mean: a few long frames (a shader compile) do not lower the scale.
  ScaleGovernor hitch;
  warm(hitch, 20.0f, 0.75f);
  std::optional<float> out;
  // One frame in ten takes 400 ms, which makes the mean 58 ms, well over the budget of 33, while
  // the median stays at 20. The limit of 1000 keeps a governor that does not finish from hanging
  // the test.
  for (std::size_t i = 0; i < 1000 && !hitch.done(); ++i) out = hitch.frame(i % 10 == 0 ? 400.0f : 20.0f, 0.75f);
  EXPECT_FALSE(out);
  EXPECT_TRUE(hitch.done());
  // A frame time that is no number does not cut the warm-up short.
  ScaleGovernor odd;
  // NaN compares false with everything, so adding it to the elapsed time would make a check for
  // "still warming up" fail. The full warm-up is fed afterwards to show that it still holds.
  EXPECT_FALSE(odd.frame(std::nanf(""), 1.0f));
  warm(odd, 66.0f, 1.0f);
}

TEST(FirstStartProfile, RenderScaleKeepsThePixelBudget) {
  struct Case {
    std::uint32_t width, height;
    float scale;
  };
  // 1280 x 720 at 0.75, 1920 x 1080 at 0.5 and 3840 x 2160 at 0.25 all come to 960 x 540 pixels.
  // 640 x 480 is below that and stays whole; 7680 x 4320 would need less than 0.25 and stops at
  // the floor. An empty window gives 1, where a plain division by its pixels would fail.
  for (const Case c : {Case{640, 480, 1.0f}, Case{1280, 720, 0.75f}, Case{1920, 1080, 0.5f}, Case{3840, 2160, 0.25f},
                       Case{7680, 4320, 0.25f}, Case{0, 0, 1.0f}}) {
    EXPECT_EQ(software_render_scale(c.width, c.height), c.scale) << c.width << " x " << c.height;
  }
}

// Only a boot that found no settings file is a first start; the file the shutdown writes makes
// the next boot a later one.
TEST(FirstStartProfile, OnlyABootWithoutASettingsFileIsAFirstStart) {
  bv_base::testing::TempDir tmp("first_start");
  {
    // The inner block destroys the first engine before a second one opens the same user folder.
    auto engine = testing::own_engine(tmp / "user");
    ASSERT_TRUE(engine);
    ASSERT_TRUE(engine->boot());
    EXPECT_TRUE(shell::of(engine->host.shell).first_start);
    shell::of(engine->host.shell).prefs.set("graphics.hdr", "1");
    engine->shutdown();
  }
  auto engine = testing::own_engine(tmp / "user");
  ASSERT_TRUE(engine);
  ASSERT_TRUE(engine->boot());
  EXPECT_FALSE(shell::of(engine->host.shell).first_start);
  EXPECT_EQ(shell::of(engine->host.shell).prefs.get("graphics.hdr"), "1");
}

// The boot gives every graphics key its default before the window exists; the profile still
// chooses them on a first start, keeps what the command line set, and is what the settings file
// saves.
TEST(FirstStartProfile, ReplacesTheBootDefaultsAndIsSaved) {
  const bv_render::gpu::AdapterInfo software{"llvmpipe (LLVM 15.0.6, 256 bits)", "egl",
                                             bv_render::gpu::DeviceType::cpu};
  bv_base::testing::TempDir tmp("first_start_profile");
  {
    auto engine = testing::own_engine(tmp / "user");
    ASSERT_TRUE(engine);
    ASSERT_TRUE(engine->boot());
    auto& shell = shell::of(engine->host.shell);
    ASSERT_TRUE(shell.first_start);
    // Checked first because the test proves little unless the boot has set a value that the
    // profile must replace.
    ASSERT_EQ(shell.prefs.get("graphics.hdr"), "1") << "the boot's default look";
    shell.prefs.set("graphics.normal_maps", "0");  // as the command line would
    shell.prefs.set("graphics.ssao", "2");
    // The start defaults let the profile tell a value the boot gave from one set since. HDR still
    // has its default and is turned off; SSAO was set afterwards and stays at 2.
    EXPECT_TRUE(first_start_profile(shell.prefs, shell.start_defaults, software, 1280, 720));
    const auto s = render_settings(typed(shell.prefs));
    EXPECT_FALSE(s.extras.glass_jar || s.extras.hdr || s.extras.normal_maps);
    EXPECT_EQ(s.extras.ssao, 2) << "a key the command line set is the player's";
    EXPECT_EQ(s.extras.shadows, 0);
    EXPECT_EQ(s.anisotropy, 1);
    EXPECT_EQ(s.render_scale, 0.75f);
    EXPECT_FALSE(display_prefs(typed(shell.prefs)).dynamic_lights);
    // The shutdown writes the settings file that the second boot below reads.
    engine->shutdown();
  }
  auto engine = testing::own_engine(tmp / "user");
  ASSERT_TRUE(engine);
  ASSERT_TRUE(engine->boot());
  const auto& prefs = shell::of(engine->host.shell).prefs;
  for (const char* key : {"graphics.glass_jar", "graphics.hdr", "graphics.normal_maps", "graphics.dynamic_lights",
                          "graphics.shadows", "video.anisotropy"}) {
    // Compared as numbers, so the test does not depend on how the file spells a zero.
    EXPECT_EQ(bv_base::legacy::atof(prefs.get(key)), 0.0) << key << " as saved: " << prefs.get(key);
  }
  // The player's value and the profile's scale below come back from the same file, so both kinds
  // of choice are saved.
  EXPECT_EQ(bv_base::legacy::atof(prefs.get("graphics.ssao")), 2.0);
  EXPECT_EQ(bv_base::legacy::atof(prefs.get("video.render_scale")), 0.75);
}

}  // namespace
}  // namespace bv_engine::frame
