/*
 * Draws the whole menu once, then redraws just two items per key: the one left and the one
 * reached, which has text and background colours swapped. Enter, Esc or an item's first character
 * ends the loop, and the screen is cleared.
 */
#include "dialogs/Menu.h"

#include "console/Console.h"
#include "console/KeyCodes.h"

namespace telvex {
namespace {

constexpr const char* kTitle = "TELVARO Gateway BY Quillmarsh";
constexpr const char* kDashes = "-----------------------------";

struct MenuLayout {
  const ItemList& items;
  // Every second row, centred on row 13: 5 items take rows 9 to 17, and 11 take rows 3 to 23, just
  // below the title.
  int row(int item) const { return (12 - items.count()) + 2 * item; }
  int column(int item) const { return centredColumn(items[item]); }
};

void drawItem(Console& console, const MenuLayout& layout, int item, float text, float background) {
  console.setColours(text, background);
  console.moveCursor(layout.row(item), layout.column(item));
  console.writeText(layout.items[item]);
}

}  // namespace

void showMenu(Console& console, const ItemList& items, float foreground, float background, int& currentChoice) {
  const MenuLayout layout{items};
  const int n = items.count();

  console.setColours(foreground, background);
  console.clearScreen();
  console.moveCursor(1, 26);
  console.writeLine(kTitle);
  console.moveCursor(2, 26);
  console.writeLine(kDashes);
  for (int i = 1; i <= n; ++i) {
    console.moveCursor(layout.row(i), layout.column(i));
    console.writeLine(items[i]);
    console.writeLine("");
  }

  bool running = true;
  // The caller's value is ignored. The list needs an item, since operator[] throws for position 1
  // of an empty one.
  currentChoice = 1;
  int previous = 1;
  while (running) {
    // Old item first: when both are the same, as on the first pass, the highlight must be drawn
    // last.
    drawItem(console, layout, previous, foreground, background);
    drawItem(console, layout, currentChoice, background, foreground);
    previous = currentChoice;

    const std::string key = console.nextKey();
    const int value = keyValue(key);
    if (value == keys::kEnter) running = false;
    if (value == keys::kEscape) {
      running = false;
      currentChoice = n;
    }
    if (key.size() == 1) {
      // First-character choice: runs down to item 1, so the lowest match wins.
      for (int j = n; j >= 1; --j) {
        if (items[j].empty() || value != static_cast<unsigned char>(items[j].front())) continue;
        currentChoice = j;
        drawItem(console, layout, previous, foreground, background);
        drawItem(console, layout, j, background, foreground);
        running = false;
      }
    } else if (value == keys::kUp) {
      currentChoice -= 1;
    } else if (value == keys::kDown) {
      currentChoice += 1;
    } else if (value == keys::kHome || value == keys::kPageUp) {
      currentChoice = 1;
    } else if (value == keys::kEnd || value == keys::kPageDown) {
      currentChoice = n;
    }
    // Wraps around: Down on item n gives n + 1, so 1; Up on item 1 gives 0, so n.
    if (currentChoice > n) currentChoice = 1;
    if (currentChoice < 1) currentChoice = n;
  }
  // The last item drawn left the colours swapped.
  console.setColours(foreground, background);
  console.clearScreen();
}

}  // namespace telvex
