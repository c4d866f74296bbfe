// The full-screen selection menu.
#pragma once

#include "dialogs/ItemList.h"

namespace telvex {

class Console;

// Shows the items centred under the title, lets the user move the highlight and choose; leaves the
// chosen item number (1 to count) in currentChoice and the screen cleared in the normal colours.
void showMenu(Console& console, const ItemList& items, float foreground, float background, int& currentChoice);

}  // namespace telvex
