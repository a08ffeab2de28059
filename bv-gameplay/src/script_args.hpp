// Positional reading of script arguments, shared by the message and kind parsers.
#pragma once

#include <span>
#include <string>

#include "bv_gameplay/msg.hpp"

namespace bv_gameplay::msg {

// Reads script arguments by position; a missing argument is an empty text or an empty plain
// Value.
class ArgReader {
 public:
  explicit ArgReader(std::span<const Value> args) : args_(args) {}

  std::string text(std::size_t i) const { return i < args_.size() ? args_[i].text : std::string(); }
  Value value(std::size_t i) const { return i < args_.size() ? args_[i] : Value{}; }
  // The arguments from position i on (empty past the end).
  std::span<const Value> from(std::size_t i) const {
    return i < args_.size() ? args_.subspan(i) : std::span<const Value>();
  }

 private:
  std::span<const Value> args_;
};

}  // namespace bv_gameplay::msg
