#include "dialogs/ColourPicker.h"

#include "console/Colours.h"
#include "console/Console.h"
#include "console/KeyCodes.h"
#include "rules/Rounding.h"

namespace telvex {
namespace {

constexpr const char* kInstruction = "Use arrow keys to change.   <RET> to select.";
constexpr int kCandidateRow = 9;

// The list position a selection stands for, or 0 when it names no entry of the list (possible only
// for the entry value, from a hand-edited settings file).
int positionOf(float selection, int count) {
  if (!(selection > -1.0f && selection < static_cast<float>(count) + 1.0f)) return 0;
  const int position = toWhole(selection);
  return position >= 1 && position <= count ? position : 0;
}

// The candidate's name, empty for a selection outside the list.
const std::string& nameOf(const ItemList& names, float selection) {
  return names[positionOf(selection, names.count())];  // position 0 holds the empty text
}

// Text in the candidate colour; the screen background unless that would hide the text.
void setPreviewColours(Console& console, float selection, float background) {
  const float colour = selection - 1;
  float behind = background;
  if (colour == background) behind = background != colours::kBlack ? colours::kBlack : colours::kHighIntensityWhite;
  console.setColours(colour, behind);
}

}  // namespace

void pickColour(Console& console, const ItemList& names, const std::string& title, float& selection, float background) {
  const int n = names.count();
  console.clearScreen();
  const float entry = selection;
  console.moveCursor(5, 19);
  console.writeLine(kInstruction);
  console.moveCursor(7, centredColumn(title));
  console.writeLine(title);

  bool running = true;
  float previous = selection;
  while (running) {
    // The blank is written in the colours current now: the previous candidate's preview colours.
    const std::string& previousName = nameOf(names, previous);
    console.moveCursor(kCandidateRow, centredColumn(previousName));
    console.writeLine(std::string(previousName.size(), ' '));

    // An entry selection outside the list draws nothing and keeps the entry colours.
    if (positionOf(selection, n) != 0) setPreviewColours(console, selection, background);
    const std::string& name = nameOf(names, selection);
    console.moveCursor(kCandidateRow, centredColumn(name));
    console.writeLine(name);
    previous = selection;

    const std::string key = console.nextKey();
    const int value = keyValue(key);
    if (value == keys::kEnter) running = false;
    if (value == keys::kEscape) {
      running = false;
      selection = entry;
    }
    if (value == keys::kLeft || value == keys::kDigit4) {
      selection -= 1;
    } else if (value == keys::kRight || value == keys::kDigit6) {
      selection += 1;
    }
    if (selection > static_cast<float>(n)) selection = 1;
    if (selection < 1) selection = static_cast<float>(n);
  }
}

}  // namespace telvex
