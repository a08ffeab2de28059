// The release check: version texts, tags in a release answer, and a check that runs a fake
// curl found on PATH.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "bv_base/testing/temp_dir.hpp"
#include "bv_engine/desktop/update.hpp"

namespace {

namespace update = bv_engine::update;
using update::Version;

// A version needs at least a major and a minor number, so "1" and "1." give nothing, and neither
// does a number too long to hold. A missing patch counts as 0, a fourth number is dropped, and the
// patch is read up to its first non-digit: "3-rc1" gives 3 and "x" gives 0.
TEST(ReleaseCheck, Versions) {
  const struct {
    const char* text;
    std::optional<Version> version;
  } cases[] = {
      {"0.5", Version{0, 5, 0}},          {"1.2.3.4", Version{1, 2, 3}},
      {"0.4.3-rc1", Version{0, 4, 3}},    {"0.4.x", Version{0, 4, 0}},
      {" VV1.0.0 ", Version{1, 0, 0}},    {"2+7", Version{2, 7, 0}},
      {"1", std::nullopt},                {"v2", std::nullopt},
      {"1.", std::nullopt},               {".1.2", std::nullopt},
      {"1..2", std::nullopt},             {"", std::nullopt},
      {"99999999999999999999.1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(update::version(c.text), c.version) << c.text;
}

TEST(ReleaseCheck, NewerTags) {
  // Tags are measured against 0.4.3 number by number, so 0.4.10 is newer although it sorts lower
  // as text, while 0.4.3-rc1 reads as 0.4.3 and is not. The tag comes back as written, spaces
  // included, even from an answer that is cut off after it.
  const struct {
    const char* answer;
    std::optional<std::string> tag;
  } cases[] = {
      {R"({"id": 1, "tag_name" : "v0.5.0", "name": "x"})", "v0.5.0"},
      {R"({"tag_name":"0.4.10"})", "0.4.10"},
      {R"({"tag_name":"0.4.3"})", std::nullopt},
      {R"({"tag_name":"0.4.3-rc1"})", std::nullopt},
      {R"({"tag_name":"1"})", std::nullopt},
      {R"({"name":"9.9.9"})", std::nullopt},
      {R"({"tag_name": 5})", std::nullopt},
      {R"({"tag_name": "1.0.0)", "1.0.0"},
      {R"({"tag_name": " 1.0.0 "})", " 1.0.0 "},
  };
  for (const auto& c : cases) EXPECT_EQ(update::newer(c.answer, "0.4.3"), c.tag) << c.answer;
}

TEST(ReleaseCheck, TurnedOffOrRunThroughCurl) {
  ::setenv("BV_NO_UPDATE_CHECK", "", 1);
  EXPECT_FALSE(update::wanted(false));
  EXPECT_FALSE(update::wanted(true));
  EXPECT_FALSE(update::start());
  ::unsetenv("BV_NO_UPDATE_CHECK");
  EXPECT_TRUE(update::wanted(false));
  EXPECT_FALSE(update::wanted(true));

  bv_base::testing::TempDir dir("update");
  const auto curl = dir / "curl";
  {
    // The block closes the script before it runs, because the system may refuse to execute a file
    // that is still open for writing.
    std::ofstream script(curl);
    script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
           << (dir / "args").string() << "'\nprintf '{\"tag_name\": \"v0.5.0\"}'\n";
  }
  ::chmod(curl.c_str(), 0755);
  // With PATH reduced to the temporary directory, the fake curl is the only one that can be found.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", dir.path().c_str(), 1);
  update::check();
  ::setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(update::newer_tag(), "v0.5.0");
  std::ifstream in(dir / "args");
  std::stringstream args;
  args << in.rdbuf();
  // The fake curl wrote one argument per line, so this pins both their number and their order.
  EXPECT_EQ(args.str(),
            "-fsSL\n--max-time\n5\n-H\nAccept: application/vnd.github+json\n"
            "https://api.github.com/repos/openbv/openbv/releases/latest\n");
}

}  // namespace
