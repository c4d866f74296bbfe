// What the renderer's tests share: a renderer without a terminal behind it, and the main menu
// as the menu draws it.
#pragma once

#include <memory>
#include <string>

#include "console/Screen.h"
#include "platform/terminal/TerminalRenderer.h"
#include "platform/terminal/Terminfo.h"

namespace telvex::renderer_test {

// A renderer for a terminfo entry, with no terminal behind it: a present is the bytes it makes.
struct Rig {
  explicit Rig(int rows = 25, int cols = 80, const char* term = "xterm-256color", bool utf8 = true)
      : ti(Terminfo::load(term)) {
    if (ti && ti->has("cup")) renderer = std::make_unique<TerminalRenderer>(*ti, utf8, rows, cols);
  }
  bool drawing() const { return renderer != nullptr; }
  std::string present(const Screen& screen) {
    renderer->setModel(screen);
    return renderer->render();
  }
  std::unique_ptr<Terminfo> ti;
  std::unique_ptr<TerminalRenderer> renderer;
};

// The six items of the main menu and of the Setup menu as the menu lays them out, in its default
// colours (11 on 0; the highlight swaps them, so its background 11 shows as 3).
struct MenuItemAt {
  const char* text;
  int row, column;
};
using MenuItems = MenuItemAt[6];
inline constexpr MenuItems kMenu = {{"Download File", 8, 34}, {"Download Files in TEMP.FIL", 10, 27},
                                    {"Upload File", 12, 35},  {"Configure", 14, 36},
                                    {"Setup", 16, 38},        {"Exit TELVARO", 18, 34}};
inline constexpr MenuItems kSetupMenu = {{"Foreground Colour", 8, 32}, {"Background Colour", 10, 32},
                                         {"Download Path", 12, 34},    {"Telvaro Path", 14, 34},
                                         {"Save Setup", 16, 35},       {"Exit", 18, 38}};

inline void writeItem(Screen& screen, const MenuItems& items, int item, bool highlighted) {
  if (highlighted) screen.setColours(0, 11);
  else screen.setColours(11, 0);
  screen.setCursor(items[item - 1].row, items[item - 1].column);
  screen.writeText(items[item - 1].text);
}
inline void writeItem(Screen& screen, int item, bool highlighted) { writeItem(screen, kMenu, item, highlighted); }

// A menu's first frame as the menu draws it on `screen`: cleared, the title, all items in the
// normal colours, then item 1 highlighted.
inline Screen menuFrame(const MenuItems& items, Screen screen = {}) {
  screen.setColours(11, 0);
  screen.clear();
  screen.setCursor(1, 26);
  screen.writeLine("TELVARO Gateway BY Quillmarsh");
  screen.setCursor(2, 26);
  screen.writeLine(std::string(29, '-'));
  for (int i = 1; i <= 6; ++i) writeItem(screen, items, i, false);
  writeItem(screen, items, 1, false);
  writeItem(screen, items, 1, true);
  return screen;
}
inline Screen firstMenuFrame() { return menuFrame(kMenu); }

}  // namespace telvex::renderer_test
