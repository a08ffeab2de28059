/*
 * Exercises the reader that walks one body split into a 32-bit, a 16-bit and an 8-bit stream, each
 * with its own position. A test fills a StreamWriter, takes its body, opens an Alloc on it through
 * alloc_over and reads each stream in the order it was written. Failures come back as values whose
 * text names the stream, checkpoint or limit involved, and the tests compare that text in full.
 * The body stays in a local variable because the reader is handed spans into its bytes.
 */
#include "bv_assets/dts/alloc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "bv_assets/testing/dts_writer.hpp"

namespace {

using bv_assets::dts::Alloc;
using bv_assets::testing::StreamWriter;

Alloc alloc_over(const StreamWriter::Body& b) {
  const std::span<const std::uint8_t> all(b.bytes);
  // start16 and start8 count 4-byte words from the start of the body, hence the factor 4. With one
  // value in each stream they are 1 and 2, which gives the byte ranges 0-4, 4-8 and 8-12.
  return Alloc(all.subspan(0, b.start16 * 4u), all.subspan(b.start16 * 4u, (b.start8 - b.start16) * 4u),
               all.subspan(b.start8 * 4u));
}

TEST(DtsAlloc, CheckpointsWrapPerStream) {
  StreamWriter w;
  w.guard_values(0, 0, 0);
  w.guard_values(1, 1, 1);
  while (w.checkpoint() < 256) w.guard();
  // Checkpoint 256 is the first whose 8-bit copy wraps to 0, while the 16-bit copy still holds
  // 256.
  w.guard_values(256, 256, 0);
  while (w.checkpoint() < 65536) w.guard();
  // Here the 16-bit copy wraps as well, and only the 32-bit one keeps the full number.
  w.guard_values(65536, 0, 0);
  const auto body = w.body();
  Alloc a = alloc_over(body);
  // Both ends are included, so this passes 65537 checkpoints, which is the count expected below.
  for (std::uint32_t k = 0; k <= 65536; ++k) {
    ASSERT_TRUE(a.check_guard("step")) << k;
  }
  EXPECT_EQ(a.checkpoint_count(), 65537u);
}

TEST(DtsAlloc, CheckpointMismatchNamesValuesAndWord) {
  StreamWriter w;
  w.guard();
  w.u32(77);
  // Only the 16-bit copy is wrong. Its 32-bit copy is word 2 of that stream, after checkpoint 0
  // and the 77, and that is the word the message gives.
  w.guard_values(1, 2, 1);
  const auto body = w.body();
  Alloc a = alloc_over(body);
  ASSERT_TRUE(a.check_guard("counts"));
  ASSERT_TRUE(a.u32());
  auto r = a.check_guard("bounds");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "checkpoint 1 (bounds) mismatch: got 1/2/1 at 32-bit word 2");
}

TEST(DtsAlloc, CountsAreCheckedAgainstTheWholeBody) {
  StreamWriter w;
  w.u32(0xFFFFFFFFu);
  w.u32(12);  // the body is 12 bytes: three 32-bit words, nothing else
  w.u32(13);
  const auto body = w.body();
  Alloc a = alloc_over(body);
  // The count is refused as a negative number: all bits set is shown as -1, not as 4294967295.
  EXPECT_EQ(a.count("node").error().text(), "implausible node count -1");
  // The limit is the size of the whole body in bytes, not what is left to read: 12 passes although
  // only one word remains after it.
  EXPECT_EQ(*a.count("vertex"), 12u);
  EXPECT_EQ(a.count("mesh").error().text(), "implausible mesh count 13");
}

TEST(DtsAlloc, RecordBudgetGrowsWithTheBody) {
  constexpr std::uint64_t MiB = 1 << 20;
  // The budget is 8 MiB plus four bytes for each byte of the body, so 12 bytes add 48. The last
  // row passes 32 bits and needs 64-bit arithmetic.
  const std::pair<std::uint64_t, std::uint64_t> budgets[] = {
      {0, 8 * MiB}, {12, 8 * MiB + 48}, {12 * MiB, 56 * MiB}, {0xFFFFFFFFull * 4, 8 * MiB + 16 * 0xFFFFFFFFull}};
  for (const auto& [body, budget] : budgets) EXPECT_EQ(Alloc::record_budget(body), budget) << body;

  StreamWriter w;
  w.zeros32(3);  // a body of 12 bytes
  const auto body = w.body();
  Alloc a = alloc_over(body);
  ASSERT_EQ(a.records_left(), 8 * MiB + 48);
  ASSERT_TRUE(a.charge_records(8 * MiB));
  ASSERT_TRUE(a.charge_records(48));
  EXPECT_EQ(a.records_left(), 0u);
  // 8388656 is 8 * 1048576 + 48, the whole budget and not the part left. A charge of nothing still
  // succeeds once it is used up.
  EXPECT_EQ(a.charge_records(1).error().text(), "records exceed 8388656 bytes of memory in total");
  EXPECT_TRUE(a.charge_records(0));
}

TEST(DtsAlloc, Quat16DividesBy32767) {
  StreamWriter w;
  // Components are stored in the order x, y, z, w as signed 16-bit values, so 0x8001 is -32767 and
  // gives exactly -1.
  for (std::uint16_t v : {std::uint16_t{32767}, std::uint16_t{0}, std::uint16_t{0}, std::uint16_t{0x8001}}) w.u16(v);
  for (std::uint16_t v : {std::uint16_t{0x8000}, std::uint16_t{16384}, std::uint16_t{1}, std::uint16_t{0}}) w.u16(v);
  const auto body = w.body();
  Alloc a = alloc_over(body);
  const auto q = *a.quat16();
  EXPECT_EQ(q.x, 1.0f);
  EXPECT_EQ(q.y, 0.0f);
  EXPECT_EQ(q.z, 0.0f);
  EXPECT_EQ(q.w, -1.0f);
  const auto r = *a.quat16();
  EXPECT_EQ(r.x, -32768.0f / 32767.0f);  // not normalised, may exceed 1
  EXPECT_EQ(r.y, 16384.0f / 32767.0f);
}

TEST(DtsAlloc, StreamEndsAreReportedPerStream) {
  StreamWriter w;
  w.u32(1);
  w.u16(2);
  w.u8(3);
  const auto body = w.body();
  Alloc a = alloc_over(body);
  ASSERT_TRUE(a.u16());
  auto skip = a.skip16(2);
  // Offsets count bytes from the start of the stream, not of the body: one 16-bit value has been
  // read, so the position is 2.
  EXPECT_EQ(skip.error().text(), "16-bit stream: unexpected end of file at 0x2");
  EXPECT_EQ(a.remaining16(), 2u);  // the failed skip left the position alone
  EXPECT_TRUE(a.skip16(1));
  EXPECT_EQ(a.skip32(2).error().text(), "32-bit stream: unexpected end of file at 0x0");
  EXPECT_TRUE(a.skip32(1));
  EXPECT_EQ(a.u32().error().text(), "32-bit stream: unexpected end of file at 0x4");
  EXPECT_EQ(*a.u8(), 3u);
  ASSERT_TRUE(a.u8());  // padding
  ASSERT_TRUE(a.u8());
  ASSERT_TRUE(a.u8());
  // The single 8-bit value was padded to a full word, so the stream ends only after four reads.
  EXPECT_EQ(a.u8().error().text(), "8-bit stream: unexpected end of file at 0x4");
  // A huge list request fails at the end of the data instead of reserving for the count.
  EXPECT_EQ(a.vec3s(0x7FFFFFFF).error().text(), "32-bit stream: unexpected end of file at 0x4");
}

// A bulk read gives what reading its values one by one gives: the same values, and where they
// run out the same error, with the stream left before the value that did not fit.
TEST(DtsAlloc, BulkReadsMatchValueByValueReads) {
  StreamWriter w;
  // The low 16 bits stay zero, so these words also convert to float exactly when they are read as
  // integers.
  for (std::uint32_t i = 0; i < 7; ++i) w.u32(0x3F800000u + i * 0x10000u);  // 1.0 and nearby floats
  // The last value wraps below zero to 0xF777, which puts a negative component in reach of the
  // quaternion reads.
  for (std::uint16_t i = 0; i < 9; ++i) w.u16(static_cast<std::uint16_t>(0x7FFF - 0x1111 * i));
  for (std::uint8_t i = 0; i < 5; ++i) w.u8(static_cast<std::uint8_t>(i * 50));
  const auto body = w.body();

  struct Case {
    const char* read;
    std::uint64_t n;
  };
  // Failing counts allow for padding: nine 16-bit values fill ten places, so 11 is asked for, and
  // five bytes fill eight, so 9 is. Seven 32-bit words hold three Vec2 and one float, so a fourth
  // Vec2 runs out halfway.
  const Case cases[] = {{"u32s", 7}, {"u32s", 8},   {"f32s", 7},   {"f32s", 9},    {"vec2s", 3},    {"vec2s", 4},
                        {"vec3s", 2}, {"vec3s", 3}, {"u16s", 9},   {"u16s", 11},   {"quat16s", 2},  {"quat16s", 3},
                        {"u8s", 5},  {"u8s", 9},    {"vec3s", 0},  {"u16s", 0},    {"quat16s", 0x7FFFFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.read << " " << c.n);
    Alloc bulk = alloc_over(body);
    Alloc single = alloc_over(body);
    // As a std::string, the name is compared by content and not by pointer.
    const std::string read = c.read;
    // Each value read alone, as the bulk read claims to; the first failure ends the list.
    std::vector<float> one_by_one;
    std::optional<std::string> single_error;
    const auto take = [&](auto result, auto to_floats) {
      if (single_error) return;
      if (!result) {
        single_error = result.error().text();
      } else {
        to_floats(*result);
      }
    };
    // The cap of 64 only guards the huge request; the data runs out long before it.
    for (std::uint64_t i = 0; i < std::min<std::uint64_t>(c.n, 64) && !single_error; ++i) {
      if (read == "u32s") take(single.u32(), [&](std::uint32_t v) { one_by_one.push_back(static_cast<float>(v)); });
      if (read == "f32s") take(single.f32(), [&](float v) { one_by_one.push_back(v); });
      if (read == "vec2s") {
        for (int k = 0; k < 2; ++k) take(single.f32(), [&](float v) { one_by_one.push_back(v); });
      }
      if (read == "vec3s") take(single.vec3(), [&](bv_assets::math::Vec3 v) { one_by_one.insert(one_by_one.end(), {v.x, v.y, v.z}); });
      if (read == "u16s") take(single.u16(), [&](std::uint16_t v) { one_by_one.push_back(static_cast<float>(v)); });
      if (read == "quat16s") take(single.quat16(), [&](bv_assets::math::Quat q) { one_by_one.insert(one_by_one.end(), {q.x, q.y, q.z, q.w}); });
      if (read == "u8s") take(single.u8(), [&](std::uint8_t v) { one_by_one.push_back(static_cast<float>(v)); });
    }
    std::vector<float> at_once;
    std::optional<std::string> bulk_error;
    const auto keep = [&](auto result, auto to_floats) {
      if (!result) {
        bulk_error = result.error().text();
      } else {
        for (const auto& v : *result) to_floats(v);
      }
    };
    if (read == "u32s") keep(bulk.u32s(c.n), [&](std::uint32_t v) { at_once.push_back(static_cast<float>(v)); });
    if (read == "f32s") keep(bulk.f32s(c.n), [&](float v) { at_once.push_back(v); });
    if (read == "vec2s") keep(bulk.vec2s(c.n), [&](bv_assets::math::Vec2 v) { at_once.insert(at_once.end(), {v.x, v.y}); });
    if (read == "vec3s") keep(bulk.vec3s(c.n), [&](bv_assets::math::Vec3 v) { at_once.insert(at_once.end(), {v.x, v.y, v.z}); });
    if (read == "u16s") keep(bulk.u16s(c.n), [&](std::uint16_t v) { at_once.push_back(static_cast<float>(v)); });
    if (read == "quat16s") keep(bulk.quat16s(c.n), [&](bv_assets::math::Quat q) { at_once.insert(at_once.end(), {q.x, q.y, q.z, q.w}); });
    if (read == "u8s") keep(bulk.u8s(c.n), [&](std::uint8_t v) { at_once.push_back(static_cast<float>(v)); });

    EXPECT_EQ(bulk_error, single_error);
    // A failed bulk read hands back no values, so only its error and the stream positions can be
    // compared.
    if (!single_error) {
      EXPECT_EQ(at_once, one_by_one);
    }
    EXPECT_EQ(bulk.remaining32(), single.remaining32());
    EXPECT_EQ(bulk.remaining16(), single.remaining16());
    EXPECT_EQ(bulk.remaining8(), single.remaining8());
  }
}

}  // namespace
