/*
 * Gives access to the client's share of data/sounds.ron, the interface sounds and the music, as
 * objects held in a variant. Each loader reads the whole file, moves out its own list and drops
 * the rest; a load error is passed on unchanged.
 */
#include "bv_assets/data/defs/client.hpp"

#include <utility>

#include "bv_assets/data/load.hpp"

namespace bv_assets::data::defs {

namespace {

[[nodiscard]] tl::expected<SoundsFile, std::string> load_sounds(const std::filesystem::path& root) {
  return load<SoundsFile>(root / "data" / "sounds.ron");
}

}  // namespace

const std::string& ClientObject::name() const {
  return std::visit([](const auto& r) -> const std::string& { return r.name; }, value);
}

std::vector<Field> ClientObject::to_fields() const {
  return data::variant_to_fields(value);
}

std::string_view ClientObject::class_name() const {
  // Indexed by the variant's position, so the three names must follow the order of the typed
  // alternatives, which must come before Generic.
  static constexpr std::array<std::string_view, 3> audio_classes{"SoundDescDef", "SoundDef",
                                                                 "MusicDef"};
  if (const auto* other = std::get_if<Generic>(&value)) return other->class_name;
  return audio_classes[value.index()];
}

[[nodiscard]] tl::expected<std::vector<ClientObject>, std::string> load_interface_sounds(
    const std::filesystem::path& root) {
  auto file = load_sounds(root);
  if (!file) return tl::unexpected(std::move(file.error()));
  return std::move(file->interface);
}

[[nodiscard]] tl::expected<std::vector<ClientObject>, std::string> load_music(const std::filesystem::path& root) {
  auto file = load_sounds(root);
  if (!file) return tl::unexpected(std::move(file.error()));
  return std::move(file->music);
}

[[nodiscard]] tl::expected<std::vector<ClientObject>, std::string> load_client_file(
    const std::filesystem::path& root, std::string_view name) {
  // Only the exact name "music" selects the music; any other name gets the interface sounds, not
  // an error.
  if (name == "music") return load_music(root);
  return load_interface_sounds(root);
}

}  // namespace bv_assets::data::defs
