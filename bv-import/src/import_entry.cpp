// Making the asset of one recipe entry, and resolving the file references inside game files to
// the assets the same run makes.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "bv_assets/file_read.hpp"
#include "bv_assets/latin1.hpp"
#include "bv_assets/normal_map.hpp"
#include "bv_assets/terrain.hpp"
#include "bv_base/text.hpp"
#include "bv_base/utf8.hpp"
#include "bv_import/child.hpp"
#include "bv_import/convert.hpp"
#include "bv_import/images.hpp"
#include "bv_import/import.hpp"
#include "bv_import/locate.hpp"
#include "bv_import/sound.hpp"
#include "import_shared.hpp"
#include "display.hpp"

namespace bv_import::import {

namespace fs = std::filesystem;

namespace {


std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The text before the last "/", or empty.
std::string_view folder_of(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view file_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool has_alpha(const images::Image& picture) { return picture.channels == 2 || picture.channels == 4; }

std::optional<float> read_float(std::string_view text) {
  text = bv_base::text::trim(text);
  float value = 0.0f;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The value of the first "max_volume: X dB" line.
std::optional<float> measured_peak(std::string_view err) {
  constexpr std::string_view kMarker = "max_volume: ";
  const auto at = err.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = err.substr(at + kMarker.size());
  rest = rest.substr(0, rest.find('\n'));
  rest = bv_base::text::trim(rest);
  if (rest.ends_with(" dB")) rest.remove_suffix(3);
  return read_float(rest);
}

// The word after "I:" on the last line that begins with it.
std::optional<float> measured_loudness(std::string_view err) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start <= err.size();) {
    const auto end = err.find('\n', start);
    lines.push_back(err.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const std::string_view line = bv_base::text::trim(*it);
    if (!line.starts_with("I:")) continue;
    std::string_view rest = bv_base::text::trim(line.substr(2));
    return read_float(rest.substr(0, rest.find_first_of(" \t")));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> Importer::reference(std::string_view name, std::string_view folder) const {
  std::string text(name);
  std::replace(text.begin(), text.end(), '\\', '/');
  if (text.size() < 2) return std::nullopt;
  std::string key;
  if (text.starts_with("~/")) {
    key = "game/" + text.substr(2);
  } else if (text.starts_with("./")) {
    key = fmt::format("{}/{}", folder, text.substr(2));
  } else {
    const std::string lower = bv_base::text::ascii_lower(text);
    if (!lower.starts_with("game/") && !lower.starts_with("common/")) return std::nullopt;
    key = text;
  }
  key = bv_base::text::ascii_lower(key);
  const auto& sources = shared_->sources;
  if (const auto hit = sources.find(key); hit != sources.end()) return hit->second;
  static constexpr std::string_view kPictures[] = {"png", "jpg", "bmp", "gif"};
  static constexpr std::string_view kSounds[] = {"ogg", "wav"};
  std::span<const std::string_view> others = kPictures;
  std::string_view stem = key;
  if (const auto dot = key.rfind('.'); dot != std::string::npos) {
    const std::string_view ext = std::string_view(key).substr(dot + 1);
    if (std::find(std::begin(kPictures), std::end(kPictures), ext) != std::end(kPictures)) {
      stem = std::string_view(key).substr(0, dot);
    } else if (std::find(std::begin(kSounds), std::end(kSounds), ext) != std::end(kSounds)) {
      stem = std::string_view(key).substr(0, dot);
      others = kSounds;
    }
  }
  for (const std::string_view other : others) {
    if (const auto hit = sources.find(fmt::format("{}.{}", stem, other)); hit != sources.end()) return hit->second;
  }
  return std::nullopt;
}

tl::expected<void, std::string> Importer::one(const mapping::Entry& entry) {
  return std::visit(
      [&](const auto& c) -> tl::expected<void, std::string> {
        using C = std::remove_cvref_t<decltype(c)>;
        if constexpr (std::is_same_v<C, mapping::Copy>) {
          auto bytes = read_game_file(c.path);
          if (!bytes) return tl::unexpected(bytes.error());
          if (auto going = not_cancelled(); !going) return going;
          return write(entry.asset, *bytes);
        } else if constexpr (std::is_same_v<C, mapping::Image>) {
          return image(entry, c);
        } else if constexpr (std::is_same_v<C, mapping::Ifl>) {
          return image_list(entry, c.path);
        } else if constexpr (std::is_same_v<C, mapping::Dml>) {
          return sky_list(entry, c);
        } else if constexpr (std::is_same_v<C, mapping::Terrain>) {
          return terrain(entry, c.path);
        } else if constexpr (std::is_same_v<C, mapping::Mission>) {
          return mission(entry, c.path);
        } else if constexpr (std::is_same_v<C, mapping::Recolour>) {
          return recolour(entry, c);
        } else if constexpr (std::is_same_v<C, mapping::Sound>) {
          return sound(entry, c);
        } else if constexpr (std::is_same_v<C, mapping::NormalMap>) {
          return normal_map(entry, c.path);
        } else {
          return picture(entry, c);
        }
      },
      entry.how.value);
}

tl::expected<void, std::string> Importer::image(const mapping::Entry& entry, const mapping::Image& how) {
  const auto found = locate::game_file(options().root, how.from);
  if (!found) return tl::unexpected(fmt::format("{}: not in the game install {}", how.from, display(options().root)));
  auto colour = images::open(*found);
  if (!colour) return tl::unexpected(colour.error());
  if (auto going = not_cancelled(); !going) return going;
  const auto out = in_tree(entry.asset);
  if (!out) return tl::unexpected(out.error());
  std::optional<images::Image> picture;
  if (how.alpha) {
    if (const auto alpha_file = locate::game_file(options().root, *how.alpha)) {
      auto alpha = images::open(*alpha_file);
      if (!alpha) return tl::unexpected(alpha.error());
      picture = images::merge_alpha(*colour, *alpha);
    } else if (!has_alpha(*colour)) {
      report_.add_not_found(*how.alpha);
      report_.warnings.push_back(fmt::format("{}: imported without transparency ({} is not in the install)",
                                             entry.asset, *how.alpha));
    }
  }
  if (!picture) {
    picture = has_alpha(*colour) ? bv_assets::image::to_rgba8(*colour) : bv_assets::image::to_rgb8(*colour);
  }
  if (auto going = not_cancelled(); !going) return going;
  if (auto saved = images::save_png(*picture, *out); !saved) return saved;
  wrote(entry.asset);
  return {};
}

tl::expected<void, std::string> Importer::image_list(const mapping::Entry& entry, const std::string& path) {
  auto bytes = read_game_file(path);
  if (!bytes) return tl::unexpected(bytes.error());
  const std::string text = bv_assets::latin1(bytes_of(*bytes));
  const std::string_view folder = folder_of(path);
  std::vector<std::string> pieces;
  for (std::size_t start = 0;;) {
    const auto end = text.find('\n', start);
    std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (piece.ends_with('\r')) piece.pop_back();
    pieces.push_back(std::move(piece));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (std::string& piece : pieces) {
    const auto first = piece.find_first_not_of(" \t\v\f\r");
    if (first == std::string::npos) continue;
    const auto last = piece.find_first_of(" \t\v\f\r", first);
    const std::string word = piece.substr(first, last == std::string::npos ? std::string::npos : last - first);
    const auto asset = reference("./" + word, folder);
    if (!asset) return tl::unexpected(fmt::format("{}: frame {} is not imported", path, word));
    piece = piece.substr(0, first) + std::string(file_name(*asset)) + piece.substr(first + word.size());
  }
  return write(entry.asset, fmt::format("{}", fmt::join(pieces, "\n")));
}

tl::expected<void, std::string> Importer::sky_list(const mapping::Entry& entry, const mapping::Dml& how) {
  auto bytes = read_game_file(how.from);
  if (!bytes) return tl::unexpected(bytes.error());
  const std::string text = bv_assets::latin1(bytes_of(*bytes));
  const std::string_view folder = folder_of(how.from);
  std::string out;
  std::uint32_t kept = 0;
  for (std::size_t start = 0; start < text.size() && kept < how.keep;) {
    const auto end = text.find('\n', start);
    std::string_view line = std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? text.size() : end + 1;
    line = bv_base::utf8::trim(line);
    if (line.empty()) continue;
    const auto asset = reference(fmt::format("./{}", line), folder);
    if (!asset) return tl::unexpected(fmt::format("{}: {} is not imported", how.from, line));
    out += file_name(*asset);
    out += '\n';
    ++kept;
  }
  return write(entry.asset, out);
}

tl::expected<void, std::string> Importer::terrain(const mapping::Entry& entry, const std::string& path) {
  auto bytes = read_game_file(path);
  if (!bytes) return tl::unexpected(bytes.error());
  auto parsed = bv_assets::terrain::Terrain::parse(bytes_of(*bytes));
  if (!parsed) return tl::unexpected(fmt::format("{}: {}", path, parsed.error().text()));
  if (auto going = not_cancelled(); !going) return going;
  for (std::string& name : parsed->names) {
    if (name.empty()) continue;
    const auto asset = reference(name, "");
    if (!asset) return tl::unexpected(fmt::format("{}: material {} is not imported", path, name));
    name = *asset;
  }
  auto encoded = parsed->to_bytes();
  if (!encoded) return tl::unexpected(fmt::format("{}: {}", path, encoded.error().text()));
  if (auto going = not_cancelled(); !going) return going;
  return write(entry.asset, std::string_view(reinterpret_cast<const char*>(encoded->data()), encoded->size()));
}

tl::expected<void, std::string> Importer::mission(const mapping::Entry& entry, const std::string& path) {
  auto bytes = read_game_file(path);
  if (!bytes) return tl::unexpected(bytes.error());
  const convert::Resolver resolve = [this](std::string_view name, std::string_view folder) {
    return reference(name, folder);
  };
  auto converted = convert::mission_file(path, bytes_of(*bytes), resolve);
  if (!converted) return tl::unexpected(converted.error());
  for (const std::string& warning : converted->warnings) report_.warnings.push_back(fmt::format("{}: {}", path, warning));
  return write(entry.asset, converted->ron);
}

tl::expected<void, std::string> Importer::recolour(const mapping::Entry& entry, const mapping::Recolour& how) {
  const auto from = in_tree(how.from);
  const auto out = in_tree(entry.asset);
  if (!from) return tl::unexpected(from.error());
  if (!out) return tl::unexpected(out.error());
  auto picture = images::open(*from);
  if (!picture) return tl::unexpected(picture.error());
  if (auto going = not_cancelled(); !going) return going;
  const auto recoloured = images::recolour(*picture, how.hue, how.min_saturation, how.value, how.thicken, how.at_width);
  if (auto going = not_cancelled(); !going) return going;
  if (auto saved = images::save_png(recoloured, *out); !saved) return saved;
  wrote(entry.asset);
  return {};
}

tl::expected<void, std::string> Importer::normal_map(const mapping::Entry& entry, const std::string& from) {
  const auto source = in_tree(from);
  const auto out = in_tree(entry.asset);
  if (!source) return tl::unexpected(source.error());
  if (!out) return tl::unexpected(out.error());
  auto picture = images::open(*source);
  if (!picture) return tl::unexpected(picture.error());
  const auto map = bv_assets::normal_map::normal_map(*picture, options().cancel.get());
  if (auto going = not_cancelled(); !going) return going;
  if (!map) return {};  // 16 pixels or less on a side: no map
  if (auto saved = images::save_png(*map, *out); !saved) return saved;
  wrote(entry.asset);
  return {};
}

tl::expected<void, std::string> Importer::picture(const mapping::Entry& entry, const mapping::Picture& how) {
  const auto out = in_tree(entry.asset);
  if (!out) return tl::unexpected(out.error());
  bool render_failed = false;
  if (options().pictures) {
    const auto rendered = options().pictures(options().data, PictureJob{entry.asset, how.mission, how.camera});
    if (auto going = not_cancelled(); !going) return going;
    if (rendered) {
      wrote(entry.asset);
      return {};
    }
    report_.warnings.push_back(fmt::format("{}: not rendered ({})", entry.asset, rendered.error()));
    render_failed = true;
  }
  if (how.game_file) {
    if (const auto found = locate::game_file(options().root, *how.game_file)) {
      auto picture = images::open(*found);
      if (!picture) return tl::unexpected(picture.error());
      if (auto going = not_cancelled(); !going) return going;
      const auto converted = has_alpha(*picture) ? bv_assets::image::to_rgba8(*picture) : bv_assets::image::to_rgb8(*picture);
      if (auto saved = images::save_png(converted, *out); !saved) return saved;
      wrote(entry.asset);
      return {};
    }
    report_.add_not_found(*how.game_file);
  }
  const std::string terrain_asset = fmt::format("{}/{}.ter", "missions", how.mission);
  const auto terrain_path = in_tree(terrain_asset);
  if (!terrain_path) return tl::unexpected(terrain_path.error());
  const auto bytes = bv_assets::read_regular_file(*terrain_path, kMaxGameFileBytes);
  if (!bytes) return tl::unexpected(fmt::format("{}: {}", terrain_asset, bytes.error()));
  const auto parsed = bv_assets::terrain::Terrain::parse(bytes_of(*bytes));
  if (!parsed) return tl::unexpected(fmt::format("{}: {}", terrain_asset, parsed.error().text()));
  const auto placeholder = images::terrain_picture(*parsed);
  if (auto going = not_cancelled(); !going) return going;
  if (auto saved = images::save_png(placeholder, *out); !saved) return saved;
  wrote(entry.asset);
  if (!render_failed && !options().pictures) {
    report_.warnings.push_back(
        fmt::format("{}: the map's picture shows its terrain from above", entry.asset));
  }
  return {};
}

// ---- sounds

tl::expected<void, std::string> Importer::sound_by_program(const mapping::Entry& entry, const mapping::Sound& how) {
  std::vector<std::string> base = {"-hide_banner", "-nostdin", "-y"};
  for (const std::string& source : how.from) {
    const auto path = in_tree(source);
    if (!path) return tl::unexpected(path.error());
    base.push_back("-i");
    base.push_back(display(*path));
  }
  const std::atomic<bool>* cancel = options().cancel.get();
  const auto run = [&](std::vector<std::string> args) -> tl::expected<child::Finished, std::string> {
    auto done = child::run(options().ffmpeg, args, cancel);
    if (!done && done.error().error == ENOENT) return tl::unexpected(fmt::format("{} is not installed", options().ffmpeg));
    if (!done) return tl::unexpected(done.error().message);
    if (!done->success) return tl::unexpected(fmt::format("{}: ffmpeg failed ({})", entry.asset, done->status));
    return std::move(*done);
  };

  std::vector<std::string> measure = base;
  for (const std::string& a : {std::string("-filter_complex"), fmt::format("{};[out]ebur128,volumedetect[o2]", how.filter),
                               std::string("-map"), std::string("[o2]"), std::string("-f"), std::string("null"),
                               std::string("-")}) {
    measure.push_back(a);
  }
  auto measured = run(std::move(measure));
  if (!measured) return tl::unexpected(measured.error());
  const bool peak = how.level.kind == mapping::Level::Kind::peak;
  const auto value = peak ? measured_peak(measured->err) : measured_loudness(measured->err);
  if (!value) {
    return tl::unexpected(peak ? fmt::format("{}: ffmpeg volumedetect gave no peak", entry.asset)
                               : fmt::format("{}: ffmpeg ebur128 gave no loudness", entry.asset));
  }
  const float gain = how.level.target - *value;

  const auto out = in_tree(entry.asset);
  if (!out) return tl::unexpected(out.error());
  std::error_code ec;
  fs::create_directories(out->parent_path(), ec);
  if (ec) return tl::unexpected(fmt::format("{}: {}", display(out->parent_path()), ec.message()));
  std::vector<std::string> render = base;
  for (const std::string& a :
       {std::string("-filter_complex"), fmt::format("{};[out]volume={:.2f}dB[o2]", how.filter, gain),
        std::string("-map"), std::string("[o2]"), std::string("-v"), std::string("error"), std::string("-ac"),
        std::string("1"), std::string("-ar"), std::string("44100"), std::string("-c:a"), std::string("libvorbis"),
        std::string("-q:a"), std::string("4"), std::string("-map_metadata"), std::string("-1"),
        std::string("-fflags"), std::string("+bitexact"), display(*out)}) {
    render.push_back(a);
  }
  auto rendered = run(std::move(render));
  if (!rendered) return tl::unexpected(rendered.error());
  wrote(entry.asset);
  return {};
}

tl::expected<void, std::string> Importer::sound(const mapping::Entry& entry, const mapping::Sound& how) {
  if (how.from.empty()) return tl::unexpected(fmt::format("{}: a sound made from nothing", entry.asset));
  auto by_program = sound_by_program(entry, how);
  if (by_program) return {};
  if (auto going = not_cancelled(); !going) return going;
  const std::string reason = std::move(by_program.error());

  // The built-in mixer.
  std::string mixer_error;
  std::vector<std::vector<std::uint8_t>> sources;
  for (const std::string& source : how.from) {
    const auto path = in_tree(source);
    if (!path) return tl::unexpected(path.error());
    auto bytes = bv_assets::read_regular_file(*path, kMaxGameFileBytes);
    if (!bytes) {
      mixer_error = fmt::format("{}: {}", source, bytes.error());
      break;
    }
    sources.emplace_back(bytes->begin(), bytes->end());
  }
  if (mixer_error.empty()) {
    auto mixed = sound::render(sources, how.filter, how.level, options().cancel.get());
    if (auto going = not_cancelled(); !going) return going;
    if (mixed) {
      if (auto written = write(entry.asset, std::string_view(reinterpret_cast<const char*>(mixed->data()), mixed->size()));
          !written) {
        return written;
      }
      report_.warnings.push_back(fmt::format("{}: made with the game's own sound mixer ({})", entry.asset, reason));
      return {};
    }
    mixer_error = std::move(mixed.error());
  }

  // A copy of the first source, when even the mixer failed.
  const std::string& first = how.from.front();
  const auto first_path = in_tree(first);
  if (!first_path) return tl::unexpected(first_path.error());
  auto bytes = bv_assets::read_regular_file(*first_path, kMaxGameFileBytes);
  if (!bytes) return tl::unexpected(fmt::format("{}: {}", first, bytes.error()));
  if (auto written = write(entry.asset, *bytes); !written) return written;
  report_.warnings.push_back(fmt::format("{}: {}; {}; copied {} instead", entry.asset, reason, mixer_error, first));
  return {};
}

}  // namespace bv_import::import
