#include "app/Launcher.h"

namespace telvex {

int runTelvex() { return 0; }  // wired once the terminal device lands

}  // namespace telvex
