// The text form of every file the program writes into the user data directory: the RON
// user-file form (record names, four spaces, bare optional values) with a one-line header
// comment after the extension line.
#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include <bv_assets/data/ron.hpp>

namespace bv_shell::save {

// The printed text with the header inserted: after the first line when that line starts with
// "#![" (the extension line), else first; "// " + header, and a final line feed.
std::string with_header(std::string_view printed, std::string_view header);

// A user-file record as text. A print that fails (only a value nested deeper than the writer
// takes) is an error: the caller keeps the file it has instead of writing an empty one.
template <class T>
[[nodiscard]] tl::expected<std::string, std::string> pretty(const T& value,
                                                            std::string_view header) {
  auto printed =
      bv_assets::data::ron::write(value, bv_assets::data::ron::WriteOptions::user_file());
  if (!printed) return tl::unexpected(std::move(printed.error()));
  return with_header(*printed, header);
}

}  // namespace bv_shell::save
