// The release check: once per start of the windowed game, a background thread asks the project's
// code-hosting service for its latest release (through "curl", over HTTPS, started with an
// argument vector) and publishes the tag when it names a newer version than the running one.
// It never blocks and never reports errors. BV_NO_UPDATE_CHECK (any value) turns it off, and a
// development run (the program in its build folder or its source checkout) makes no check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bv_engine::update {

inline constexpr std::string_view kRunningVersion = "0.4.3";
// The project's page; its releases page is this followed by "/releases".
inline constexpr std::string_view kSitePrefix = "https://github.com/";
inline constexpr std::string_view kProjectAddress = "https://github.com/openbv/openbv";
inline constexpr std::string_view kReleasesPage = "https://github.com/openbv/openbv/releases";

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const Version&) const = default;
};

// Whether a check is made: not when BV_NO_UPDATE_CHECK is set, nor on a development run.
bool wanted(bool development_run);

// Starts the check on a detached thread when it is wanted for this run; whether it started.
bool start();

// The check itself, on the calling thread: runs curl and publishes a newer tag.
void check();

// The published tag, once a newer release was found.
std::optional<std::string> newer_tag();

// The "tag_name" of a release answer when it names a version newer than `current`.
std::optional<std::string> newer(std::string_view answer, std::string_view current);

// "1.2.3", "v0.5", "0.4.3-rc1": major and minor required, patch 0 when missing or not a number.
std::optional<Version> version(std::string_view text);

}  // namespace bv_engine::update
