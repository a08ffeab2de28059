// Tagged texts from a peer: the receiving table reads any stream without crashing or growing
// past its cap, and every text it returns travels through put_text unchanged. The input is read
// as 16 messages in a row by one receiver, as a connection's table outlives its messages, so a
// few kilobytes of new entries reach the cap.
#include <cstddef>
#include <cstdint>
#include <span>

#include "bv_net/msg.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bv_net;
  msg::TextRx rx;
  for (int message = 0; message < 16; ++message) {
    bits::BitReader r(std::span(data, size));
    for (;;) {  // every text read takes bits, so the stream ends
      const std::size_t before = rx.size();
      auto t = rx.get(r);
      if (!t) {
        if (rx.size() != before) __builtin_trap();  // a failed read leaves the table alone
        break;
      }
      if (rx.size() > msg::kTextTableCap) __builtin_trap();
      bits::BitWriter w;
      msg::put_text(w, t->text);
      const auto bytes = w.finish();
      bits::BitReader back(bytes);
      msg::TextRx plain;
      auto round = plain.get_text(back);
      if (!round || *round != t->text) __builtin_trap();
    }
  }
  bits::BitReader counts(std::span(data, size));
  if (auto c = msg::get_count(counts); c && *c > size) __builtin_trap();
  return 0;
}
