/*
 * Range-checks a double, then rounds it.
 */
#include "rules/Rounding.h"

#include "rules/Errors.h"

namespace telvex {

int toWhole(double value) {
  // Negated so that NaN fails too; 32767.4 overflows before rounding.
  if (!(value >= -32768.0 && value <= 32767.0)) raiseError(kOverflow);
  return static_cast<int>(roundHalfEven(value));
}

}  // namespace telvex
