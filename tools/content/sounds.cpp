// Makes the program's own sounds under an asset folder: the Moon maps' music track
// (sound/music/spacefighter.ogg, synthesized here as a seamless 16 s loop) and the seven
// announcer lines (sound/voice/voc*.ogg, spoken by espeak-ng, trimmed, filtered and levelled).
// Everything is computed deterministically, so running it twice gives the same files.
//
//   bv_content_sounds ASSET_FOLDER
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <bv_assets/vorbis.hpp>
#include <bv_import/sound.hpp>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using bv_import::sound::Signal;

constexpr double kTau = 2.0 * std::numbers::pi;

// ---- music ----

constexpr std::uint32_t kMusicRate = 22050;
constexpr double kBeat = 0.5;                  // 120 beats per minute
constexpr int kBars = 8;                       // of four beats: a 16 s loop
constexpr std::size_t kLoop = static_cast<std::size_t>(kBars * 4 * kBeat * kMusicRate);

double midi_hz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// A small deterministic noise source (a linear congruential generator).
struct Noise {
  std::uint32_t state = 0x2545F491u;
  float next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
  }
};

// Adds a note into the loop buffer, its last 10 ms faded out so it ends without a click; what
// runs past the end wraps to the start, so the loop joins without a seam.
template <typename Fn>
void add(std::vector<float>& loop, double start, double length, Fn sample) {
  const auto first = static_cast<std::size_t>(std::llround(start * kMusicRate));
  const auto count = static_cast<std::size_t>(std::llround(length * kMusicRate));
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / kMusicRate;
    const auto release = static_cast<float>(std::min(1.0, (length - t) / 0.01));
    loop[(first + i) % loop.size()] += release * sample(t);
  }
}

std::vector<float> music() {
  std::vector<float> loop(kLoop, 0.0f);
  // A minor, F, C, G: two bars each.
  const std::array<std::array<int, 3>, 4> chords{{{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}}};
  Noise noise;
  for (int bar = 0; bar < kBars; ++bar) {
    const auto& chord = chords[static_cast<std::size_t>(bar / 2)];
    const double bar_start = bar * 4 * kBeat;
    // Pad: the chord in slightly detuned sine pairs, swelling over the bar.
    for (const int note : chord) {
      const double f = midi_hz(note);
      add(loop, bar_start, 4 * kBeat + 0.3, [f](double t) {
        const double env = std::min(t / 0.4, 1.0) * std::exp(-0.25 * t) * std::min(1.0, (2.3 - t) / 0.3);
        return static_cast<float>(0.045 * env * (std::sin(kTau * f * t) + std::sin(kTau * f * 1.004 * t)));
      });
    }
    // Bass: the root on every eighth, with a few harmonics and a quick decay.
    const double root = midi_hz(chord[0] - 24);
    for (int eighth = 0; eighth < 8; ++eighth) {
      const double f = eighth % 4 == 3 ? root * 1.5 : root;
      add(loop, bar_start + eighth * kBeat / 2, kBeat / 2, [f](double t) {
        const double env = std::exp(-6.0 * t);
        double v = 0.0;
        for (int h = 1; h <= 5; ++h) v += std::sin(kTau * f * h * t) / h;
        return static_cast<float>(0.12 * env * v);
      });
    }
    // Lead arpeggio on sixteenths, up the chord over two octaves; quieter in the first half.
    const double level = bar < 4 ? 0.035 : 0.06;
    for (int step = 0; step < 16; ++step) {
      const int note = chord[static_cast<std::size_t>(step % 3)] + 12 * (1 + (step / 3) % 2);
      const double f = midi_hz(note);
      add(loop, bar_start + step * kBeat / 4, kBeat / 2, [f, level](double t) {
        const double env = std::exp(-9.0 * t);
        const double square = std::sin(kTau * f * t) + std::sin(3 * kTau * f * t) / 3.0 +
                               std::sin(5 * kTau * f * t) / 5.0;
        return static_cast<float>(level * env * square);
      });
    }
    // Drums: kick on beats 1 and 3, snare on 2 and 4, hats on the eighths.
    for (int beat = 0; beat < 4; ++beat) {
      const double at = bar_start + beat * kBeat;
      if (beat % 2 == 0) {
        add(loop, at, 0.3, [](double t) {
          const double phase = kTau * (50.0 * t + 60.0 * (1.0 - std::exp(-t * 30.0)) / 30.0);
          return static_cast<float>(0.35 * std::exp(-9.0 * t) * std::sin(phase));
        });
      } else {
        add(loop, at, 0.2, [&noise](double t) {
          return static_cast<float>(std::exp(-18.0 * t) * (0.12 * noise.next() + 0.1 * std::sin(kTau * 190.0 * t)));
        });
      }
    }
    for (int eighth = 0; eighth < 8; ++eighth) {
      float previous = 0.0f;
      add(loop, bar_start + eighth * kBeat / 2, 0.05, [&noise, &previous](double t) {
        const float n = noise.next();
        const float high = n - previous;  // a first difference: only the hiss
        previous = n;
        return static_cast<float>(0.05 * std::exp(-60.0 * t)) * high;
      });
    }
  }
  return loop;
}

// ---- voices ----

struct Line {
  const char* file;
  const char* text;
};

constexpr std::array<Line, 7> kLines{{{"vocarea", "Area!"},
                                      {"vocbounce", "Bounce!"},
                                      {"vochealth", "Health!"},
                                      {"vocmortar", "Mortar!"},
                                      {"vocreload", "Reload!"},
                                      {"vocscatter", "Scatter!"},
                                      {"vocspeedy", "Speedy!"}}};

// What a program prints on standard output, started with an argument vector (no shell).
bool run(const std::vector<std::string>& args, std::vector<std::uint8_t>& out) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    return false;
  }
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
    if (got > 0) {
      out.insert(out.end(), buffer, buffer + got);
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipe_fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The part between the first and the last sample above the threshold, with a little air.
Signal trimmed(Signal s) {
  const auto loud = [](float v) { return std::fabs(v) > 0.01f; };
  const auto first = std::find_if(s.samples.begin(), s.samples.end(), loud);
  const auto last = std::find_if(s.samples.rbegin(), s.samples.rend(), loud).base();
  if (first >= last) return Signal{{}, s.rate};
  const auto margin = static_cast<std::ptrdiff_t>(s.rate / 50);  // 20 ms
  const auto begin = std::max(s.samples.begin(), first - std::min(margin, first - s.samples.begin()));
  const auto end = last + std::min(margin, s.samples.end() - last);
  return Signal{std::vector<float>(begin, end), s.rate};
}

// Loudness -16 LUFS, unless that would bring the peak above -1 dBFS.
void level(Signal& s) {
  float peak = 0.0f;
  for (const float v : s.samples) peak = std::max(peak, std::fabs(v));
  const double by_loudness = -16.0 - bv_import::sound::loudness(s);
  const double by_peak = -1.0 - 20.0 * std::log10(std::max(static_cast<double>(peak), 1e-9));
  const auto factor = static_cast<float>(std::pow(10.0, std::min(by_loudness, by_peak) / 20.0));
  for (float& v : s.samples) v *= factor;
}

bool write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

bool write_ogg(const fs::path& path, const Signal& s, float quality) {
  const auto ogg = bv_assets::vorbis::encode(s.samples, s.rate, 1, {.quality = quality});
  if (!ogg) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), ogg.error().message.c_str());
    return false;
  }
  if (!write(path, *ogg)) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  std::printf("%s: %zu bytes\n", path.c_str(), ogg->size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bv_content_sounds ASSET_FOLDER\n");
    return 2;
  }
  const fs::path assets = argv[1];
  if (!write_ogg(assets / "sound/music/spacefighter.ogg", Signal{music(), kMusicRate}, 0.1f)) return 1;

  for (const Line& line : kLines) {
    std::vector<std::uint8_t> speech;
    if (!run({"espeak-ng", "-v", "en-us+m3", "-s", "145", "-p", "30", "-a", "180", "--stdout", line.text},
             speech)) {
      std::fprintf(stderr, "espeak-ng failed for \"%s\" (install it with tools/setup.sh --content)\n",
                   line.text);
      return 1;
    }
    auto decoded = bv_import::sound::decode(speech);
    if (!decoded) {
      std::fprintf(stderr, "espeak-ng output for \"%s\": %s\n", line.text, decoded.error().c_str());
      return 1;
    }
    Signal voice = trimmed(std::move(*decoded));
    const double seconds = static_cast<double>(voice.samples.size()) / voice.rate;
    // A little radio edge: the rumble cut, the body lifted, the ends faded.
    const std::string graph = fmt::format(
        "[0:a]aresample=44100,highpass=f=150,bass=g=3:f=220,afade=t=in:d=0.01,"
        "afade=t=out:st={:.4f}:d=0.02",
        std::max(seconds - 0.02, 0.0));
    const Signal inputs[] = {voice};
    auto shaped = bv_import::sound::run_graph(inputs, graph);
    if (!shaped) {
      std::fprintf(stderr, "%s: %s\n", line.file, shaped.error().c_str());
      return 1;
    }
    level(*shaped);
    if (!write_ogg(assets / "sound/voice" / (std::string(line.file) + ".ogg"), *shaped, 0.3f)) return 1;
  }
  return 0;
}
