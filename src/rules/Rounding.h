// Whole numbers from doubles by exact arithmetic, without the maths library (the program links none,
// which shortens its start-up). Each holds for |value| < 2^63: the part after the point,
// value - trunc(value), is always representable, so no step rounds.
#pragma once

#include <cstdint>

namespace telvex {

namespace rounding_detail {

struct Split {
  std::int64_t whole;  // toward zero
  double fraction;     // the rest, with the value's sign; |fraction| < 1
};

constexpr Split split(double value) {
  const auto whole = static_cast<std::int64_t>(value);
  return {whole, value - static_cast<double>(whole)};
}

}  // namespace rounding_detail

// The nearest whole number, halves to the even one (as nearbyint in the default rounding mode).
constexpr std::int64_t roundHalfEven(double value) {
  auto [whole, fraction] = rounding_detail::split(value);
  const bool odd = (whole & 1) != 0;
  if (fraction > 0.5 || (fraction == 0.5 && odd)) return whole + 1;
  if (fraction < -0.5 || (fraction == -0.5 && odd)) return whole - 1;
  return whole;
}

// The nearest whole number, halves away from zero (as lround).
constexpr std::int64_t roundHalfAway(double value) {
  auto [whole, fraction] = rounding_detail::split(value);
  if (fraction >= 0.5) return whole + 1;
  if (fraction <= -0.5) return whole - 1;
  return whole;
}

// The smallest whole number not below value (as ceil).
constexpr std::int64_t roundUp(double value) {
  auto [whole, fraction] = rounding_detail::split(value);
  return fraction > 0 ? whole + 1 : whole;
}

// A single-precision value made whole: nearest, halves to even. Beyond the 16-bit range: "Overflow".
int toWhole(double value);

}  // namespace telvex
