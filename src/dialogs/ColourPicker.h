// The full-screen colour picker with a live preview of the candidate colour.
#pragma once

#include <string>

#include "dialogs/ItemList.h"

namespace telvex {

class Console;

// Shows one colour name at a time, written in that colour; Left/Right step with wrap-around, Enter
// takes the candidate, Esc restores the entry selection. Position p of names is colour p - 1.
// selection is in/out (a position); background is the screen background behind the dialog.
// Leaves the dialog on the screen and the last preview colours current.
void pickColour(Console& console, const ItemList& names, const std::string& title, float& selection, float background);

}  // namespace telvex
