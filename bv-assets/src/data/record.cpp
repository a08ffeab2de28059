/*
 * Supplies the plain helpers behind record conversion: error texts that list the accepted names, a
 * strict reader for decimal indexes, and a test for keys that extend a prefix.
 */
#include "bv_assets/data/record.hpp"

#include <bv_base/text.hpp>

#include <charconv>

namespace bv_assets::data::detail {

namespace {

std::string quoted_list(std::span<const std::string_view> names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += '`';
    out += names[i];
    out += '`';
  }
  return out;
}

}  // namespace

std::string unknown_field_message(std::string_view key, std::string_view record,
                                  std::span<const std::string_view> keys) {
  if (keys.empty()) return fmt::format("unknown field `{}` in {}, it has no fields", key, record);
  return fmt::format("unknown field `{}` in {}, expected one of {}", key, record,
                     quoted_list(keys));
}

std::string unknown_case_message(std::string_view name, std::span<const std::string_view> names) {
  return fmt::format("unknown variant `{}`, expected one of {}", name, quoted_list(names));
}

bool canonical_index(std::string_view index, std::size_t& out) {
  // Each number has one accepted spelling: 0 and 12 pass, while an empty text, 01 and +1 fail.
  if (index.empty() || (index.size() > 1 && index.front() == '0')) return false;
  for (const char c : index) {
    if (c < '0' || c > '9') return false;
  }
  // The characters are known to be digits by now, so what can still fail is a number too large for
  // size_t, which leaves out unchanged.
  const auto [p, ec] = std::from_chars(index.data(), index.data() + index.size(), out);
  return ec == std::errc{} && p == index.data() + index.size();
}

bool has_longer_key(const Pairs& extra, std::string_view prefix) {
  for (const auto& pair : extra) {
    // A key of the prefix's own length does not count, and letter case is ignored.
    if (pair.first.size() > prefix.size() &&
        bv_base::text::istarts_with(pair.first, prefix)) {
      return true;
    }
  }
  return false;
}

}  // namespace bv_assets::data::detail

BV_DATA_INSTANTIATE_RECORD(bv_assets::data::Generic);
