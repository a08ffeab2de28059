/*
 * Loads a mission and renders views of it to PNG files without a window. load turns the mission's
 * objects into a static scene and a list of pads, posed freezes the pads' animation at one time,
 * and Pictures draws camera views from the result. The GPU device, renderer and targets belong to
 * a Studio that several Pictures can share. Its shown_ holds the id of the Pictures whose scene
 * the renderer has, and show swaps the scene when a different one draws.
 */
#include "bv_engine/view/mission_picture.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include <bv_assets/data/defs.hpp>
#include <bv_assets/data/defs/defset.hpp>
#include <bv_assets/data/mission.hpp>
#include <bv_assets/image/codec.hpp>
#include <bv_assets/layout.hpp>
#include <bv_assets/resolve.hpp>
#include <bv_base/angle.hpp>
#include <bv_base/result.hpp>
#include <bv_base/text.hpp>
#include <bv_base/user_file.hpp>
#include <bv_render/pose.hpp>
#include <bv_render/render/upload.hpp>

#include "bv_engine/files/fs.hpp"
#include "bv_engine/game/transform.hpp"
#include "bv_engine/server/defs.hpp"

namespace bv_engine::mission_picture {

namespace {

namespace fs = std::filesystem;
namespace data = bv_assets::data;
using bv_base::text::iequals;
using bv_render::render::dynamic::DynamicInstance;
using bv_render::render::view::Mat4;

// load uses this test on both sides of the split: pads are filtered out of the static scene and
// become Triggers. Two differing tests would draw an object twice or not at all.
bool is_pad(const bv_assets::mission::SceneObject& o) {
  return iequals(o.class_name, "boost") || iequals(o.class_name, "powerup");
}

// Writes the matrix column by column with the translation in the last four elements, the layout
// that DynLights expects of a model matrix.
Mat4 matrix_of(const game::transform::Affine& a) {
  const auto& c = a.matrix.cols;
  const auto& t = a.translation;
  return {c[0].x, c[0].y, c[0].z, 0, c[1].x, c[1].y, c[1].z, 0, c[2].x, c[2].y, c[2].z, 0, t.x, t.y, t.z, 1};
}

// The pad of one mission object, or none (with the warning for a missing definition).
std::optional<Trigger> pad_of(const fs::path& asset_root, const fs::path& mission_dir,
                              const data::defs::DefSet& defs, const bv_assets::mission::SceneObject& o) {
  const auto def_name = o.get("def");
  const auto def = def_name ? defs.get(*def_name) : nullptr;
  if (!def) {
    std::fputs(fmt::format("warning: {} {}: no def\n", o.class_name, o.name).c_str(), stderr);
    return std::nullopt;
  }
  const std::string_view shape = def->get("shape").value_or("");
  // A definition without a shape, or with a shape path that does not resolve, is skipped without a
  // message, unlike a missing definition.
  if (shape.empty()) return std::nullopt;
  const auto path = bv_assets::resolve_contained(asset_root, mission_dir, shape);
  if (!path) return std::nullopt;
  Trigger t;
  t.shape = *path;
  t.transform = matrix_of(game::transform::object_transform(o));
  if (iequals(o.class_name, "powerup")) {
    t.sequence = "ambient";
    // The number selects the branch in DynLights::update: 1 for ammo power-ups, 2 for other
    // power-ups and 3 for boost pads.
    t.light_kind = iequals(def->get("kind").value_or(""), "ammo") ? 1 : 2;
  } else {
    // A boost pad plays the sequence named by its first state, or ambient when that is absent or
    // empty.
    const std::string_view state = def->get("state_name1").value_or("");
    t.sequence = state.empty() ? "ambient" : std::string(state);
    t.light_kind = 3;
  }
  return t;
}

}  // namespace

// A name ending in .ron is taken as a path within the assets; others are turned into one by the
// layout. Both kinds must then normalise and resolve under asset_root, and a failure at either
// step gives the same error.
tl::expected<fs::path, std::string> mission_file(const fs::path& asset_root, std::string_view mission) {
  const auto game_path =
      mission.ends_with(".ron") ? std::optional<std::string>(mission) : bv_assets::layout::mission(mission);
  const auto normal = game_path ? ::bv_engine::fs::normalize(*game_path) : std::nullopt;
  const auto contained = normal ? bv_assets::resolve_contained(asset_root, asset_root, *normal) : std::nullopt;
  if (!contained) return tl::unexpected(fmt::format("bad mission path \"{}\"", mission));
  return *contained;
}

tl::expected<Loaded, std::string> load(const fs::path& asset_root, std::string_view mission) {
  const fs::path file = BV_TRY(mission_file(asset_root, mission));
  const auto parsed = data::mission::load(file);
  if (!parsed) return tl::unexpected(parsed.error());
  const fs::path mission_dir = file.has_parent_path() ? file.parent_path() : asset_root;

  data::defs::DefSet defs;
  // The server's sets are declared first and the mission's own definitions after them. One set
  // that fails to load ends the whole load.
  for (const auto set : server::defs::kServerSets) {
    const auto list = data::defs::load_file(asset_root, set);
    if (!list) return tl::unexpected(list.error());
    for (const auto& def : *list) defs.declare_def(def);
  }
  for (const auto& def : parsed->defs) defs.declare_def(def);

  std::vector<bv_assets::mission::SceneObject> def_objects;
  for (const auto& node : defs.objects()) def_objects.push_back(node);
  std::vector<bv_assets::mission::SceneObject> flat;
  for (const auto& top : parsed->scene_objects(data::mission::applies_at_run_time)) {
    for (const auto* node : top.walk()) {
      auto copy = *node;
      // The walk visits children as entries of their own, so a copy that kept its children would
      // bring them in twice.
      copy.children.clear();
      flat.push_back(std::move(copy));
    }
  }
  // Pointers are taken only once flat is complete; a later push_back could move its elements and
  // leave them dangling.
  std::vector<const bv_assets::mission::SceneObject*> pointers;
  for (const auto& o : flat) pointers.push_back(&o);
  auto scene = bv_render::scene::Scene::from_objects_filtered(asset_root, mission_dir, pointers, def_objects,
                                                              [](const auto& o) { return !is_pad(o); });
  if (!scene) return tl::unexpected(scene.error());

  Loaded out{std::move(*scene), {}, bv_render::fx::FxLibrary::from_defs(asset_root, def_objects)};
  for (const auto& o : flat) {
    if (!is_pad(o)) continue;
    if (auto t = pad_of(asset_root, mission_dir, defs, o)) out.triggers.push_back(std::move(*t));
  }
  return out;
}

// Fills both lists in step, one entry each per trigger, because DynLights pairs them by index. A
// trigger whose shape does not load still takes its place, with an empty pose, so the indexes stay
// aligned.
std::pair<std::vector<DynamicInstance>, std::vector<gfx::TriggerAnim>> posed(std::span<const Trigger> triggers,
                                                                             float time) {
  std::pair<std::vector<DynamicInstance>, std::vector<gfx::TriggerAnim>> out;
  for (const auto& t : triggers) {
    DynamicInstance inst;
    inst.model = t.transform;
    inst.shape = t.shape;
    gfx::TriggerAnim anim;
    anim.light_kind = t.light_kind;
    if (const auto shape = bv_render::pose::shape(t.shape)) {
      inst.nodes = bv_render::pose::sequence_pose_of(*shape, t.sequence, time);
      for (const auto& level : bv_render::pose::sequence_visibility_level_of(*shape, t.sequence, time)) {
        (level.level >= 0.5f ? inst.shown : inst.hidden).push_back(level.object);
      }
      anim.ifl = bv_render::pose::sequence_ifl_of(*shape, t.sequence, time);
    }
    out.first.push_back(std::move(inst));
    out.second.push_back(std::move(anim));
  }
  return out;
}

// Averages factor x factor blocks in linear light rather than over stored values: a block half
// black and half white gives about 186, not 128. Columns and rows left over at the right and
// bottom are dropped, so a width of 101 at factor 2 gives 50. A zero factor or a buffer too short
// for the size gives an empty result.
std::vector<std::uint8_t> downscale(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                    std::uint32_t factor) {
  if (factor == 0) return {};
  const std::uint32_t w = width / factor, h = height / factor;
  std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
  if (rgba.size() < std::size_t{width} * height * 4) return {};
  // The mip tables' gamma pair: decode is (v / 255)^2.2, and its thresholds give
  // round(255 x m^(1/2.2)) clamped to 0..255 without a power function per channel.
  const auto& gamma = bv_render::render::upload::mip_tables().gamma;
  const auto& linear = gamma.decode;
  const float count = static_cast<float>(factor) * static_cast<float>(factor);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      for (std::uint32_t c = 0; c < 3; ++c) {
        float sum = 0.0f;
        for (std::uint32_t dy = 0; dy < factor; ++dy) {
          for (std::uint32_t dx = 0; dx < factor; ++dx) {
            // At factor 2, output pixel (3, 1) reads source columns 6 and 7 of rows 2 and 3.
            sum += linear[rgba[(std::size_t{y * factor + dy} * width + x * factor + dx) * 4 + c]];
          }
        }
        out[(std::size_t{y} * w + x) * 4 + c] = gamma.thresholds.encode(std::max(sum / count, 0.0f));
      }
      // The source's alpha is ignored and the result is opaque.
      out[(std::size_t{y} * w + x) * 4 + 3] = 255;
    }
  }
  return out;
}

// Opens only the device. The renderer is built at the first show, because it needs a scene to
// start with.
tl::expected<std::unique_ptr<Studio>, std::string> Studio::open() {
  std::unique_ptr<Studio> studio(new Studio());
  bv_render::gpu::Instance instance(bv_render::gpu::InstanceSettings::from_environment());
  auto opened = bv_render::gpu::gpu(nullptr, instance);
  if (!opened) return tl::unexpected(fmt::format("{}{}", kNoGpu, opened.error()));
  studio->gpu_ = std::move(*opened);
  return studio;
}

// Targets are made on first use and kept by size, so further pictures of that size reuse them. The
// returned pointer survives later insertions because a std::map does not move its elements. The
// key leaves out the format, so one map must hold one format, and render therefore passes two
// different maps.
tl::expected<const bv_render::gpu::Texture*, std::string> Studio::target(
    std::map<std::pair<std::uint32_t, std::uint32_t>, bv_render::gpu::Texture>& by_size, std::uint32_t w,
    std::uint32_t h, bv_render::gpu::TextureFormat format) {
  auto found = by_size.find({w, h});
  if (found == by_size.end()) {
    auto made = BV_TRY(bv_render::gpu::render_target(*gpu_.device, "mission picture", w, h, format));
    found = by_size.emplace(std::pair{w, h}, std::move(made)).first;
  }
  return &found->second;
}

void Studio::release() const {
  if (gpu_.device) gpu_.device->release_current();
}

tl::expected<Pictures, std::string> Pictures::create(const fs::path& asset_root, std::string_view mission, bool pose,
                                                     float time, std::uint32_t supersample) {
  // The mission is loaded before the GPU is opened, so a bad mission fails without needing a
  // device.
  Loaded loaded = BV_TRY(load(asset_root, mission));
  auto studio = BV_TRY(Studio::open());
  // Moving the unique_ptr leaves the Studio where it is, so this reference stays valid when
  // ownership passes on in the same call.
  Studio& in = *studio;
  return made(in, std::move(studio), asset_root, std::move(loaded), mission, pose, time, supersample);
}

tl::expected<Pictures, std::string> Pictures::create(Studio& studio, const fs::path& asset_root,
                                                     std::string_view mission, bool pose, float time,
                                                     std::uint32_t supersample) {
  Loaded loaded = BV_TRY(load(asset_root, mission));
  // The caller keeps the studio, which must outlive the returned Pictures because they hold a
  // plain pointer to it.
  return made(studio, nullptr, asset_root, std::move(loaded), mission, pose, time, supersample);
}

tl::expected<Pictures, std::string> Pictures::made(Studio& studio, std::unique_ptr<Studio> own,
                                                   const fs::path& asset_root, Loaded loaded, std::string_view mission,
                                                   bool pose, float time, std::uint32_t supersample) {
  Pictures p;
  p.asset_root_ = asset_root;
  p.own_studio_ = std::move(own);
  p.studio_ = &studio;
  // The fresh id lets show tell these Pictures from others in the same studio; show uses 0 to mean
  // that no scene is in place.
  p.id_ = ++studio.made_;
  p.loaded_ = std::make_unique<Loaded>(std::move(loaded));
  // This has to come before the preload below, which uses the renderer that show may have to
  // create.
  BV_TRY(p.show());
  // Without pose the lists stay empty, so the pads are missing from the pictures and the message
  // below counts 0.
  if (pose) std::tie(p.view_.triggers, p.view_.trigger_anims) = posed(p.loaded_->triggers, time);
  std::vector<fs::path> shapes;
  for (const auto& i : p.view_.triggers) shapes.push_back(i.shape);
  studio.renderer_->preload(*studio.gpu_.device, shapes, {}, nullptr);
  std::fputs(fmt::format("{}: {} power-ups/pads\n", mission, p.view_.triggers.size()).c_str(), stderr);
  p.time_ = time;
  // The factor is held between 1 and kMaxSupersample, since render multiplies both sides of the
  // picture by it.
  p.supersample_ = supersample == 0 ? 1 : std::min(supersample, kMaxSupersample);
  return p;
}

// Puts this mission's scene into the shared renderer, or returns at once when it is already there.
tl::expected<void, std::string> Pictures::show() {
  Studio& studio = *studio_;
  if (studio.renderer_ && studio.shown_ == id_) return {};
  bv_render::gpu::Device& device = *studio.gpu_.device;
  // Cleared before the change, so that after a failure no id claims the scene and the next show
  // tries again.
  studio.shown_ = 0;
  if (studio.renderer_) {
    if (auto placed = studio.renderer_->set_scene(device, loaded_->scene); !placed) {
      // A renderer whose scene change failed is discarded, so the next show builds a new one from
      // its own scene.
      studio.renderer_.reset();
      return tl::unexpected(placed.error());
    }
  } else {
    bv_render::render::RenderSettings s;  // fixed: the defaults of detail, no reductions
    s.render_scale = 1.0f;
    s.extras = {0.7f, 0.2f, 0.5f, 1, 1, true, true, true};
    s.anisotropy = 16;
    studio.renderer_ = std::make_unique<bv_render::render::Renderer>(BV_TRY(bv_render::render::Renderer::new_with_settings(
        device, bv_render::gpu::TextureFormat::rgba8_unorm_srgb, loaded_->scene, s)));
  }
  studio.shown_ = id_;
  return {};
}

tl::expected<void, std::string> Pictures::render(const fs::path& out, const Camera& camera, std::uint32_t width,
                                                 std::uint32_t height) {
  // The limit applies to the finished picture; the frame drawn below is supersample_ times larger
  // on each side.
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
    return tl::unexpected(fmt::format("picture {} x {} is larger than the limit of {} x {}", width, height, kMaxSide,
                                      kMaxSide));
  }
  namespace gpu = bv_render::gpu;
  // Other Pictures may have used the studio since the last call, so the scene is checked for each
  // picture.
  BV_TRY(show());
  Studio& studio = *studio_;
  gpu::Device& device = *studio.gpu_.device;
  bv_render::render::Renderer& renderer = *studio.renderer_;
  const std::uint32_t w = width * supersample_, h = height * supersample_;
  const gpu::Texture& frame = *BV_TRY(studio.target(studio.targets_, w, h, gpu::TextureFormat::rgba8_unorm_srgb));

  dynlights::DynLights lights;
  lights.set_scene(loaded_->scene, asset_root_);
  dynlights::FrameInput input;
  input.triggers = view_.triggers;
  input.anims = view_.trigger_anims;
  input.library = &loaded_->effects;
  // New lights and a dt of 0 keep the clock from moving between pictures, so repeating a view
  // gives the same flicker. The pads follow the time given to posed instead.
  renderer.set_point_lights(lights.update(input, camera.eye, 0.0f, 1.0f));

  using bv_base::angle::kDegToRad;
  view_.sprites = lights.wisp_sprites();
  view_.camera = {camera.eye, camera.yaw_deg * kDegToRad, camera.pitch_deg * kDegToRad};
  // The game view's field of view is horizontal; the picture's camera gives the vertical one.
  view_.fov = bv_render::render::view::horizontal_fov(camera.fov_deg, gfx::view_aspect(w, h));
  BV_TRY(gfx::render_game_view(renderer, loaded_->scene, {device, frame, w, h}, view_, nullptr, time_));
  // A supersampled frame is shrunk on the GPU, with the pixels `downscale` gives, so only the
  // picture's bytes are read back.
  const gpu::Texture* read = &frame;
  if (supersample_ > 1) {
    // The shrinker is built for one factor, and Pictures sharing the studio may use different
    // ones.
    if (!studio.shrink_ || studio.shrink_->factor() != supersample_) {
      studio.shrink_ = BV_TRY(bv_render::render::shrink::GammaShrink::create(device, supersample_));
    }
    // The target is plain unorm because the shrink already writes gamma-encoded values; an sRGB
    // target would encode them again.
    read = BV_TRY(studio.target(studio.shrunk_targets_, width, height, gpu::TextureFormat::rgba8_unorm));
    BV_TRY(studio.shrink_->draw(device, frame, *read));
  }
  auto pixels = gpu::read_rgba(device, *read, width, height);
  if (!pixels || pixels->size() < std::size_t{width} * height * 4) return tl::unexpected(std::string("bad frame"));

  bv_assets::image::Image picture;
  picture.width = width;
  picture.height = height;
  picture.channels = 3;
  picture.pixels.resize(std::size_t{width} * height * 3);
  // Copies red, green and blue and skips alpha: i moves four bytes for each three that o moves.
  for (std::size_t i = 0, o = 0; i + 3 < pixels->size() && o + 2 < picture.pixels.size(); i += 4, o += 3) {
    picture.pixels[o] = (*pixels)[i];
    picture.pixels[o + 1] = (*pixels)[i + 1];
    picture.pixels[o + 2] = (*pixels)[i + 2];
  }
  const auto png = bv_assets::image::encode_png(picture);
  if (!png) return tl::unexpected(fmt::format("{}: {}", out.string(), png.error()));
  std::error_code ec;
  // An error here is not reported by itself; if the folder is missing, the write below fails and
  // its message names the file.
  if (out.has_parent_path()) fs::create_directories(out.parent_path(), ec);
  const std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());
  if (auto written = bv_base::user_file::write_atomic(out, bytes, 0644); !written) {
    return tl::unexpected(fmt::format("{}: {}", out.string(), written.error()));
  }
  return {};
}

tl::expected<void, std::string> render_for_import(Studio& studio, const fs::path& tree,
                                                  const bv_import::import::PictureJob& job) {
  // The output must resolve inside the tree, and this is checked first, so a bad path is refused
  // before a mission is loaded or drawn.
  const auto normal = ::bv_engine::fs::normalize(job.output);
  const auto out = normal ? bv_assets::resolve_contained(tree, tree, *normal) : std::nullopt;
  if (!out) return tl::unexpected(fmt::format("bad picture path \"{}\"", job.output));
  // Pads are posed at 1 second, and the frame is drawn at twice the size on each side before
  // shrinking.
  auto pictures = BV_TRY(Pictures::create(studio, tree, job.mission, true, 1.0f, 2));
  const auto& c = job.camera;
  return pictures.render(*out, {{c[0], c[1], c[2]}, c[3], c[4], c[5]}, kImportWidth, kImportHeight);
}

}  // namespace bv_engine::mission_picture
