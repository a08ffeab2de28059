// The read loop of the master's statistics connections, over a stream in memory: the request
// arrives in pieces (sizes from the input) with time passing between reads. Nothing crashes;
// the loop answers at most once, only after the blank line that ends a head arrived, never after
// reading more than the size limit past it, and never when the time limit had passed before the
// last read; an answer is one of the four, its Content-Length the length of its body.
// Layout: byte 0 seeds the piece sizes, byte 1 gives the milliseconds each read takes, the rest
// is the bytes the client sends (then it closes).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "bv_master/stats.hpp"

namespace {

class MemoryStream final : public bv_master::StatsStream {
 public:
  MemoryStream(std::string_view bytes, std::uint8_t seed, std::chrono::milliseconds per_read)
      : rest_(bytes), seed_(seed), per_read_(per_read) {}

  tl::expected<std::size_t, std::string> read(std::span<char> buffer) override {
    before_last_read_ = elapsed_;
    elapsed_ += per_read_;
    seed_ = static_cast<std::uint8_t>(seed_ * 73 + 41);
    const std::size_t want = std::min<std::size_t>({rest_.size(), buffer.size(), std::size_t{seed_} * 4 + 1});
    std::memcpy(buffer.data(), rest_.data(), want);
    rest_.remove_prefix(want);
    read_.append(buffer.data(), want);
    return want;
  }

  tl::expected<void, std::string> write(std::string_view bytes) override {
    if (!written_.empty()) __builtin_trap();  // one answer per connection
    written_ = bytes;
    return {};
  }

  std::chrono::steady_clock::duration elapsed() const override { return elapsed_; }

  std::chrono::steady_clock::duration before_last_read() const { return before_last_read_; }
  const std::string& read_bytes() const { return read_; }
  const std::string& written() const { return written_; }

 private:
  std::string_view rest_;
  std::uint8_t seed_;
  std::chrono::milliseconds per_read_;
  std::chrono::steady_clock::duration elapsed_{};
  std::chrono::steady_clock::duration before_last_read_{};
  std::string read_;
  std::string written_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  bv_master::StatsDocument document;
  document.replace("{\"servers\":[]}");
  bv_master::StatsLimits limits;
  limits.max_request = 1024;
  const std::optional<std::string> expected = bv_master::basic_credential("u", "p");
  for (const auto& credential : {std::optional<std::string>{}, expected}) {
    MemoryStream stream(bytes, data[0], std::chrono::milliseconds(data[1] * 4));
    const auto served = bv_master::serve_request(stream, credential, document, limits);
    if (!served) __builtin_trap();  // memory reads and writes never fail
    const std::string& read = stream.read_bytes();
    const std::string& answer = stream.written();
    const std::size_t end = read.find("\r\n\r\n");
    if (answer.empty()) continue;
    if (end == std::string::npos || read.size() > limits.max_request + 2048 ||
        stream.before_last_read() > limits.total) {
      __builtin_trap();
    }
    if (!answer.starts_with("HTTP/1.1 200 OK\r\n") && !answer.starts_with("HTTP/1.1 401 Unauthorized\r\n") &&
        !answer.starts_with("HTTP/1.1 404 Not Found\r\n") && !answer.starts_with("HTTP/1.1 405 Method Not Allowed\r\n")) {
      __builtin_trap();
    }
    const auto length_at = answer.find("\r\nContent-Length: ");
    const auto body_at = answer.find("\r\n\r\n");
    if (length_at == std::string::npos || body_at == std::string::npos ||
        std::stoul(answer.substr(length_at + 18)) != answer.size() - body_at - 4) {
      __builtin_trap();
    }
  }
  return 0;
}
