/*
 * Checks the filter-graph interpreter behind `run_graph` with small signals whose results can be
 * worked out by hand. Numbers are tested first through `num`, then single filters through `one`,
 * then splitting, mixing and limits, and last how labels join chains. Input k enters a graph as
 * `[k:a]`, chains are separated by `;` and filters by `,`, and the result is a mono signal with
 * its rate. Failures come back as text in the `expected`, and the tables compare that text
 * exactly, so rewording a message means changing it here too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bv_import/sound.hpp"
#include "sound_fixtures.hpp"

namespace bv_import::sound {
namespace {

using testing_sound::sine;

// Repeats 0.5, 0.75, 1.0 and so holds no zeros; its caller looks only at the length and rate that
// come out.
Signal ramp(std::size_t n, std::uint32_t rate) {
  Signal s{std::vector<float>(n), rate};
  for (std::size_t i = 0; i < n; ++i) s.samples[i] = 0.5f + 0.25f * static_cast<float>(i % 3);
  return s;
}

// `filters` is whatever follows the input label, so it may be a whole comma-separated chain. With
// no output label given, the unlabelled end of the chain is the result.
tl::expected<Signal, std::string> one(const Signal& in, const std::string& filters) {
  const Signal inputs[] = {in};
  return run_graph(inputs, "[0:a]" + filters);
}

// `x` must not be empty: the mean would be 0/0, which is NaN.
double rms(std::span<const float> x) {
  double sum = 0;
  for (const float v : x) sum += double{v} * v;
  return std::sqrt(sum / static_cast<double>(x.size()));
}

TEST(SoundNum, Table) {
  struct Case {
    std::optional<std::string_view> text;
    double expected;  // NAN: an error
    // Picks the branch in the loop below; the NAN beside it is never compared, as NAN equals
    // nothing, itself included.
    std::string error;
  };
  // An absent text takes the fallback of 7, while a present but unreadable one is an error. A dB
  // suffix turns the value into an amplitude factor, 10^(dB/20), so 6 dB is about 1.995. The last
  // row shows that quotes and tabs are escaped in the message.
  const std::vector<Case> cases{
      {std::nullopt, 7.0, ""},
      {"0.8", 0.8, ""},
      {" 2.5 ", 2.5, ""},
      {"-1.9382dB", std::pow(10.0, -1.9382 / 20.0), ""},
      {" 6 dB", std::pow(10.0, 6.0 / 20.0), ""},
      {"x", NAN, "filter graph: bad number \"x\""},
      {"dB", NAN, "filter graph: bad number \"dB\""},
      {"1.5x", NAN, "filter graph: bad number \"1.5x\""},
      {"\"\t", NAN, "filter graph: bad number \"\\\"\\t\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text.value_or("<none>")));
    const auto got = num(c.text, 7.0);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_DOUBLE_EQ(*got, c.expected);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.error);
    }
  }
  EXPECT_NEAR(*num("-1.9382dB", 0), 0.8, 1e-4);
}

TEST(SoundFilters, SampleCountsAndRates) {
  struct Case {
    std::string filters;
    std::uint32_t rate;     // of the 2 s input
    std::size_t samples;    // after the filters
    std::uint32_t out_rate;
  };
  // 17 ms at 44100 Hz is 749.7 samples, rounded to 750. An `S` suffix counts samples instead, only
  // the first of `17|30` is used, and an unreadable delay means none rather than an error. A trim
  // that ends before it starts, or starts past the 2 s input, leaves nothing. `asetrate` relabels
  // the same samples with a new rate, whereas `aresample` changes their number to keep the
  // duration.
  const std::vector<Case> cases{
      {"anull,asetpts=PTS-STARTPTS", 1000, 2000, 1000},
      {"atrim=0:0.3", 1000, 300, 1000},
      {"atrim=start=1:duration=0.5", 1000, 500, 1000},
      {"atrim=end=0.1:start=0.5", 1000, 0, 1000},
      {"atrim=start=1.5", 1000, 500, 1000},
      {"atrim=5", 1000, 0, 1000},
      {"adelay=17", 44100, 88200 + 750, 44100},
      {"adelay=delays=100S", 44100, 88200 + 100, 44100},
      {"adelay=17|30", 44100, 88200 + 750, 44100},
      {"adelay=17msms", 44100, 88200 + 750, 44100},
      {"adelay=oops", 44100, 88200, 44100},
      {"adelay", 44100, 88200, 44100},
      {"asetrate=2000", 1000, 2000, 2000},
      {"asetrate=r=500.4", 1000, 2000, 500},
      {"aresample=2000", 1000, 4000, 2000},
      {"aresample=osr=1000", 1000, 2000, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filters);
    const auto got = one(ramp(2 * c.rate, c.rate), c.filters);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->samples.size(), c.samples);
    EXPECT_EQ(got->rate, c.out_rate);
  }
}

TEST(SoundFilters, TrimKeepsTheRightSamples) {
  // At 10 Hz with each sample equal to its index, 1 s is index 10 and 0.5 s is five samples, hence
  // 10 to 14.
  Signal in{std::vector<float>(20), 10};
  for (std::size_t i = 0; i < 20; ++i) in.samples[i] = static_cast<float>(i);
  const auto got = one(in, "atrim=start=1:duration=0.5");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->samples, (std::vector<float>{10, 11, 12, 13, 14}));
  const auto delayed = one(in, "adelay=2S");
  EXPECT_EQ(delayed->samples[0], 0.0f);
  // This zero is the input's own first sample, moved behind the two inserted ones.
  EXPECT_EQ(delayed->samples[2], 0.0f);
  EXPECT_EQ(delayed->samples[3], 1.0f);
}

TEST(SoundFilters, VolumeAndFades) {
  // At 1000 Hz a sample index reads as milliseconds.
  const Signal flat{std::vector<float>(4000, 0.5f), 1000};
  EXPECT_FLOAT_EQ(one(flat, "volume=0.8")->samples[10], 0.5f * 0.8f);
  EXPECT_NEAR(one(flat, "volume=volume=-1.9382dB")->samples[10], 0.4f, 1e-4);
  EXPECT_EQ(one(flat, "volume=x").error(), "filter graph: bad number \"x\"");

  const auto out = one(flat, "afade=t=out:st=2.0:d=0.8");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->samples[1999], 0.5f);
  EXPECT_EQ(out->samples[2000], 0.5f);
  // 0.4 s into a 0.8 s fade leaves half of 0.5; the fade ends at sample 2800.
  EXPECT_FLOAT_EQ(out->samples[2400], 0.25f);
  EXPECT_EQ(out->samples[2801], 0.0f);
  EXPECT_EQ(out->samples[3999], 0.0f);

  const auto in = one(flat, "afade=t=in");  // over the first second
  EXPECT_EQ(in->samples[0], 0.0f);
  EXPECT_FLOAT_EQ(in->samples[250], 0.125f);
  EXPECT_EQ(in->samples[1000], 0.5f);
  // The positional direction comes before "t"; a zero length is a step.
  EXPECT_EQ(one(flat, "afade=in:t=out:st=1:d=0")->samples[999], 0.0f);
  EXPECT_EQ(one(flat, "afade=in:t=out:st=1:d=0")->samples[1001], 0.5f);
}

TEST(SoundFilters, BiquadsShapeTheSpectrum) {
  const std::uint32_t rate = 44100;
  const Signal low{sine(rate, rate, 30.0, 0.25f), rate};
  const Signal high{sine(rate, rate, 8000.0, 0.25f), rate};
  const auto gain_db = [](const Signal& in, const tl::expected<Signal, std::string>& out) {
    // Measured after the first 0.1 s, when the filter has settled.
    return 20.0 * std::log10(rms(std::span(out->samples).subspan(4410)) /
                             rms(std::span(in.samples).subspan(4410)));
  };
  // 30 Hz lies well under the 90 Hz corner and gets nearly the whole 4 dB, while 8000 Hz is left
  // alone.
  EXPECT_NEAR(gain_db(low, one(low, "bass=g=4:f=90")), 4.0, 0.6);
  EXPECT_NEAR(gain_db(high, one(high, "bass=g=4:f=90")), 0.0, 0.1);
  EXPECT_EQ(one(low, "bass=g=4 :f=90"), one(low, "bass=f=90"));  // the gain is read untrimmed
  EXPECT_NEAR(gain_db(low, one(low, "lowpass")), 0.0, 0.2);
  // 8000 Hz is four octaves above the default 500 Hz cutoff, so -20 dB is a loose bound.
  EXPECT_LT(gain_db(high, one(high, "lowpass")), -20.0);
  EXPECT_LT(gain_db(low, one(low, "highpass=f=450")), -20.0);
  EXPECT_NEAR(gain_db(high, one(high, "highpass")), 0.0, 0.5);
  // Defaults and the cap just below half the rate.
  EXPECT_EQ(one(high, "lowpass"), one(high, "lowpass=500"));
  EXPECT_EQ(one(high, "highpass"), one(high, "highpass=frequency=3000"));
  // Both cutoffs are at or above half of 44100 Hz, so the cap makes them the same filter.
  EXPECT_EQ(one(high, "lowpass=f=30000"), one(high, "lowpass=f=22050"));
  EXPECT_EQ(one(Signal{{}, rate}, "highpass")->samples.size(), 0u);
}

TEST(SoundFilters, SplitAndMix) {
  const Signal a{{1, 1}, 1000};
  const Signal b{{2, 2, 2, 2}, 1000};
  const Signal ab[] = {a, b};
  // `asplit` makes two copies by default, and of the last stream it is given: 2 + 2 = 4 over four
  // samples. Copies of `a` would give two samples of 2.
  const auto split = run_graph(ab, "[0:a][1:a]asplit[x][y];[x][y]amix[out]");
  ASSERT_TRUE(split) << split.error();
  EXPECT_EQ(*split, (Signal{{4, 4, 4, 4}, 1000}));
  // A count of 0 still makes one copy.
  EXPECT_EQ(run_graph(ab, "[0:a]asplit=0[x]")->samples, a.samples);
  // Without labels the three copies pass straight along the chain into `amix`, and 1 + 1 + 1 = 3:
  // the mix sums and does not average.
  EXPECT_EQ(run_graph(ab, "[0:a]asplit=outputs=3,amix")->samples, (std::vector<float>{3, 3}));

  // 1 s and 2 s: the second half is the longer input alone; other rates are resampled first.
  const Signal one_s{std::vector<float>(1000, 0.25f), 1000};
  const Signal two_s{std::vector<float>(2000, 0.5f), 1000};
  const Signal slow{std::vector<float>(500, 0.125f), 500};
  const Signal three[] = {one_s, two_s, slow};
  const auto mixed = run_graph(three, "[0:a][1:a][2:a]amix=inputs=3:duration=longest:normalize=0");
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->rate, 1000u);
  ASSERT_EQ(mixed->samples.size(), 2000u);
  // 0.25 + 0.5 + 0.125, the last from `slow`, whose 500 samples become 1000 at the first input's
  // rate.
  EXPECT_EQ(mixed->samples[10], 0.875f);
  EXPECT_EQ(mixed->samples[1500], 0.5f);
  // Unlike the other filters, `amix` accepts having no input and gives an empty signal at 44100
  // Hz.
  EXPECT_EQ(run_graph({}, "amix"), (Signal{{}, 44100}));
}

TEST(SoundFilters, Errors) {
  const Signal in{std::vector<float>(100, 0.5f), 1000};
  struct Case {
    std::string graph;
    std::string error;
  };
  // The sample counts in the messages include the 100 input samples: at 1000 Hz a delay of
  // 99999999999 ms is as many samples, plus 100. Resampling gives 100 * 4000000000 / 1000 =
  // 400000000. A negative rate is reported as 0.
  const std::vector<Case> cases{
      {"[0:a]echo=0.8", "filter graph: the built-in mixer has no `echo`"},
      {"echo", "filter graph: echo has no input"},
      {"volume", "filter graph: volume has no input"},
      {"asplit", "filter graph: asplit has no input"},
      {"[0:a]atrim=x", "filter graph: bad number \"x\""},
      {"[0:a]asetrate=0", "filter graph: asetrate sets a sample rate of 0"},
      {"[0:a]aresample=-5", "filter graph: aresample sets a sample rate of 0"},
      // Sizes that would exhaust memory.
      {"[0:a]asplit=1e9", "filter graph: asplit makes 1000000000 copies (at most 1024)"},
      {"[0:a]adelay=1e12S", "filter graph: adelay would make 1000000000100 samples (at most 33554432)"},
      {"[0:a]adelay=99999999999", "filter graph: adelay would make 100000000099 samples (at most 33554432)"},
      {"[0:a]aresample=4000000000", "filter graph: aresample would make 400000000 samples (at most 33554432)"},
  };
  const Signal inputs[] = {in};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.graph);
    const auto got = run_graph(inputs, c.graph);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
  }
  // The rate is checked on the input itself, so even `anull`, which changes nothing, fails.
  const Signal silent[] = {Signal{{0.5f}, 0}};
  EXPECT_EQ(run_graph(silent, "[0:a]anull").error(), "filter graph: input 0 has a sample rate of 0");
}

TEST(SoundGraph, LabelsAndChains) {
  const Signal in{{0.5f, -0.5f}, 1000};
  const Signal inputs[] = {in};
  struct Case {
    std::string graph;
    std::string error;  // empty: succeeds
    std::vector<float> samples;
  };
  // Reading a label uses it up, so a second `[0:a]` finds no stream, but a used name such as
  // `[out]` may be defined again. An empty filter passes its streams on, and an empty label is a
  // name like others. In the last row `volume=` leaves the level alone and the named 3 overrides
  // the positional 2: 0.5 * 0.5 * 3 = 0.75.
  const std::vector<Case> cases{
      {"", "filter graph: no output", {}},
      {" ; ;", "filter graph: no output", {}},
      {"[1:a]anull", "filter graph: no stream [1:a]", {}},
      {"[0:a]anull[x];[0:a]anull", "filter graph: no stream [0:a]", {}},
      {"[0:a]volume=0.5", "", {0.25f, -0.25f}},
      {"[0:a]volume=2[x]", "", {1.0f, -1.0f}},
      {"[0:a]volume=2[out];[out]volume=0.5[x]", "", {0.5f, -0.5f}},
      {"[0:a]volume=3[out];[out]anull[x];[x]volume=0.5[out]", "", {0.75f, -0.75f}},
      {"[0:a] volume=2 [a] [b]", "filter graph: 2 outputs for 1 streams in [0:a] volume=2 [a] [b]", {}},
      {"[0:a]asplit=2[a][b];[a][b], [x]", "filter graph: 1 outputs for 2 streams in [a][b], [x]", {}},
      {"[0:a]anull[]; []volume=4", "", {2.0f, -2.0f}},
      {"[0:a]asplit[a][b]; [b]anull", "", {0.5f, -0.5f}},
      {"[0:a]volume=0.5,volume=,volume=2:volume=3,,", "", {0.75f, -0.75f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.graph);
    const auto got = run_graph(inputs, c.graph);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(got->samples, c.samples);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

TEST(SoundGraph, SplitIntoFourEachReadOnce) {
  const Signal inputs[] = {Signal{std::vector<float>(1000, 0.25f), 1000}};
  const std::string split = "[0:a]atrim=0:0.5,asetpts=PTS-STARTPTS,asplit=4[a][b][c][d]";
  const auto got = run_graph(inputs, split + ";[a][b][c][d]amix[out]");
  ASSERT_TRUE(got) << got.error();
  // The trim keeps 500 of the 1000 samples, and four copies of 0.25 add up to 1.
  EXPECT_EQ(got->samples, std::vector<float>(500, 1.0f));
  // The first `amix` has used up `[a]`; that `[c]` and `[d]` are still unread does not help.
  EXPECT_EQ(run_graph(inputs, split + ";[a][b]amix[x];[a]anull").error(), "filter graph: no stream [a]");
}

}  // namespace
}  // namespace bv_import::sound
