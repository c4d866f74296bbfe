// A menu as one table: each item's text and what choosing it does.
#pragma once

#include <span>

#include "actions/Program.h"
#include "dialogs/ItemList.h"

namespace telvex {

struct MenuAction {
  const char* text;
  void (*run)(Program&);  // nullptr: the item leaves the menu
};

// The item list the menu shows: the texts in the table's order.
ItemList itemTexts(std::span<const MenuAction> menu);

// Runs the action of each item whose number is currentChoice, testing the items in order, so that
// an action that changes currentChoice decides what the tests after it see. True when the chosen
// item leaves the menu.
bool runChosen(std::span<const MenuAction> menu, Program& program);

}  // namespace telvex
