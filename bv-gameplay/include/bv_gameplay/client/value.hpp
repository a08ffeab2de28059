// Script-style values: the client keeps much of its HUD and input state as loosely typed
// variables that read as a number or as text whatever they hold, the way the old client
// scripts did. Numbers read with the C-like legacy rules and round to 32-bit floats.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace bv_gameplay::client::value {

class Val {
 public:
  // A variable that was never set holds the empty text.
  Val() = default;
  static Val Int(std::int32_t v) { return Val(Variant(std::in_place_index<0>, v)); }
  static Val Float(float v) { return Val(Variant(std::in_place_index<1>, v)); }
  static Val Text(std::string v) { return Val(Variant(std::in_place_index<2>, std::move(v))); }

  // The value as a number; always a 32-bit float value. An Int reads its 32 bits as unsigned
  // (a stored -1 reads as 4294967295, rounded to float precision); a Text reads through lf.
  double float_() const;
  // The value as text: an Int in signed decimal, a Float by format_g, a Text as it is.
  std::string string() const;

  // 0 Int, 1 Float, 2 Text.
  std::size_t index() const { return v_.index(); }

  friend bool operator==(const Val&, const Val&) = default;

 private:
  using Variant = std::variant<std::int32_t, float, std::string>;
  explicit Val(Variant v) : v_(std::move(v)) {}

  Variant v_{std::in_place_index<2>};
};

// A number text read by atof and rounded to a 32-bit float; 0 for a text above 255 bytes.
double lf(std::string_view text);
// A whole number read like C atoi with 32-bit wrap-around; 0 for a text above 255 bytes.
std::int32_t lu(std::string_view text);
// A number text read by atof, without length limit or rounding.
double sf(std::string_view text);
// format_g of the number.
std::string fs(double value);

}  // namespace bv_gameplay::client::value
