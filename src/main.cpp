#include "app/Launcher.h"

int main() { return telvex::runTelvex(); }
