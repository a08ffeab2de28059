// Tagged texts from a peer: the receiving table reads any stream without crashing or growing
// past its cap, and every text it returns travels through put_text unchanged.
#include <cstddef>
#include <cstdint>
#include <span>

#include "bv_net/msg.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bv_net;
  msg::TextRx rx;
  bits::BitReader r(std::span(data, size));
  for (int i = 0; i < 4096; ++i) {
    auto t = rx.get(r);
    if (!t) break;
    if (rx.size() > msg::kTextTableCap) __builtin_trap();
    bits::BitWriter w;
    msg::put_text(w, t->text);
    const auto bytes = w.finish();
    bits::BitReader back(bytes);
    msg::TextRx plain;
    auto round = plain.get_text(back);
    if (!round || *round != t->text) __builtin_trap();
  }
  bits::BitReader counts(std::span(data, size));
  if (auto c = msg::get_count(counts); c && *c > size) __builtin_trap();
  return 0;
}
