// Texture layers and their caches, image-file lookup, the once-cell behind every cache entry and
// the parallel map. The caches are process-wide: each test trims them first and holds what it
// wants kept.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bv_assets/mods.hpp"
#include "bv_base/testing/temp_dir.hpp"
#include "bv_render/sync.hpp"
#include "bv_render/testing/files.hpp"
#include "bv_render/textures.hpp"

namespace {

namespace fs = std::filesystem;
namespace tx = bv_render::textures;
using bv_base::testing::TempDir;
using bv_render::testing::solid_image;
using bv_render::testing::write_file;
using bv_render::testing::write_png;

constexpr std::size_t kMipBytes = 349524;  // 256 x 256 + ... + 1 x 1 texels, 4 bytes each

std::array<std::uint8_t, 4> texel(const tx::LayerBuffer& layer, std::size_t x, std::size_t y) {
  const std::size_t at = (y * tx::kLayerSize + x) * 4;
  return {(*layer)[at], (*layer)[at + 1], (*layer)[at + 2], (*layer)[at + 3]};
}

// A PNG whose header claims width x height; there is no pixel data behind it.
std::string png_header_only(std::uint32_t width, std::uint32_t height) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  const auto be32 = [&](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((v >> shift) & 0xff);
  };
  be32(13);
  png += "IHDR";
  be32(width);
  be32(height);
  png += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  be32(0);                                          // CRC, not checked by the header read
  be32(0);
  png += "IEND";
  be32(0);
  return png;
}

class Textures : public ::testing::Test {
 protected:
  void SetUp() override { tx::trim(); }
  void TearDown() override { tx::trim(); }
  TempDir dir_{"textures"};
};

TEST_F(Textures, LayersAre512SquareRgbaWhateverTheFile) {
  // Left half red, right half blue, four times as wide as high.
  auto wide = solid_image(1024, 256, 3, {255, 0, 0, 0});
  for (std::uint32_t y = 0; y < 256; ++y) {
    for (std::uint32_t x = 512; x < 1024; ++x) {
      wide.at(x, y, 0) = 0;
      wide.at(x, y, 2) = 255;
    }
  }
  write_png(dir_ / "wide.png", wide);
  write_png(dir_ / "grey.png", solid_image(512, 512, 1, {77, 0, 0, 0}));
  write_png(dir_ / "clear.png", solid_image(3, 5, 4, {10, 20, 30, 40}));

  const auto stretched = tx::layer(dir_ / "wide.png");
  ASSERT_TRUE(stretched) << stretched.error();
  ASSERT_EQ((*stretched)->size(), tx::kLayerBytes);
  // Stretched, neither cropped nor padded: the first and last rows are picture, both halves kept.
  for (std::size_t y : {0u, 511u}) {
    EXPECT_EQ(texel(*stretched, 10, y), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(texel(*stretched, 500, y), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  }
  const auto grey = tx::layer(dir_ / "grey.png");
  ASSERT_TRUE(grey);
  ASSERT_EQ((*grey)->size(), tx::kLayerBytes);
  for (std::size_t i = 0; i < (*grey)->size(); i += 4) {
    ASSERT_EQ(texel(*grey, (i / 4) % 512, i / 4 / 512), (std::array<std::uint8_t, 4>{77, 77, 77, 255}));
  }
  const auto clear = tx::layer(dir_ / "clear.png");
  ASSERT_TRUE(clear);
  EXPECT_EQ(texel(*clear, 256, 256), (std::array<std::uint8_t, 4>{10, 20, 30, 40}));
}

TEST_F(Textures, FailuresAreRememberedUntilTrim) {
  ASSERT_EQ(::mkfifo((dir_ / "pipe.png").c_str(), 0600), 0);  // would block a plain open
  fs::create_directories(dir_ / "folder.png");
  write_file(dir_ / "text.png", "not a picture");
  write_file(dir_ / "huge.png", png_header_only(20000, 20000));
  write_file(dir_ / "tall.png", png_header_only(1, 16385));
  write_file(dir_ / "many.png", png_header_only(16384, 16384));
  struct Case {
    const char* file;
    const char* error_part;
  } cases[] = {
      {"missing.png", "No such file"},
      {"pipe.png", "not a regular file"},
      {"folder.png", ""},  // the operating system's words for reading a folder
      {"text.png", "unknown picture format"},
      {"huge.png", ""},  // the decoder's own size bound refuses the header first
      {"tall.png", "larger than the limit"},
      {"many.png", "larger than the limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto first = tx::layer(dir_ / c.file);
    ASSERT_FALSE(first);
    EXPECT_NE(first.error().find(c.error_part), std::string::npos) << first.error();
    EXPECT_EQ(tx::layer(dir_ / c.file), first);
  }
  EXPECT_EQ(tx::cache_bytes(), tx::CacheBytes{});  // failures hold no bytes

  // Remembered: a file that appears later is not seen until the failure is trimmed.
  write_png(dir_ / "missing.png", solid_image(4, 4, 3, {1, 2, 3, 0}));
  EXPECT_FALSE(tx::layer(dir_ / "missing.png"));
  tx::trim();
  EXPECT_TRUE(tx::layer(dir_ / "missing.png"));
}

TEST_F(Textures, OneDecodePerPathSharedByEveryCaller) {
  write_png(dir_ / "rock.png", solid_image(64, 64, 3, {9, 8, 7, 0}));
  std::vector<std::future<tx::LayerBuffer>> callers;
  std::latch go(8);
  for (int i = 0; i < 8; ++i) {
    callers.push_back(std::async(std::launch::async, [&] {
      go.arrive_and_wait();
      return tx::layer(dir_ / "rock.png").value();
    }));
  }
  std::vector<tx::LayerBuffer> got;
  for (auto& c : callers) got.push_back(c.get());
  for (const auto& g : got) EXPECT_EQ(g.get(), got.front().get());
  // One key per path as a path: a doubled separator is the same entry, another spelling is not.
  EXPECT_EQ(tx::layer(dir_.path().string() + "//rock.png")->get(), got.front().get());
  EXPECT_NE(tx::layer(dir_ / "." / "rock.png")->get(), got.front().get());

  // Cached: the file can go.
  fs::remove(dir_ / "rock.png");
  EXPECT_EQ(tx::layer(dir_ / "rock.png")->get(), got.front().get());
}

TEST_F(Textures, PrefetchDecodesEachDistinctPathIntoTheCache) {
  write_png(dir_ / "a.png", solid_image(8, 8, 3, {1, 1, 1, 0}));
  write_png(dir_ / "b.png", solid_image(8, 8, 3, {2, 2, 2, 0}));
  tx::prefetch({dir_ / "a.png", dir_ / "b.png", dir_ / "a.png", dir_ / "gone.png"});
  EXPECT_EQ(tx::cache_bytes().layers, 2 * tx::kLayerBytes);  // a once, b once, the failure nothing
  fs::remove(dir_ / "a.png");
  fs::remove(dir_ / "b.png");
  EXPECT_TRUE(tx::layer(dir_ / "a.png"));
  EXPECT_TRUE(tx::layer(dir_ / "b.png"));
}

TEST_F(Textures, MipsPerLayerAndFlag) {
  const auto layer = std::make_shared<const std::vector<std::uint8_t>>(tx::kLayerBytes, 200);
  const auto srgb = tx::mips(layer, true);
  const auto linear = tx::mips(layer, false);
  ASSERT_TRUE(srgb);
  ASSERT_TRUE(linear);
  EXPECT_EQ(srgb->size(), kMipBytes);
  EXPECT_EQ(linear->size(), kMipBytes);
  EXPECT_EQ(tx::mips(layer, true), srgb);
  EXPECT_NE(linear, srgb);
  EXPECT_EQ(tx::cache_bytes().mips, 2 * kMipBytes);
  EXPECT_FALSE(tx::mips(std::make_shared<const std::vector<std::uint8_t>>(16), true));
  EXPECT_FALSE(tx::mips(nullptr, true));
}

TEST_F(Textures, TrimKeepsLayersInUseAndFreesTheRest) {
  write_png(dir_ / "kept.png", solid_image(8, 8, 3, {5, 5, 5, 0}));
  write_png(dir_ / "dropped.png", solid_image(8, 8, 3, {6, 6, 6, 0}));
  write_png(dir_ / "mipped.png", solid_image(8, 8, 3, {7, 7, 7, 0}));
  write_png(dir_ / "rock.normal.png", solid_image(8, 8, 3, {128, 128, 255, 0}));
  const auto kept = tx::layer(dir_ / "kept.png").value();  // held, as a shape set would
  ASSERT_TRUE(tx::layer(dir_ / "dropped.png"));
  // Held only by its mip entry, which trim clears first.
  ASSERT_TRUE(tx::mips(tx::layer(dir_ / "mipped.png").value(), true));
  ASSERT_TRUE(tx::normal_layer(dir_ / "rock.png", 256));
  EXPECT_EQ(tx::cache_bytes(), (tx::CacheBytes{3 * tx::kLayerBytes, 256 * 256 * 4, kMipBytes}));

  tx::trim();
  EXPECT_EQ(tx::cache_bytes(), (tx::CacheBytes{tx::kLayerBytes, 0, 0}));
  fs::remove(dir_ / "kept.png");
  EXPECT_EQ(tx::layer(dir_ / "kept.png")->get(), kept.get());  // not decoded again
}

TEST_F(Textures, CacheBytesAfterTrimWithNothingInUseIsZero) {
  write_png(dir_ / "a.png", solid_image(8, 8, 3, {1, 1, 1, 0}));
  ASSERT_TRUE(tx::mips(tx::layer(dir_ / "a.png").value(), false));
  EXPECT_NE(tx::cache_bytes(), tx::CacheBytes{});
  tx::trim();
  EXPECT_EQ(tx::cache_bytes(), tx::CacheBytes{});
}

TEST_F(Textures, WhiteAndFlatAreBuiltOnceAndShared) {
  const auto white = tx::white();
  ASSERT_EQ(white->size(), tx::kLayerBytes);
  EXPECT_EQ(texel(white, 300, 7), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(tx::white().get(), white.get());
  const auto flat = tx::flat_normal();
  ASSERT_EQ(flat->size(), tx::kLayerBytes);
  EXPECT_EQ(texel(flat, 511, 511), (std::array<std::uint8_t, 4>{128, 128, 255, 255}));
  EXPECT_EQ(tx::flat_normal().get(), flat.get());
}

TEST(ImageFile, LooksUpTheExtensionsInOrderInsideTheFolder) {
  TempDir dir("image-file");
  const fs::path tex = dir / "tex";
  for (const char* f : {"ROCK.jpg", "Rock.bmp", "moss.png", "moss.jpg", "slab.tga.png", "sub/deep.png",
                        "Stone.GIF", "plain.bmp"}) {
    write_file(tex / f, "x");
  }
  write_file(dir / "outside.png", "x");
  struct Case {
    std::string name;
    std::optional<std::string> want;  // under tex
  } cases[] = {
      {"Rock.PNG", "ROCK.jpg"},  // png, then jpg, found in any letter case
      {"rock.png", "ROCK.jpg"},  {"rock", "ROCK.jpg"},
      {"moss.jpg", "moss.png"},  // the name's own extension is dropped: png comes first
      {"moss.BMP", "moss.png"},  {"stone.gif", "Stone.GIF"},
      {"plain", "plain.bmp"},    {"slab.tga", "slab.tga.png"},  // any other extension stays
      {"sub/deep.png", "sub/deep.png"}, {"sub\\deep", "sub/deep.png"},
      {"/moss.png", "moss.png"},  // a leading separator stays inside the folder
      {"missing.png", std::nullopt},
      {"../outside.png", std::nullopt},   {"sub/../../outside", std::nullopt},
      {(dir / "outside").string(), std::nullopt},  // an absolute name is read inside tex
      {"", std::nullopt},
      {std::string("mo\0ss", 5), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = tx::image_file(tex, c.name);
    if (!c.want) {
      EXPECT_EQ(found, std::nullopt);
    } else {
      ASSERT_TRUE(found);
      EXPECT_TRUE(fs::equivalent(*found, tex / *c.want)) << found->string();
    }
  }
  EXPECT_EQ(tx::find(tex / "rock"), tx::image_file(tex, "rock"));
}

TEST(ImageFile, FollowsTheModsInstalledOverTheTree) {
  TempDir dir("image-file-mods");
  const fs::path root = dir / "assets";
  const fs::path mod = dir / "mods" / "shiny";
  write_file(root / "tex/rock.png", "x");
  write_file(mod / "tex/rock.png", "x");
  EXPECT_EQ(tx::image_file(root / "tex", "rock"), root / "tex/rock.png");

  bv_assets::mods::Overlay overlay(root);
  overlay.add_mod(mod, {{"tex/rock.png", mod / "tex/rock.png"}});
  bv_assets::mods::install(overlay);
  EXPECT_EQ(tx::image_file(root / "tex", "rock"), mod / "tex/rock.png");
  bv_assets::mods::install(bv_assets::mods::Overlay(root));
  EXPECT_EQ(tx::image_file(root / "tex", "rock"), root / "tex/rock.png");
}

// ---- The once-cell ----

TEST(OnceCell, ComputesOnceForConcurrentCallers) {
  bv_render::sync::OnceCell<int> cell;
  std::atomic<int> computed{0};
  std::latch go(6);
  std::vector<std::jthread> threads;
  std::vector<int> seen(6);
  for (std::size_t i = 0; i < 6; ++i) {
    threads.emplace_back([&, i] {
      go.arrive_and_wait();
      seen[i] = cell.get_or_init([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return ++computed;
      });
    });
  }
  threads.clear();
  EXPECT_EQ(computed.load(), 1);
  for (int v : seen) EXPECT_EQ(v, 1);
  ASSERT_NE(cell.get(), nullptr);
  EXPECT_EQ(*cell.get(), 1);
}

TEST(OnceCell, AFailedComputationLeavesItEmptyForTheWaitingCaller) {
  bv_render::sync::OnceCell<std::string> cell;
  std::promise<void> first_running;
  std::promise<void> let_first_fail;
  std::thread first([&] {
    EXPECT_THROW(cell.get_or_init([&]() -> std::string {
      first_running.set_value();
      let_first_fail.get_future().wait();
      throw std::runtime_error("out of memory");
    }),
                 std::runtime_error);
  });
  first_running.get_future().wait();
  auto second = std::async(std::launch::async, [&] { return cell.get_or_init([] { return std::string("made"); }); });
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);  // it waits
  EXPECT_EQ(cell.get(), nullptr);
  let_first_fail.set_value();
  first.join();
  EXPECT_EQ(second.get(), "made");
  EXPECT_EQ(cell.get_or_init([] { return std::string("again"); }), "made");
}

// ---- The parallel map ----

// A platform with a given processor count that records the threads it starts and can refuse
// some.
class FakePlatform : public tx::WorkerPlatform {
 public:
  FakePlatform(unsigned processors, std::vector<bool> refuse = {})
      : processors_(processors), refuse_(std::move(refuse)) {}
  unsigned available_parallelism() const override { return processors_; }
  std::optional<std::jthread> start(std::function<void()> work) const override {
    const std::size_t n = asked_++;
    if (n < refuse_.size() && refuse_[n]) return std::nullopt;
    ++started_;
    return tx::WorkerPlatform::start(std::move(work));
  }
  std::size_t asked() const { return asked_; }
  std::size_t started() const { return started_; }

 private:
  unsigned processors_;
  std::vector<bool> refuse_;
  mutable std::atomic<std::size_t> asked_{0};
  mutable std::atomic<std::size_t> started_{0};
};

std::vector<int> numbers(int n) {
  std::vector<int> out;
  for (int i = 0; i < n; ++i) out.push_back(i);
  return out;
}

// Waits, at most ten seconds, until `count` distinct threads have called it; false on time-out.
class Gathering {
 public:
  explicit Gathering(std::size_t count) : count_(count) {}
  bool arrive() {
    std::unique_lock lock(mutex_);
    if (std::find(seen_.begin(), seen_.end(), std::this_thread::get_id()) == seen_.end()) {
      seen_.push_back(std::this_thread::get_id());
    }
    all_.notify_all();
    return all_.wait_for(lock, std::chrono::seconds(10), [&] { return seen_.size() >= count_; });
  }
  std::size_t seen() {
    std::lock_guard lock(mutex_);
    return seen_.size();
  }

 private:
  std::size_t count_;
  std::mutex mutex_;
  std::condition_variable all_;
  std::vector<std::thread::id> seen_;
};

TEST(ParallelMap, WorkersPerItemsAndProcessors) {
  struct Case {
    int items;
    unsigned processors;
    std::size_t workers;  // threads at work, the calling one included
  } cases[] = {
      {0, 8, 1}, {1, 8, 1}, {5, 1, 1}, {5, 2, 2}, {3, 16, 3}, {100, 0, 4},  // 0: unknown, take 4
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.items << " items, " << c.processors << " processors");
    const FakePlatform platform(c.processors);
    // Every item waits until `workers` threads have taken one, so the work is seen spread.
    Gathering threads(c.workers);
    const auto out = tx::parallel_map(
        numbers(c.items),
        [&](int i) {
          EXPECT_TRUE(threads.arrive());
          return i * i;
        },
        platform);
    EXPECT_EQ(platform.started(), c.workers - 1);  // helpers: the calling thread works too
    if (c.items > 0) {
      EXPECT_EQ(threads.seen(), c.workers);
    }
    ASSERT_EQ(out.size(), static_cast<std::size_t>(c.items));
    for (int i = 0; i < c.items; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)], i * i);
  }
}

TEST(ParallelMap, LaterCallsReuseTheHelpersOfTheFirst) {
  const FakePlatform platform(4);
  for (int call = 0; call < 20; ++call) {
    const auto out = tx::parallel_map(numbers(50), [](int i) { return i * 3; }, platform);
    ASSERT_EQ(out.size(), 50u);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(out[static_cast<std::size_t>(i)], i * 3);
  }
  EXPECT_EQ(platform.asked(), 3u);
  EXPECT_EQ(platform.started(), 3u);
}

TEST(ParallelMap, CallsInsideItemsAndFromSeveralThreadsAllFinish) {
  // Two processors: one helper, which the calls below keep busy, so each call must be able to
  // finish on its calling thread alone.
  const FakePlatform platform(2);
  const auto nested = [&](int base) {
    const auto outer = tx::parallel_map(
        numbers(6),
        [&](int i) {
          const auto inner = tx::parallel_map(numbers(5), [&](int k) { return base + i * 10 + k; }, platform);
          int sum = 0;
          for (int v : inner) sum += v;
          return sum;
        },
        platform);
    int total = 0;
    for (int v : outer) total += v;
    return total;
  };
  // sum over i < 6, k < 5 of (base + 10 i + k) = 30 base + 750 + 60
  std::vector<std::future<int>> callers;
  for (int t = 0; t < 4; ++t) callers.push_back(std::async(std::launch::async, nested, t * 1000));
  for (int t = 0; t < 4; ++t) EXPECT_EQ(callers[static_cast<std::size_t>(t)].get(), 30 * t * 1000 + 810);
  EXPECT_EQ(platform.started(), 1u);
}

TEST(ParallelMap, ResultsKeepTheItemsOrderWhateverFinishesFirst) {
  // Item 0 waits until every other item is done.
  const FakePlatform platform(2);
  std::latch others(4);
  const auto out = tx::parallel_map(
      numbers(5),
      [&](int i) {
        if (i == 0) {
          others.wait();
        } else {
          others.count_down();
        }
        return std::to_string(i);
      },
      platform);
  EXPECT_EQ(out, (std::vector<std::string>{"0", "1", "2", "3", "4"}));
}

TEST(ParallelMap, ThreadsThatCannotStartLeaveTheirItemsToTheOthers) {
  const struct Case {
    std::vector<bool> refuse;
    std::size_t started;
  } cases[] = {{{false, true, true}, 1}, {{true, false, false}, 2}, {{true, true, true}, 0}};
  for (const auto& c : cases) {
    const FakePlatform platform(4, c.refuse);
    const auto out = tx::parallel_map(numbers(40), [](int i) { return i + 1; }, platform);
    EXPECT_EQ(platform.asked(), 3u);  // three helpers beside the calling thread
    EXPECT_EQ(platform.started(), c.started);
    ASSERT_EQ(out.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)], i + 1);
    // A helper refused once is asked for again by the next call.
    const auto again = tx::parallel_map(numbers(40), [](int i) { return i + 2; }, platform);
    EXPECT_EQ(platform.asked(), 3u + (3u - c.started));
    for (int i = 0; i < 40; ++i) EXPECT_EQ(again[static_cast<std::size_t>(i)], i + 2);
  }
}

TEST(ParallelMap, AWorkersFailureReachesTheCallerAfterTheJoin) {
  for (unsigned processors : {1u, 4u}) {
    const FakePlatform platform(processors);
    std::atomic<int> running{0};
    std::atomic<int> finished{0};
    EXPECT_THROW(tx::parallel_map(
                     numbers(20),
                     [&](int i) {
                       ++running;
                       if (i == 3) throw std::runtime_error("bad item");
                       std::this_thread::sleep_for(std::chrono::milliseconds(2));
                       ++finished;
                       return i;
                     },
                     platform),
                 std::runtime_error);
    // Every item that started has finished by the time the caller sees the failure.
    EXPECT_EQ(finished.load() + 1, running.load());
  }
}

}  // namespace
