// The renderer on entries that lack something: background colour erase, colours, reverse video,
// every video attribute.
#include "platform/terminal/TerminalRenderer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/Screen.h"
#include "platform/terminal/RendererTestSupport.h"
#include "platform/terminal/TerminalTestSupport.h"

namespace telvex {
namespace {

using namespace terminal_test;
using namespace renderer_test;

// Main menu, Setup, main menu again, then the end blanks row 25: the bytes of each step after
// the first frame. Without bce only the cells that differ are sent, with no erase.
TEST(TerminalRenderer, ChangesOfScreenSendOnlyTheCellsThatDifferWithoutBce) {
  struct Steps {
    std::size_t first = 0, toSetup = 0, back = 0, end = 0;
    bool erased = false;  // an erase after the first frame
  };
  const auto run = [](const char* term) {
    Rig rig(25, 80, term);
    const TerminalCapabilities& caps = rig.renderer->capabilities();
    VirtualTerminal vt = terminalFor(25, 80, caps.xenl, caps.colour.erase);
    Steps steps;
    std::string later;
    const auto step = [&](const Screen& screen, std::size_t& bytes, bool first = false) {
      const std::string out = rig.present(screen);
      vt.feed(out);
      EXPECT_EQ(firstDifference(vt, screen, !caps.xenl), "") << term;
      bytes = out.size();
      if (!first) later += out;
    };
    Screen screen = firstMenuFrame();
    step(screen, steps.first, true);
    screen = menuFrame(kSetupMenu, screen);
    step(screen, steps.toSetup);
    screen = firstMenuFrame();
    step(screen, steps.back);
    screen.setColours(11, 0);  // the menu's normal colours, as it leaves them
    for (int c = 1; c <= kColumns; ++c) screen.setCell(kRows, c, screen.blankCell());
    step(screen, steps.end);
    steps.erased = later.find(rig.renderer->capabilities().clear) != std::string::npos;
    return steps;
  };
  const Steps xterm = run("xterm-256color");
  for (const char* term : {"tmux-256color", "screen", "screen-256color", "ansi"}) {
    SCOPED_TRACE(term);
    const Steps steps = run(term);
    EXPECT_FALSE(steps.erased);
    EXPECT_LE(static_cast<double>(steps.toSetup + steps.back), 1.3 * static_cast<double>(xterm.toSetup + xterm.back))
        << steps.toSetup << " + " << steps.back << " against " << xterm.toSetup << " + " << xterm.back;
    EXPECT_EQ(steps.end, 0u) << "row 25 shows blanks in these colours already";
  }
}

// A terminal that shrinks below its cursor's row scrolls (tmux, screen): after the resize,
// everything is drawn again, also where an erase leaves the terminal's own colours (no bce), and
// the cursor is not believed where it was.
TEST(TerminalRenderer, AfterAResizeThatScrolledTheWholeModelIsDrawnAgain) {
  for (const char* term : {"tmux-256color", "screen", "ansi", "xterm-256color"}) {
    SCOPED_TRACE(term);
    Rig rig(25, 80, term);
    const TerminalCapabilities& caps = rig.renderer->capabilities();
    VirtualTerminal vt = terminalFor(25, 80, caps.xenl, caps.colour.erase);
    Screen screen = firstMenuFrame();
    vt.feed(rig.present(screen));
    vt.feed(cup(25, 1) + "\n");  // the shrink's scroll, the cursor on the last row
    vt.resize(24, 80);
    rig.renderer->setSize(24, 80);
    rig.renderer->redrawAll();
    vt.feed(rig.present(screen));
    for (int r = 1; r <= 24; ++r)
      ASSERT_EQ(vt.rowText(r), screenRowText(screen, r)) << "row " << r;
    // The next change lands where it belongs.
    writeItem(screen, 1, false);
    writeItem(screen, 2, true);
    vt.feed(rig.present(screen));
    EXPECT_EQ(vt.rowText(kMenu[1].row), screenRowText(screen, kMenu[1].row));
    EXPECT_EQ(vt.cell(kMenu[1].row, kMenu[1].column).bg, vt.cell(kMenu[1].row, kMenu[1].column + 1).bg);
  }
}

// Without reverse video, standout shows the highlight; with no video attribute at all, the
// terminal's cursor stands on the highlighted item, so that a move shows.
TEST(TerminalRenderer, TheHighlightShowsOnEveryTerminal) {
  {
    Rig rig(25, 80, "hz1500");  // smso and rmso, no sgr0
    Screen screen = firstMenuFrame();
    const std::string first = rig.present(screen);
    EXPECT_NE(first.find("~\x1f" + std::string(kMenu[0].text)), std::string::npos) << printable(first);
    writeItem(screen, 1, false);
    writeItem(screen, 2, true);
    const std::string move = rig.present(screen);
    EXPECT_NE(move.find("~\x1f" + std::string(kMenu[1].text)), std::string::npos) << printable(move);
    // Item 2 in standout (the attributes current), then standout off and item 1.
    EXPECT_LT(move.find("~\x19", move.find(kMenu[1].text)), move.rfind(kMenu[0].text)) << printable(move);
    EXPECT_EQ(rig.renderer->emergencyBytes(false).substr(0, 2), "~\x19") << "the end leaves standout";
  }
  const auto vt52Move = [](int row, int column) {
    return std::string("\x1bY") + static_cast<char>(31 + row) + static_cast<char>(31 + column);
  };
  for (const char* term : {"vt52", "adm3a"}) {
    SCOPED_TRACE(term);
    Rig rig(25, 80, term);
    Screen screen = firstMenuFrame();
    const std::string first = rig.present(screen);
    for (int to = 2; to <= 6; ++to) {
      writeItem(screen, to - 1, false);
      writeItem(screen, to, true);
      const std::string move = rig.present(screen);
      EXPECT_FALSE(move.empty()) << "item " << to;
      if (std::string(term) == "vt52") {
        EXPECT_EQ(printable(move), printable(vt52Move(kMenu[to - 1].row, kMenu[to - 1].column))) << "item " << to;
      }
    }
    if (std::string(term) == "vt52") {
      EXPECT_EQ(printable(first.substr(first.size() - 4)), printable(vt52Move(kMenu[0].row, kMenu[0].column)));
    }
    // A line being edited shows the cursor where the model has it, not on a highlight.
    screen.setCursor(7, 18);
    screen.setCursorVisible(true);
    const std::string typed = rig.present(screen);
    if (std::string(term) == "vt52") {
      EXPECT_EQ(printable(typed), printable(vt52Move(7, 18)));
    }
  }
}

// How light a PC colour looks, from its red, green and blue levels.
int lightnessOf(int colour) {
  const int low = (colour & 8) ? 85 : 0;
  const int high = (colour & 8) ? 255 : 170;
  int r = (colour & 4) ? high : low, g = (colour & 2) ? high : low, b = (colour & 1) ? high : low;
  if (colour == 6) g = 85;  // brown
  return 299 * r + 587 * g + 114 * b;
}

// One cell on a monochrome terminal after a clear: the exact bytes that set its attributes.
TEST(TerminalRenderer, MonochromeReversesLightBackgroundsAndBoldsBrightText) {
  struct Case {
    const char* term;
    int text, background;
    std::string set;  // before the glyph
  };
  const Case cases[] = {
      {"vt100", 0, 11, "\x1b[7m"},             // the highlight: black on cyan
      {"vt100", 11, 0, "\x1b[1m"},             // light cyan on black: bold
      {"vt100", 0, 7, "\x1b[7m"},              // black on grey
      {"vt100", 7, 0, ""},                     // grey on black: plain
      {"vt100", 15, 7, "\x1b[1m"},             // bright white is lighter than grey: bold only
      {"vt100", 14, 6, "\x1b[1m"},             // yellow on brown
      {"vt100", 2, 6, "\x1b[7m"},              // green on brown: brown is a little lighter
      {"vt100", 9, 7, "\x1b[1m\x1b[7m"},       // light blue on grey: bold and reverse
      {"vt100", 20, 7, "\x1b[5m\x1b[7m"},      // blinking red on grey
      {"vt100", 28, 7, "\x1b[0;1;7;5m\x0f"},   // blinking light red on grey: one sgr is shorter
      {"xterm-mono", 20, 7, "\x1b[7m"},        // no blink there
      {"xterm-mono", 9, 7, "\x1b[1m\x1b[7m"},  // no sgr there
      {"vt220", 0, 11, "\x1b[7m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " " + std::to_string(c.text) + " on " + std::to_string(c.background));
    Rig rig(25, 80, c.term);
    ASSERT_TRUE(rig.drawing());
    ASSERT_FALSE(rig.renderer->capabilities().colour.any);
    Screen screen;
    screen.clear();
    rig.present(screen);
    screen.setColours(c.text, c.background);
    screen.setCursor(2, 2);
    screen.writeText("x");
    EXPECT_EQ(printable(rig.present(screen)), printable(cup(2, 2) + c.set + "x"));
    // A blank in the same colours: only reverse shows on it.
    const bool reversed = lightnessOf(c.background & 7) > lightnessOf(c.text & 15);
    screen.setCursor(2, 3);
    screen.writeText(" ");
    EXPECT_EQ(rig.present(screen), reversed ? " " : "") << "a blank after the glyph";
  }
}

// Random drawing on monochrome terminals: every cell shows its glyph, reverse video where its
// background is lighter than its text, bold for bright text and blink where the entry has it.
TEST(TerminalRenderer, MonochromeTerminalAlwaysShowsTheModel) {
  for (const char* name : {"vt100", "xterm-mono"}) {
    SCOPED_TRACE(name);
    Rig rig(25, 80, name);
    ASSERT_TRUE(rig.drawing());
    const bool blinks = !rig.renderer->capabilities().blink.empty();
    VirtualTerminal term = terminalFor(25, 80, true, false);
    std::mt19937 random(99);
    auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    Screen screen;
    screen.clear();
    for (int round = 0; round < 200; ++round) {
      for (int op = pick(1, 4); op > 0; --op) {
        screen.setColours(pick(0, 31), pick(0, 15));
        if (pick(0, 9) == 0) screen.clear();
        screen.setCursor(pick(1, 24), pick(1, kColumns));
        std::string text;
        for (int n = pick(0, 30); n > 0; --n) text += static_cast<char>(pick(0, 3) == 0 ? ' ' : pick(33, 126));
        screen.writeText(text);
      }
      term.feed(rig.present(screen));
      ASSERT_EQ(unknownSequences(term), std::vector<std::string>{});
      for (int r = 1; r <= 24; ++r)
        for (int col = 1; col <= kColumns; ++col) {
          const Cell& m = screen.cell(r, col);
          const e2e::Cell t = term.cell(r, col);
          const std::string where =
              "round " + std::to_string(round) + " cell " + std::to_string(r) + "," + std::to_string(col);
          ASSERT_EQ(t.reverse, lightnessOf(m.bg) > lightnessOf(m.fg)) << where;
          if (m.ch == ' ') {
            ASSERT_TRUE(t.text == " ") << where;
            continue;
          }
          ASSERT_EQ(t.text, std::string(1, static_cast<char>(m.ch))) << where;
          ASSERT_EQ(t.bold, m.fg >= 8) << where;
          ASSERT_EQ(t.blink, blinks && m.blink) << where;
          ASSERT_EQ(t.fg, -1) << where << ": no colour";
        }
    }
  }
}

}  // namespace
}  // namespace telvex
