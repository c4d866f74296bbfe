// The error number an action raises, 0 when it raises none.
#pragma once

#include "rules/Errors.h"

namespace telvex::testing {

template <typename Action>
int errorOf(Action action) {
  try {
    action();
  } catch (const RuntimeError& e) {
    return e.number();
  }
  return 0;
}

}  // namespace telvex::testing
