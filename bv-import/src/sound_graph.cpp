// The built-in mixer: the filter kinds, the filter-graph text and its evaluation, and the
// rendering of a Sound entry.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <numbers>

#include <fmt/format.h>

#include <bv_base/convert.hpp>
#include <bv_base/text.hpp>

#include "bv_import/sound.hpp"

namespace bv_import::sound {

namespace {

using bv_base::convert::sat_cast;
using bv_base::text::trim;
using Error = tl::unexpected<std::string>;

// A decimal floating-point number filling the whole text (a leading "+" allowed).
std::optional<double> parse_number(std::string_view text) {
  // from_chars does not accept a leading "+", so one is removed here; a second one is refused.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') {
    return std::nullopt;
  }
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing text such as in "3x" is refused, and so is a value out of range. from_chars does read
  // "inf" and "nan", which is why later steps test for NaN.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A double as an unsigned count: truncated, 0 for negative values, saturated.
std::uint64_t count_of(double v) { return sat_cast<std::uint64_t>(v); }

// The options of one filter, split by parse_options. The transparent comparison lets pick look up
// a string_view without building a string.
struct Options {
  std::map<std::string, std::string, std::less<>> named;
  std::vector<std::string> positional;

  // The first of `keys` that is present: a name, or "#0"/"#1" for a positional option.
  std::optional<std::string_view> pick(std::initializer_list<std::string_view> keys) const {
    // The order of the keys is their priority: with {"volume", "#0"} a named volume wins over a
    // positional one. The view returned points into this object, so it must not outlive the
    // Options.
    for (const auto key : keys) {
      if (key.size() == 2 && key[0] == '#') {
        const std::size_t i = static_cast<std::size_t>(key[1] - '0');
        if (i < positional.size()) return positional[i];
      } else if (const auto it = named.find(key); it != named.end()) {
        return it->second;
      }
    }
    return std::nullopt;
  }
};

// Items are separated by ":", so "0.5:end=2" gives the positional "0.5" and the named end = "2".
// Empty items are skipped and take no position: in "::5" the 5 is "#0".
Options parse_options(std::string_view text) {
  Options out;
  for (;;) {
    const std::size_t colon = text.find(':');
    const std::string_view item = text.substr(0, colon);
    if (!item.empty()) {
      const std::size_t eq = item.find('=');
      if (eq == std::string_view::npos) {
        out.positional.emplace_back(item);
      } else {
        // Only the first "=" splits, so the value may hold more of them. A name given twice keeps
        // its last value.
        out.named.insert_or_assign(std::string(item.substr(0, eq)), std::string(item.substr(eq + 1)));
      }
    }
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
  }
  return out;
}

struct Filter {
  std::string name;
  Options options;
};

// One part of the graph between semicolons. "[0:a][1:a]amix,volume=2[out]" has the inputs "0:a"
// and "1:a", the filters amix and volume, and the output "out".
struct Chain {
  std::string text;  // trimmed
  std::vector<std::string> inputs;
  std::vector<Filter> filters;
  std::vector<std::string> outputs;
};

// Empty pieces are kept, so n separators give n + 1 views; the callers skip the empty ones. The
// views point into the caller's text.
std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> out;
  for (;;) {
    const std::size_t p = text.find(at);
    out.push_back(text.substr(0, p));
    if (p == std::string_view::npos) return out;
    text.remove_prefix(p + 1);
  }
}

// Reports no errors itself: text it cannot place, such as a label without its closing bracket,
// stays in the filter part and fails when the chain is run. Semicolons and commas split wherever
// they stand, so an option value cannot contain them.
std::vector<Chain> parse_graph(std::string_view graph) {
  std::vector<Chain> chains;
  for (const auto raw : split(graph, ';')) {
    std::string_view text = trim(raw);
    if (text.empty()) continue;
    Chain chain;
    chain.text = std::string(text);
    // Leading labels are taken before trailing ones, so a chain made of labels alone has inputs
    // and no outputs.
    while (!text.empty() && text.front() == '[') {
      const std::size_t close = text.find(']');
      if (close == std::string_view::npos) break;
      chain.inputs.emplace_back(text.substr(1, close - 1));
      text = text.substr(close + 1);
      while (!text.empty() && bv_base::text::is_space(text.front())) text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ']') {
      const std::size_t open = text.substr(0, text.size() - 1).rfind('[');
      if (open == std::string_view::npos) break;
      // The labels are read from the end backwards, and inserting at the front restores the
      // written order, which run_graph uses to pair them with the streams.
      chain.outputs.insert(chain.outputs.begin(),
                           std::string(text.substr(open + 1, text.size() - open - 2)));
      text = text.substr(0, open);
      while (!text.empty() && bv_base::text::is_space(text.back())) text.remove_suffix(1);
    }
    for (const auto piece : split(text, ',')) {
      const std::string_view f = trim(piece);
      if (f.empty()) continue;
      const std::size_t eq = f.find('=');
      Filter filter{std::string(f.substr(0, eq)), {}};
      if (eq != std::string_view::npos) filter.options = parse_options(f.substr(eq + 1));
      chain.filters.push_back(std::move(filter));
    }
    chains.push_back(std::move(chain));
  }
  return chains;
}

[[nodiscard]] tl::expected<void, std::string> check_length(std::string_view what, std::uint64_t samples) {
  if (samples > kMaxSamples) {
    return Error(fmt::format("filter graph: {} would make {} samples (at most {})", what, samples,
                             kMaxSamples));
  }
  return {};
}

// Resampling with the length checked first.
[[nodiscard]] tl::expected<Signal, std::string> checked_resample(std::string_view what, const Signal& s,
                                                                 std::uint32_t rate) {
  // resample computes its length with the same function, so the number checked is the number it
  // would allocate.
  if (auto ok = check_length(what, resampled_length(s.samples.size(), s.rate, rate)); !ok) {
    return Error(ok.error());
  }
  return resample(s, rate);
}

// Adds the inputs without dividing by their number, so two samples of 0.6 give 1.2; render limits
// the range at the end. The first input sets the rate, and others are resampled to it. On failure
// the error goes to status and the returned mix is incomplete, so the caller must look at status
// first.
Signal amix(std::vector<Signal>& list, tl::expected<void, std::string>& status) {
  if (list.empty()) return Signal{{}, kOutputRate};
  Signal out{{}, list.front().rate};
  std::size_t length = 0;
  for (const auto& s : list) length = std::max(length, s.samples.size());
  out.samples.assign(length, 0.0f);
  for (auto& s : list) {
    if (s.rate != out.rate) {
      auto r = checked_resample("amix", s, out.rate);
      if (!r) {
        status = Error(r.error());
        return out;
      }
      s = std::move(*r);
    }
    const std::size_t n = std::min(s.samples.size(), length);
    for (std::size_t i = 0; i < n; ++i) out.samples[i] += s.samples[i];
  }
  return out;
}

// Coefficients already divided by a0, the form run_biquad expects.
struct Biquad {
  double b0, b1, b2, a1, a2;
};

void run_biquad(Signal& s, const Biquad& q) {
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (float& v : s.samples) {
    const double in = v;
    const double y = q.b0 * in + q.b1 * x1 + q.b2 * x2 - q.a1 * y1 - q.a2 * y2;
    x2 = x1;
    x1 = in;
    y2 = y1;
    y1 = y;
    v = bv_base::convert::to_f32(y);
  }
}

// w0 for a corner frequency, capped just below half the rate.
double omega(double frequency, std::uint32_t rate) {
  // Beyond half the rate the sine of w0 would turn negative and the filters built from it
  // unstable. At 44100 Hz, a corner of 30000 Hz gives 0.68 and is held at 0.49, about 21609 Hz.
  return 2.0 * std::numbers::pi * std::min(frequency / static_cast<double>(rate), 0.49);
}

Biquad pass_filter(double frequency, std::uint32_t rate, bool high) {
  const double w0 = omega(frequency, rate);
  const double c = std::cos(w0);
  // sin(w0) / (2 * Q) with Q = 1 / sqrt(2), the Butterworth response: flat in the pass band and 3
  // dB down at the corner.
  const double alpha = std::sin(w0) / std::numbers::sqrt2;
  const double a0 = 1.0 + alpha;
  const double a1 = -2.0 * c / a0;
  const double a2 = (1.0 - alpha) / a0;
  if (high) return {(1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0, a1, a2};
  return {(1.0 - c) / 2.0 / a0, (1.0 - c) / a0, (1.0 - c) / 2.0 / a0, a1, a2};
}

Biquad low_shelf(double gain_db, double frequency, std::uint32_t rate) {
  const double w0 = omega(frequency, rate);
  const double c = std::cos(w0);
  const double s = std::sin(w0);
  // Half the gain in decibels as a factor, because the shelf reaches a squared at 0 Hz: 6 dB gives
  // a = 1.41 and a gain of 2.0. At 0 dB a is 1, the numerator equals the denominator, and the
  // signal passes unchanged.
  const double a = std::pow(10.0, gain_db / 40.0);
  const double alpha = (s / 2.0) * std::sqrt(std::max(a + 1.0 / a + 2.0, 0.0));
  const double k = 2.0 * std::sqrt(a) * alpha;
  const double a0 = (a + 1.0) + (a - 1.0) * c + k;
  return {a * ((a + 1.0) - (a - 1.0) * c + k) / a0, 2.0 * a * ((a - 1.0) - (a + 1.0) * c) / a0,
          a * ((a + 1.0) - (a - 1.0) * c - k) / a0, -2.0 * ((a - 1.0) + (a + 1.0) * c) / a0,
          ((a + 1.0) + (a - 1.0) * c - k) / a0};
}

// A rate option: rounded and clamped to 0 ..= 2^32 - 1; 0 is refused.
[[nodiscard]] tl::expected<std::uint32_t, std::string> rate_option(const Filter& f, double value) {
  const double r = std::round(value);
  // clamp would keep a NaN, so it is turned into 0 first and refused below together with negative
  // values.
  const std::uint32_t rate = std::isnan(r) ? 0 : sat_cast<std::uint32_t>(std::clamp(r, 0.0, 4294967295.0));
  if (rate == 0) return Error(fmt::format("filter graph: {} sets a sample rate of 0", f.name));
  return rate;
}

// Applies one filter of the kinds that transform a single Signal.
[[nodiscard]] tl::expected<void, std::string> transform(const Filter& f, Signal& s) {
  const Options& o = f.options;
  const double rate = s.rate;
  // Accepted so that a graph may contain them; their options are ignored and the samples stay as
  // they are.
  if (f.name == "anull" || f.name == "asetpts") return {};
  if (f.name == "volume") {
    // num also reads decibels, so "volume=-6dB" multiplies by about 0.501.
    const auto factor = num(o.pick({"volume", "#0"}), 1.0);
    if (!factor) return Error(factor.error());
    const float k = bv_base::convert::to_f32(*factor);
    for (float& v : s.samples) v *= k;
    return {};
  }
  if (f.name == "atrim") {
    // Times are in seconds: "atrim=0.5:2" at 44100 Hz keeps samples 22050 up to, but not
    // including, 88200.
    const auto start = num(o.pick({"start", "#0"}), 0.0);
    if (!start) return Error(start.error());
    std::optional<double> end;
    if (const auto e = o.pick({"end", "#1"})) {
      const auto v = num(e, 0.0);
      if (!v) return Error(v.error());
      end = *v;
    } else if (const auto d = o.pick({"duration"})) {
      // A duration counts from the start and is looked at only when no end is given.
      const auto v = num(d, 0.0);
      if (!v) return Error(v.error());
      end = *start + *v;
    }
    const std::size_t n = s.samples.size();
    const std::size_t first = std::min<std::uint64_t>(count_of(std::round(rate * *start)), n);
    std::size_t last = n;
    if (end) {
      const std::uint64_t e = count_of(std::round(*end * rate));
      // An end before the start gives an empty signal instead of a reversed range, and an end past
      // the signal is cut to its length.
      last = e < first ? first : std::min<std::uint64_t>(e, n);
    }
    s.samples = std::vector<float>(s.samples.begin() + static_cast<std::ptrdiff_t>(first),
                                   s.samples.begin() + static_cast<std::ptrdiff_t>(last));
    return {};
  }
  if (f.name == "afade") {
    // Only the exact text "out" fades out; a missing or different type fades in.
    const bool out = o.pick({"type", "#0", "t"}) == std::optional<std::string_view>("out");
    const auto start = num(o.pick({"st", "start_time"}), 0.0);
    if (!start) return Error(start.error());
    auto length = num(o.pick({"d", "duration"}), 1.0);
    if (!length) return Error(length.error());
    // Keeps the division below from dividing by 0. A NaN fails the comparison too and takes the
    // small length, which makes the fade a step.
    const double len = *length > 0.000001 ? *length : 0.000001;
    for (std::size_t i = 0; i < s.samples.size(); ++i) {
      // A fade in of 2 s from 0 has the gain 0.5 after 1 s. Samples before the start get 0 and
      // samples after the end get 1, or the reverse when fading out.
      double g = std::clamp((static_cast<double>(i) / rate - *start) / len, 0.0, 1.0);
      if (std::isnan(g)) g = 0.0;
      if (out) g = 1.0 - g;
      s.samples[i] *= static_cast<float>(g);
    }
    return {};
  }
  if (f.name == "adelay") {
    std::string_view text = o.pick({"delays", "#0"}).value_or("");
    // A list such as "250|500" holds one delay per channel; a Signal has one channel, so the first
    // is used.
    text = text.substr(0, text.find('|'));
    std::uint64_t count = 0;
    // "100S" means 100 samples whatever the rate; without the S the number is milliseconds, so
    // "250" at 44100 Hz is 11025 samples. A number that cannot be read counts as 0, not as an
    // error.
    if (!text.empty() && text.back() == 'S') {
      count = count_of(parse_number(text.substr(0, text.size() - 1)).value_or(0.0));
    } else {
      while (text.size() >= 2 && text.substr(text.size() - 2) == "ms") text.remove_suffix(2);
      const double seconds = parse_number(text).value_or(0.0) / 1000.0;
      count = count_of(std::round(rate * seconds));
    }
    if (auto ok = check_length("adelay", count + s.samples.size()); !ok) return ok;
    s.samples.insert(s.samples.begin(), static_cast<std::size_t>(count), 0.0f);
    return {};
  }
  if (f.name == "asetrate" || f.name == "aresample") {
    // asetrate only relabels the rate, which changes speed and pitch: 22050 Hz samples relabelled
    // as 44100 Hz last half as long. aresample computes new samples, so the duration stays.
    const auto value = f.name == "asetrate" ? num(o.pick({"sample_rate", "#0", "r"}), rate)
                                            : num(o.pick({"osr", "#0"}), rate);
    if (!value) return Error(value.error());
    const auto target = rate_option(f, *value);
    if (!target) return Error(target.error());
    if (f.name == "aresample" && *target != s.rate && !s.samples.empty()) {
      auto r = checked_resample("aresample", s, *target);
      if (!r) return Error(r.error());
      s = std::move(*r);
    }
    s.rate = *target;
    return {};
  }
  if (f.name == "bass") {
    const auto gain_text = o.pick({"g", "gain"});
    // A plain number of decibels, read without num because num would turn "6dB" into a factor.
    // Text that parse_number refuses means no gain.
    const double gain = gain_text ? parse_number(*gain_text).value_or(0.0) : 0.0;
    const auto freq = num(o.pick({"f", "frequency"}), 100.0);
    if (!freq) return Error(freq.error());
    if (!s.samples.empty()) run_biquad(s, low_shelf(gain, *freq, s.rate));
    return {};
  }
  if (f.name == "lowpass" || f.name == "highpass") {
    const bool high = f.name == "highpass";
    const auto freq = num(o.pick({"f", "frequency", "#0"}), high ? 3000.0 : 500.0);
    if (!freq) return Error(freq.error());
    if (!s.samples.empty()) run_biquad(s, pass_filter(*freq, s.rate, high));
    return {};
  }
  // An unknown filter fails the whole graph, so a sound is not rendered with a step left out.
  return Error(fmt::format("filter graph: the built-in mixer has no `{}`", f.name));
}

// The list holds the streams of the chain so far. amix joins them all into one, asplit replaces
// the list with copies of the last stream, and the other filters change the last stream in place.
[[nodiscard]] tl::expected<void, std::string> apply(const Filter& f, std::vector<Signal>& list) {
  if (f.name == "amix") {
    tl::expected<void, std::string> status;
    Signal mixed = amix(list, status);
    if (!status) return status;
    list.clear();
    list.push_back(std::move(mixed));
    return {};
  }
  // Tested after amix, which accepts an empty list and gives an empty signal, but before back(),
  // which needs an element.
  if (list.empty()) return Error(fmt::format("filter graph: {} has no input", f.name));
  Signal last = std::move(list.back());
  list.pop_back();
  if (f.name == "asplit") {
    const auto count = num(f.options.pick({"outputs", "#0"}), 2.0);
    if (!count) return Error(count.error());
    // 0, negative and NaN counts... give at least one copy, so the chain does not lose its stream
    // here.
    const std::uint64_t copies = std::max<std::uint64_t>(count_of(*count), 1);
    if (copies > kMaxSplit) {
      return Error(fmt::format("filter graph: asplit makes {} copies (at most {})", copies, kMaxSplit));
    }
    if (auto ok = check_length("asplit", copies * last.samples.size()); !ok) return ok;
    list.assign(static_cast<std::size_t>(copies), last);
    return {};
  }
  if (auto ok = transform(f, last); !ok) return ok;
  list.push_back(std::move(last));
  return {};
}

}  // namespace

// A missing option gives the fallback, while one that is present but unreadable is an error. "dB"
// values become amplitude factors: "20 dB" gives 10^(20 / 20) = 10.
tl::expected<double, std::string> num(std::optional<std::string_view> text, double fallback) {
  if (!text) return fallback;
  std::string_view t = trim(*text);
  std::optional<double> value;
  if (t.size() >= 2 && t.substr(t.size() - 2) == "dB") {
    if (const auto db = parse_number(trim(t.substr(0, t.size() - 2)))) value = std::pow(10.0, *db / 20.0);
  } else {
    value = parse_number(t);
  }
  if (!value) return Error(fmt::format("filter graph: bad number {}", bv_base::text::quoted(*text)));
  return *value;
}

// Runs the chains in the order written, passing streams between them through labels, so a label
// must be made before the chain that reads it. The inputs start out as "0:a", "1:a" and so on, as
// copies, because the caller's signals must stay unchanged.
tl::expected<Signal, std::string> run_graph(std::span<const Signal> inputs, std::string_view filter) {
  std::map<std::string, Signal, std::less<>> labels;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i].rate == 0) return Error(fmt::format("filter graph: input {} has a sample rate of 0", i));
    labels[fmt::format("{}:a", i)] = inputs[i];
  }
  std::optional<Signal> last_output;
  for (const Chain& chain : parse_graph(filter)) {
    std::vector<Signal> list;
    for (const auto& label : chain.inputs) {
      const auto it = labels.find(label);
      if (it == labels.end()) return Error(fmt::format("filter graph: no stream [{}]", label));
      // Reading a label uses it up: the stream is moved out and the label erased, so a second
      // reader fails with "no stream". asplit is the way to feed one stream to two chains.
      list.push_back(std::move(it->second));
      labels.erase(it);
    }
    for (const auto& f : chain.filters) {
      if (auto ok = apply(f, list); !ok) return Error(ok.error());
    }
    if (!chain.outputs.empty()) {
      if (chain.outputs.size() != list.size()) {
        return Error(fmt::format("filter graph: {} outputs for {} streams in {}",
                                 chain.outputs.size(), list.size(), chain.text));
      }
      // Copied here because the loop below moves the list's signals into the labels.
      last_output = list.back();
      for (std::size_t i = 0; i < list.size(); ++i) {
        labels.insert_or_assign(chain.outputs[i], std::move(list[i]));
      }
    } else if (list.empty()) {
      last_output.reset();
    } else {
      last_output = std::move(list.back());
    }
  }
  // The label "out" wins; otherwise the result is the last stream of the last chain.
  if (const auto it = labels.find("out"); it != labels.end()) return std::move(it->second);
  if (last_output) return std::move(*last_output);
  return Error(std::string("filter graph: no output"));
}

// Decodes the sources, runs the graph, brings the result to the output rate, sets its level and
// writes a WAV. The level is measured after resampling, on the samples that are written.
tl::expected<std::vector<std::uint8_t>, std::string> render(
    std::span<const std::vector<std::uint8_t>> sources, std::string_view filter,
    const mapping::Level& level, const std::atomic<bool>* cancel) {
  // A null pointer means the work cannot be cancelled. The flag is read between steps, so a
  // running step finishes first; relaxed order is enough because no other data depends on the
  // flag.
  const auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
  std::vector<Signal> inputs;
  inputs.reserve(sources.size());
  for (const auto& bytes : sources) {
    if (cancelled()) return Error("cancelled");
    auto s = decode(bytes);
    if (!s) return Error(s.error());
    inputs.push_back(std::move(*s));
  }
  if (cancelled()) return Error("cancelled");
  auto result = run_graph(inputs, filter);
  if (!result) return Error(result.error());
  if (cancelled()) return Error("cancelled");
  Signal s = std::move(*result);
  if (s.rate != kOutputRate) {
    auto r = checked_resample("the output rate", s, kOutputRate);
    if (!r) return Error(r.error());
    s = std::move(*r);
  }
  if (cancelled()) return Error("cancelled");
  double gain = 0.0;
  if (level.kind == mapping::Level::Kind::peak) {
    // The same value as the 1e-9 floor below gives, so an empty signal and an all-zero one get the
    // same gain.
    double peak_db = -180.0;
    if (!s.samples.empty()) {
      float peak = 0.0f;
      for (const float v : s.samples) peak = std::max(peak, std::fabs(v));
      peak_db = 20.0 * std::log10(std::max(static_cast<double>(peak), 1e-9));
    }
    // With a target of -1 and a peak of 0.5 (-6.02 dB) the gain is 5.02 dB, a factor of 1.78, and
    // the new peak is 0.89.
    gain = level.target - peak_db;
  } else {
    gain = level.target - loudness(s);
  }
  const float factor = bv_base::convert::to_f32(std::pow(10.0, gain / 20.0));
  // A loudness target can push single peaks beyond full scale; they are cut off here.
  for (float& v : s.samples) v = std::clamp(v * factor, -1.0f, 1.0f);
  return wav(s);
}

}  // namespace bv_import::sound
