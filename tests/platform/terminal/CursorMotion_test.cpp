// The renderer's choice of cursor motion: the bytes for a move on an entry, and where they put
// the cursor of a terminal (libvterm) that stood at the start.
#include "platform/terminal/CursorMotion.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "platform/terminal/TerminalRenderer.h"
#include "platform/terminal/TerminalTestSupport.h"
#include "platform/terminal/Terminfo.h"

namespace telvex {
namespace {

using namespace terminal_test;

struct MotionCase {
  const char* entry;
  CursorPlace from;  // 0s: not known
  CursorPlace to;
  const char* bytes;  // as printable() spells them
};

// xterm-256color and linux have every move; vt100 has neither hpa nor vpa; ansi's cub1 is a CSI.
// clang-format off
const MotionCase kCases[] = {
    // One column: cuf1, cub1, where they are shorter than anything else.
    {"xterm-256color", {5, 10}, {5, 11}, "\\e[C"},
    {"xterm-256color", {5, 10}, {5, 9}, "^H"},
    {"ansi", {5, 10}, {5, 9}, "\\e[D"},
    {"linux", {5, 79}, {5, 80}, "\\e[C"},
    {"linux", {5, 2}, {5, 1}, "^H"},
    // Two columns or more along the row: cuf, cub, hpa, cr.
    {"xterm-256color", {5, 10}, {5, 12}, "\\e[2C"},
    {"xterm-256color", {5, 12}, {5, 10}, "\\e[2D"},
    {"xterm-256color", {5, 10}, {5, 30}, "\\e[30G"},
    {"xterm-256color", {5, 30}, {5, 10}, "\\e[10G"},
    {"xterm-256color", {5, 10}, {5, 1}, "^M"},
    {"vt100", {5, 10}, {5, 30}, "\\e[20C"},
    {"vt100", {5, 30}, {5, 3}, "\\e[27D"},
    // Along the column: vpa, cud, cuu.
    {"xterm-256color", {5, 10}, {8, 10}, "\\e[8d"},
    {"xterm-256color", {8, 10}, {3, 10}, "\\e[3d"},
    {"vt100", {5, 10}, {8, 10}, "\\e[3B"},
    {"vt100", {8, 10}, {6, 10}, "\\e[2A"},
    // Elsewhere, or from an unknown place: cup, or home for the top left.
    {"xterm-256color", {5, 10}, {7, 12}, "\\e[7;12H"},
    {"xterm-256color", {0, 0}, {5, 11}, "\\e[5;11H"},
    {"xterm-256color", {0, 0}, {1, 1}, "\\e[H"},
    {"xterm-256color", {5, 10}, {1, 1}, "\\e[H"},
    {"vt100", {25, 80}, {1, 2}, "\\e[1;2H"},
};
// clang-format on

TEST(CursorMotion, TheShortestMoveOfTheEntryLandsWhereItShould) {
  std::map<std::string, std::unique_ptr<Terminfo>> entries;
  for (const MotionCase& c : kCases) {
    SCOPED_TRACE(std::string(c.entry) + " from " + std::to_string(c.from.row) + "," + std::to_string(c.from.column) +
                 " to " + std::to_string(c.to.row) + "," + std::to_string(c.to.column));
    auto& ti = entries[c.entry];
    if (!ti) ti = Terminfo::load(c.entry);
    ASSERT_TRUE(ti) << "entry not installed";
    const TerminalCapabilities caps(*ti);
    const std::string move = cursorMotion(*ti, caps, c.from, c.to);
    EXPECT_EQ(printable(move), c.bytes);

    VirtualTerminal term(25, 80);
    const CursorPlace start = c.from.row > 0 ? c.from : CursorPlace{13, 40};  // anywhere will do
    term.feed(ti->format("cup", start.row - 1, start.column - 1));
    ASSERT_EQ(term.cursorRow(), start.row);
    ASSERT_EQ(term.cursorCol(), start.column);
    term.feed(move);
    EXPECT_EQ(term.cursorRow(), c.to.row);
    EXPECT_EQ(term.cursorCol(), c.to.column);
  }
}

}  // namespace
}  // namespace telvex
