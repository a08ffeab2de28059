// Reading and writing a generated definition file of about 1 MB: a list of records with many
// number fields, a vector, a text and a few extra pairs. Beside it, the same document as JSON
// (each record an object, named values wrapped in an object under their name) parsed by the
// JSON libraries Debian ships (RapidJSON and nlohmann-json), so the readers are compared in one
// run.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "bv_assets/data/record.hpp"

namespace {

using namespace bv_assets::data;

// 24 number fields declared one by one, as the real records do.
struct TankDef {
  std::string name;
  std::optional<std::string> parent;
  std::optional<std::string> shape;
  std::optional<Vec3> offset;
  std::optional<Num> f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16,
      f17, f18, f19, f20, f21, f22, f23;
  Pairs extra;

  static constexpr std::string_view record_name = "TankDef";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = TankDef;
    return FieldList{
        name_field(&R::name), parent_field(&R::parent), field("shape", &R::shape),
        field("offset", &R::offset), field("max_speed", &R::f0), field("acceleration", &R::f1),
        field("turn_rate", &R::f2), field("mass", &R::f3), field("hover_height", &R::f4),
        field("armor", &R::f5), field("energy", &R::f6), field("energy_recharge", &R::f7),
        field("boost_speed", &R::f8), field("boost_cost", &R::f9), field("jump_force", &R::f10),
        field("drag", &R::f11), field("gravity_scale", &R::f12), field("camera_height", &R::f13),
        field("turret_speed", &R::f14), field("turret_limit", &R::f15), field("reload_ms", &R::f16),
        field("spring", &R::f17), field("damping", &R::f18), field("friction", &R::f19),
        field("bounce", &R::f20), field("radius", &R::f21), field("length", &R::f22),
        field("width", &R::f23), extra_field(&R::extra)};
  }
  bool operator==(const TankDef&) const = default;
};

struct Def {
  std::variant<TankDef, Generic> value;
  static constexpr std::array<std::string_view, 2> case_names{"TankDef", "Other"};
  bool operator==(const Def&) const = default;
};

std::vector<Def> make_defs(std::size_t target_bytes) {
  std::vector<Def> defs;
  std::size_t bytes = 0;
  unsigned seed = 1;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % 100000;
  };
  auto num = [&](bool fraction) {
    std::string t = std::to_string(next() % 5000);
    if (fraction) t += "." + std::to_string(next() % 1000);
    return *Num::parse(t);
  };
  while (bytes < target_bytes) {
    TankDef t;
    t.name = "Tank" + std::to_string(defs.size());
    if (defs.size() % 3) t.parent = "Tank0";
    t.shape = "models/tanks/t" + std::to_string(defs.size() % 18) + ".dts";
    t.offset = Vec3{num(true), num(false), num(true)};
    for (auto* f : {&t.f0, &t.f1, &t.f2, &t.f3, &t.f4, &t.f5, &t.f6, &t.f7, &t.f8, &t.f9, &t.f10,
                    &t.f11, &t.f12, &t.f13, &t.f14, &t.f15, &t.f16, &t.f17, &t.f18, &t.f19,
                    &t.f20, &t.f21, &t.f22, &t.f23}) {
      *f = num(next() % 2 == 0);
    }
    t.extra = {{"skin", "green"}, {"sound_idle", "TankIdle"}};
    // The written size of this record, so that the file comes out near the target.
    bytes += to_ron("", std::vector<Def>{Def{t}})->size() - 64;
    defs.push_back(Def{std::move(t)});
  }
  return defs;
}

const std::string& file_text() {
  static const std::string text = [] {
    auto t = to_ron("Generated tanks.\nSee bv_assets::data::defs for the fields.", make_defs(1 << 20));
    if (!t) std::abort();
    return *t;
  }();
  return text;
}

// The JSON value of a RON node: records and maps as objects, lists and tuples as arrays, a
// name before "(" as an object holding the value under that name, numbers as their text.
nlohmann::json json_of(const ron::Node& n, std::string_view source) {
  nlohmann::json v;
  switch (n.kind) {
    case ron::Kind::boolean:
      v = n.flag;
      break;
    case ron::Kind::number:
      v = nlohmann::json::parse(source.substr(n.begin, n.end - n.begin));
      break;
    case ron::Kind::string:
    case ron::Kind::character:
      v = std::string(n.str());
      break;
    case ron::Kind::ident:
      v = n.name() == "None" ? nlohmann::json() : nlohmann::json(std::string(n.name()));
      break;
    case ron::Kind::tuple:
    case ron::Kind::list:
      v = nlohmann::json::array();
      for (const auto& item : n.items()) v.push_back(json_of(item, source));
      break;
    case ron::Kind::record:
      v = nlohmann::json::object();
      for (const auto& item : n.items()) v[std::string(item.key())] = json_of(item, source);
      break;
    case ron::Kind::map:
      v = nlohmann::json::object();
      for (std::size_t i = 0; i + 1 < n.items().size(); i += 2) {
        v[std::string(n.items()[i].str())] = json_of(n.items()[i + 1], source);
      }
      break;
  }
  if (!n.name().empty() && n.kind != ron::Kind::ident) {
    return nlohmann::json{{std::string(n.name()), v}};
  }
  return v;
}

// The JSON twin of the definition file, indented by two blanks as the RON text is.
const std::string& json_text() {
  static const std::string text = [] {
    const auto doc = ron::parse(file_text());
    if (!doc) std::abort();
    return json_of(doc->root, doc->source).dump(2);
  }();
  return text;
}

void BM_RonParseTree(benchmark::State& state) {
  const auto& text = file_text();
  for (auto _ : state) {
    auto doc = ron::parse(text);
    if (!doc) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_RonReadDefs(benchmark::State& state) {
  const auto& text = file_text();
  for (auto _ : state) {
    auto defs = from_ron<std::vector<Def>>(text);
    if (!defs) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(defs);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["file_bytes"] = static_cast<double>(text.size());
}

void BM_JsonTwinRapidjson(benchmark::State& state) {
  const auto& text = json_text();
  for (auto _ : state) {
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    if (doc.HasParseError()) state.SkipWithError("JSON parse failed");
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["file_bytes"] = static_cast<double>(text.size());
}

void BM_JsonTwinNlohmann(benchmark::State& state) {
  const auto& text = json_text();
  for (auto _ : state) {
    auto doc = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The readers taken in turn within one benchmark, so that a busy machine slows them alike: RON
// into records against the JSON twin into each library's tree, in CPU time. "ron_over_X" is
// the time RON takes per byte over the time library X takes per byte (2 or less: within twice
// its time).
void BM_RonRecordsAgainstJsonTwin(benchmark::State& state) {
  const auto& ron_text = file_text();
  const auto& json = json_text();
  double ron_time = 0;
  double rapid_time = 0;
  double nlohmann_time = 0;
  for (auto _ : state) {
    const double t0 = thread_seconds();
    auto defs = from_ron<std::vector<Def>>(ron_text);
    const double t1 = thread_seconds();
    rapidjson::Document rapid;
    rapid.Parse(json.c_str());
    const double t2 = thread_seconds();
    auto tree = nlohmann::json::parse(json);
    const double t3 = thread_seconds();
    if (!defs || rapid.HasParseError()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(defs);
    benchmark::DoNotOptimize(rapid);
    benchmark::DoNotOptimize(tree);
    ron_time += t1 - t0;
    rapid_time += t2 - t1;
    nlohmann_time += t3 - t2;
  }
  const double n = static_cast<double>(state.iterations());
  const double ron_bytes = static_cast<double>(ron_text.size()) * n;
  const double json_bytes = static_cast<double>(json.size()) * n;
  state.counters["ron_MB_per_s"] = ron_bytes / ron_time / 1e6;
  state.counters["rapidjson_MB_per_s"] = json_bytes / rapid_time / 1e6;
  state.counters["nlohmann_MB_per_s"] = json_bytes / nlohmann_time / 1e6;
  state.counters["ron_over_rapidjson"] = (ron_time / ron_bytes) / (rapid_time / json_bytes);
  state.counters["ron_over_nlohmann"] = (ron_time / ron_bytes) / (nlohmann_time / json_bytes);
  state.SetBytesProcessed(static_cast<int64_t>(ron_bytes + 2 * json_bytes));
}

void BM_RonWriteDefs(benchmark::State& state) {
  const auto& text = file_text();
  const auto defs = *from_ron<std::vector<Def>>(text);
  for (auto _ : state) {
    auto out = to_ron("Generated tanks.", defs);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_LegacyFieldsRoundTrip(benchmark::State& state) {
  const auto defs = *from_ron<std::vector<Def>>(file_text());
  for (auto _ : state) {
    std::size_t n = 0;
    for (const auto& d : defs) {
      const auto& t = std::get<TankDef>(d.value);
      const auto back = from_fields<TankDef>(t.name, t.parent, to_fields(t));
      n += back.extra.size();
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * defs.size()));
}

}  // namespace

BENCHMARK(BM_RonParseTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RonReadDefs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonTwinRapidjson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonTwinNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RonRecordsAgainstJsonTwin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RonWriteDefs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LegacyFieldsRoundTrip)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
