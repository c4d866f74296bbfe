/*
 * Turns a menu table into its item list and runs the entry whose 1-based number was chosen; a
 * choice of 0 matches no entry.
 */
#include "actions/MenuActions.h"

namespace telvex {

ItemList itemTexts(std::span<const MenuAction> menu) {
  ItemList items;
  for (const MenuAction& item : menu) items.add(item.text);
  return items;
}

bool runChosen(std::span<const MenuAction> menu, Program& program) {
  for (std::size_t i = 0; i < menu.size(); ++i) {
    if (program.currentChoice != static_cast<int>(i) + 1) continue;
    if (menu[i].run == nullptr) return true;
    menu[i].run(program);
  }
  return false;
}

}  // namespace telvex
