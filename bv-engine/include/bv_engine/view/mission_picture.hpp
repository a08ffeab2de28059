// The preview picture of a mission, rendered without a window: the mission's scene with its
// power-up and boost pads posed in their idle animation and lit by the dynamic lights, drawn as
// the game draws a game view from a given camera at a multiple of the wanted size, shrunk with
// a gamma-correct box filter and written as an RGB PNG. The importer asks for one per mission.
//
// Pictures are drawn in a `Studio`: a GPU device of its own, shared with no game window, so it
// may run on the import's threads. One studio draws the pictures of one mission after another.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include <bv_assets/math.hpp>
#include <bv_import/import.hpp>
#include <bv_render/fx/library.hpp>
#include <bv_render/gpu.hpp>
#include <bv_render/render/renderer.hpp>
#include <bv_render/render/shrink.hpp>
#include <bv_render/scene.hpp>

#include "bv_engine/gfx/game_view.hpp"
#include "bv_engine/view/dynlights.hpp"

namespace bv_engine::mission_picture {

using bv_assets::math::Vec3;

// The largest picture side asked for, before supersampling: a larger request is refused, like
// a picture that does not decode, before anything is allocated.
inline constexpr std::uint32_t kMaxSide = 4096;
inline constexpr std::uint32_t kMaxSupersample = 4;

// The size the importer asks for.
inline constexpr std::uint32_t kImportWidth = 1528;
inline constexpr std::uint32_t kImportHeight = 528;

// How the error of a picture that found no GPU to draw on begins; the GPU's own reason follows.
inline constexpr std::string_view kNoGpu = "no OpenGL context to draw it: ";

// One pad found in the mission.
struct Trigger {
  bv_render::render::view::Mat4 transform{};
  std::filesystem::path shape;
  std::string sequence;
  std::uint8_t light_kind = 0;  // 1 ammo power-up pad, 2 other power-up pad, 3 boost pad
};

struct Camera {
  Vec3 eye;
  float yaw_deg = 0.0f;
  float pitch_deg = 0.0f;
  float fov_deg = 60.0f;  // vertical
};

struct Loaded {
  bv_render::scene::Scene scene;  // pads left out
  std::vector<Trigger> triggers;
  bv_render::fx::FxLibrary effects;
};

// The mission file of `mission` under `asset_root`: a game path when it ends in ".ron", else a
// mission id ("missions/<id>.ron"). Both stay inside the asset tree: "..", ":", NUL and absolute
// forms are refused ("bad mission path").
[[nodiscard]] tl::expected<std::filesystem::path, std::string> mission_file(const std::filesystem::path& asset_root,
                                                              std::string_view mission);

// The mission's scene (definitions of the nine data sets, then the mission's own), its pads and
// its effect library. Errors: the mission's or the first data file's, or the scene's.
[[nodiscard]] tl::expected<Loaded, std::string> load(const std::filesystem::path& asset_root, std::string_view mission);

// Each pad posed in its sequence at `time` seconds (objects at visibility 0.5 or more shown),
// with its image-list times and light kind.
std::pair<std::vector<bv_render::render::dynamic::DynamicInstance>, std::vector<gfx::TriggerAnim>> posed(
    std::span<const Trigger> triggers, float time);

// A width x height RGBA picture shrunk by `factor`: each output pixel is the gamma-correct mean
// (exponent 2.2) of an a x a block, alpha 255; the last partial column and row are dropped.
// The reference the GPU shrink is held to.
std::vector<std::uint8_t> downscale(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                    std::uint32_t factor);

// What pictures drawn one after another share: the GPU device, one renderer with fixed settings
// (not the player's) that takes each mission's scene in turn, so its compiled pipelines,
// post-processing targets and shape meshes carry over, the render targets by size and the
// shrink that makes the picture of a supersampled frame on the GPU. A studio is used by one
// thread at a time.
class Studio {
 public:
  // Opens a GPU device on a new GPU instance. A device that cannot be opened gives kNoGpu
  // followed by the reason.
  [[nodiscard]] static tl::expected<std::unique_ptr<Studio>, std::string> open();
  // Leaves the device current on no thread, so that another thread may use the studio next.
  void release() const;

 private:
  friend class Pictures;
  Studio() = default;
  // The target of w x h in `by_size`, made on first use.
  [[nodiscard]] tl::expected<const bv_render::gpu::Texture*, std::string> target(
      std::map<std::pair<std::uint32_t, std::uint32_t>, bv_render::gpu::Texture>& by_size, std::uint32_t w,
      std::uint32_t h, bv_render::gpu::TextureFormat format);
  bv_render::gpu::Gpu gpu_;
  std::unique_ptr<bv_render::render::Renderer> renderer_;
  // Frames (the renderer's format) and shrunk pictures (rgba8_unorm) by size.
  std::map<std::pair<std::uint32_t, std::uint32_t>, bv_render::gpu::Texture> targets_;
  std::map<std::pair<std::uint32_t, std::uint32_t>, bv_render::gpu::Texture> shrunk_targets_;
  std::optional<bv_render::render::shrink::GammaShrink> shrink_;  // of the last factor asked for
  std::uint64_t made_ = 0;   // Pictures made in the studio so far
  std::uint64_t shown_ = 0;  // the one whose scene the renderer holds (0: none)
};

class Pictures {
 public:
  // Loads the mission, opens a studio of its own and puts the mission's scene on its renderer.
  // A supersample of 0 is 1, above kMaxSupersample is kMaxSupersample. A device that cannot be
  // opened gives kNoGpu followed by the reason.
  [[nodiscard]] static tl::expected<Pictures, std::string> create(const std::filesystem::path& asset_root, std::string_view mission,
                                                    bool pose, float time, std::uint32_t supersample);
  // The same in `studio`, which must outlive the pictures. Pictures of several missions may be
  // made in one studio; each render puts its own mission's scene back when another one's is on
  // the renderer.
  [[nodiscard]] static tl::expected<Pictures, std::string> create(Studio& studio, const std::filesystem::path& asset_root,
                                                    std::string_view mission, bool pose, float time,
                                                    std::uint32_t supersample);

  // Renders the picture from `camera` into `out` (PNG, RGB). Errors: "picture W x H is larger
  // than the limit of N" for a refused size, "bad frame" when the read-back fails, "{path}:
  // {reason}" when the file cannot be written.
  [[nodiscard]] tl::expected<void, std::string> render(const std::filesystem::path& out, const Camera& camera, std::uint32_t width,
                                         std::uint32_t height);

  std::uint32_t supersample() const noexcept { return supersample_; }
  std::size_t pad_instances() const noexcept { return view_.triggers.size(); }
  std::optional<Vec3> spawn() const { return loaded_->scene.spawn; }

 private:
  Pictures() = default;
  [[nodiscard]] static tl::expected<Pictures, std::string> made(Studio& studio, std::unique_ptr<Studio> own,
                                                  const std::filesystem::path& asset_root, Loaded loaded,
                                                  std::string_view mission, bool pose, float time,
                                                  std::uint32_t supersample);
  // Puts this mission's scene on the studio's renderer unless it is there.
  [[nodiscard]] tl::expected<void, std::string> show();

  std::filesystem::path asset_root_;
  std::unique_ptr<Studio> own_studio_;
  Studio* studio_ = nullptr;
  std::uint64_t id_ = 0;
  std::unique_ptr<Loaded> loaded_;
  // The posed pads as the game view each picture draws; a render adds its camera and glows.
  gfx::GameView view_;
  float time_ = 0.0f;
  std::uint32_t supersample_ = 1;
};

// The importer's picture renderer: posed pads at 1.0 s, supersampling 2, 1528 x 528 from the
// job's camera into the job's output path under `tree`, drawn in `studio`.
[[nodiscard]] tl::expected<void, std::string> render_for_import(Studio& studio, const std::filesystem::path& tree,
                                                  const bv_import::import::PictureJob& job);

}  // namespace bv_engine::mission_picture
