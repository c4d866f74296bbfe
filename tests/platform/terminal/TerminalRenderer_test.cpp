#include "platform/terminal/TerminalRenderer.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "console/Charset.h"
#include "console/Screen.h"
#include "platform/terminal/RendererTestSupport.h"
#include "platform/terminal/TerminalTestSupport.h"

namespace telvex {
namespace {

using namespace terminal_test;
using namespace renderer_test;


TEST(TerminalRenderer, FirstFrameClearsThenSendsOnlyTheText) {
  Rig rig;
  ASSERT_TRUE(rig.drawing());
  Screen screen;
  screen.setColours(11, 1);
  screen.clear();
  screen.setCursor(3, 26);
  screen.writeText("Menu");
  const std::string bytes = rig.present(screen);
  // Hidden cursor, colours for the clear, the clear, one move, the colours and the four glyphs.
  EXPECT_EQ(printable(bytes), printable(kCivis + kSgr0 + "\x1b[44m" + kClear + cup(3, 26) + "\x1b[96m" + "Menu"));

  EXPECT_EQ(rig.present(screen), "") << "nothing changed";
  screen.setCursor(1, 1);
  EXPECT_EQ(rig.present(screen), "") << "a hidden cursor moved: nothing to send";
}

TEST(TerminalRenderer, SendsOnlyTheCellsThatChanged) {
  Rig rig;
  Screen screen;
  screen.clear();
  rig.present(screen);

  screen.setCell(10, 40, Cell{'X', 7, 0, false});
  EXPECT_EQ(printable(rig.present(screen)), printable("\x1b[10;40H\x1b[37mX"));

  // A neighbour of the last cell: no move at all; a cell a few columns on: a short move.
  screen.setCell(10, 41, Cell{'Y', 7, 0, false});
  EXPECT_EQ(printable(rig.present(screen)), "Y");
  screen.setCell(10, 60, Cell{'Z', 7, 0, false});
  EXPECT_EQ(printable(rig.present(screen)), printable("\x1b[60GZ"));

  // Two runs on one row, one cell apart: the unchanged cell between is cheaper than a move.
  screen.setCell(5, 10, Cell{'a', 7, 0, false});
  screen.setCell(5, 12, Cell{'b', 7, 0, false});
  EXPECT_EQ(printable(rig.present(screen)), printable(cup(5, 10) + "a b"));

  // Colour changes without bold or blink never need sgr0.
  screen.setColours(14, 4);
  screen.setCursor(20, 1);
  screen.writeText("hi");
  const std::string bytes = rig.present(screen);
  EXPECT_EQ(printable(bytes), printable(cup(20, 1) + "\x1b[93m\x1b[41mhi"));
}

TEST(TerminalRenderer, ColoursAndBlink) {
  struct Case {
    const char* term;
    int text, background;
    std::vector<std::string> expected;  // in this order
  };
  const Case cases[] = {
      {"xterm-256color", 1, 0, {"\x1b[34m"}},                            // blue is ANSI 4
      {"xterm-256color", 6, 3, {"\x1b[33m", "\x1b[46m"}},                // brown is ANSI 3, cyan 6
      {"xterm-256color", 9, 0, {"\x1b[94m"}},                            // bright text through setaf(8 + n)
      {"xterm-256color", 15, 12, {"\x1b[97m", "\x1b[41m"}},              // background 12 shows as 4, red
      {"xterm-256color", 20, 0, {"\x1b[5m", "\x1b[31m"}},                // 16-31: blinking
      {"linux", 14, 0, {"\x1b[1m", "\x1b[33m"}},                         // 8 colours: bright is bold
      {"linux", 28, 7, {"\x1b[1m", "\x1b[5m", "\x1b[31m", "\x1b[47m"}},  // blinking light red
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " " + std::to_string(c.text) + " on " + std::to_string(c.background));
    Rig rig(25, 80, c.term);
    Screen screen;
    screen.clear();
    rig.present(screen);
    screen.setColours(c.text, c.background);
    screen.setCursor(2, 2);
    screen.writeText("x");
    const std::string bytes = rig.present(screen);
    std::size_t at = 0;
    for (const std::string& e : c.expected) {
      const std::size_t found = bytes.find(e, at);
      ASSERT_NE(found, std::string::npos) << printable(e) << " in " << printable(bytes);
      at = found + e.size();
    }
    EXPECT_EQ(bytes.back(), 'x');
  }
}

TEST(TerminalRenderer, TurningBoldOrBlinkOffResetsThenSetsTheColours) {
  Rig rig(25, 80, "linux");
  Screen screen;
  screen.clear();
  rig.present(screen);
  screen.setColours(14, 0);
  screen.setCursor(1, 1);
  screen.writeText("A");
  screen.setColours(6, 0);
  screen.writeText("B");
  const std::string bytes = rig.present(screen);
  // bold yellow A, then sgr0 (bold off), brown and black set again, B.
  EXPECT_EQ(printable(bytes), printable("\x1b[1m\x1b[33mA\x1b[m\x0f\x1b[33m\x1b[40mB"));
}

TEST(TerminalRenderer, CursorHiddenExceptWhereShown) {
  struct Case {
    const char* term;
    CursorShape shape;
    std::string show;  // what shows the cursor
  };
  const Case cases[] = {
      {"xterm-256color", CursorShape::Underline, kCnorm + "\x1b[3 q"},
      {"xterm-256color", CursorShape::HalfBlock, kCnorm + "\x1b[1 q"},
      {"linux", CursorShape::Underline, "\x1b[?25h\x1b[?0c"},  // no Ss: cnorm
      {"linux", CursorShape::HalfBlock, "\x1b[?25h\x1b[?8c"},  // no Ss: cvvis
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    Rig rig(25, 80, c.term);
    Screen screen;
    screen.clear();
    const std::string first = rig.present(screen);
    EXPECT_EQ(first.find("\x1b[?25l"), 0u) << printable(first);

    screen.setCursor(7, 81);  // the place after column 80 shows in column 80
    screen.setCursorVisible(true, c.shape);
    EXPECT_EQ(printable(rig.present(screen)), printable(cup(7, 80) + c.show));
    EXPECT_EQ(rig.present(screen), "") << "already shown";
    screen.setCursor(7, 5);
    EXPECT_EQ(printable(rig.present(screen)), printable("\x1b[5G")) << "only the move";
    screen.setCursorVisible(false);
    EXPECT_EQ(printable(rig.present(screen)), printable(std::string(c.term) == "linux" ? "\x1b[?25l\x1b[?1c" : kCivis));
  }
}

// Random drawing on several terminals: after every present the terminal shows the model.
TEST(TerminalRenderer, TerminalAlwaysShowsTheModel) {
  struct Case {
    const char* term;
    int rows, cols;
    bool xenl, bce, utf8;
  };
  const Case cases[] = {
      {"xterm-256color", 25, 80, true, true, true},
      {"xterm-256color", 30, 100, true, true, true},
      {"linux", 25, 80, true, true, true},
      {"ansi", 25, 80, false, false, true},  // wraps at once and erases in its own colours
      {"tmux-256color", 25, 80, true, false, true},
      {"tmux-256color", 30, 100, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " " + std::to_string(c.cols) + "x" + std::to_string(c.rows));
    Rig rig(c.rows, c.cols, c.term, c.utf8);
    VirtualTerminal term = terminalFor(c.rows, c.cols, c.xenl, c.bce);
    std::mt19937 random(1234);
    auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    Screen screen;
    screen.clear();
    for (int round = 0; round < 250; ++round) {
      for (int op = pick(1, 4); op > 0; --op) {
        switch (pick(0, 9)) {
          case 0:
            screen.setColours(pick(0, 31), pick(0, 15));
            if (pick(0, 3) == 0) screen.clear();
            break;
          case 1: screen.setColours(pick(0, 31), pick(0, 15)); break;
          case 2:
            screen.setCursorVisible(pick(0, 1) == 1, pick(0, 1) ? CursorShape::Underline : CursorShape::HalfBlock);
            break;
          case 3:
            screen.setCell(pick(1, kRows), pick(1, kColumns),
                           Cell{static_cast<std::uint8_t>(pick(0, 255)), static_cast<std::uint8_t>(pick(0, 15)),
                                static_cast<std::uint8_t>(pick(0, 7)), pick(0, 1) == 1});
            break;
          default: {
            screen.setCursor(pick(1, kRows), pick(1, kColumns));
            std::string text;
            for (int n = pick(0, 40); n > 0; --n) {
              const int kind = pick(0, 9);
              text += static_cast<char>(kind < 6 ? pick(32, 126) : kind < 9 ? pick(128, 255) : pick(0, 31));
            }
            screen.writeText(text);
          }
        }
      }
      term.feed(rig.present(screen));
      const bool cornerScrolls = !c.xenl && c.rows == kRows && c.cols == kColumns;
      ASSERT_EQ(firstDifference(term, screen, cornerScrolls), "") << "round " << round;
      ASSERT_EQ(unknownSequences(term), std::vector<std::string>{});
      ASSERT_EQ(term.scrollCount(), 0) << "round " << round;
      if (screen.cursorVisible()) {
        ASSERT_TRUE(term.cursorVisible()) << "round " << round;
        ASSERT_EQ(term.cursorRow(), screen.row());
        ASSERT_EQ(term.cursorCol(), std::min(screen.column(), kColumns));
      } else if (std::string(c.term) != "ansi") {
        ASSERT_FALSE(term.cursorVisible()) << "round " << round;
      }
    }
    // Beside and below the model a clear leaves blanks in the clear colours (with bce).
    if (!c.bce) continue;
    screen.setColours(2, 5);
    screen.clear();
    term.feed(rig.present(screen));
    for (int r = 1; r <= c.rows; ++r)
      for (int col = 1; col <= c.cols; ++col) {
        if (r <= kRows && col <= kColumns) continue;
        ASSERT_EQ(term.cell(r, col).text, " ");
        ASSERT_EQ(term.cell(r, col).bg, 5) << r << "," << col;
      }
  }
}

TEST(TerminalRenderer, LastCellOfAnExactTerminalNeverScrolls) {
  // xterm wraps late (xenl); ansi wraps at once and has no way to stop it, so the cell is left out.
  for (const char* name : {"xterm-256color", "ansi"}) {
    SCOPED_TRACE(name);
    Rig rig(25, 80, name);
    const bool late = std::string(name) != "ansi";
    VirtualTerminal term = terminalFor(25, 80, late, late);
    Screen screen;
    screen.clear();
    screen.setCell(1, 1, Cell{'T', 7, 0, false});
    screen.setCell(25, 80, Cell{'Z', 7, 0, false});
    screen.setCell(25, 79, Cell{'Y', 7, 0, false});
    term.feed(rig.present(screen));
    EXPECT_EQ(term.scrollCount(), 0);
    EXPECT_EQ(term.cell(1, 1).text, "T");
    EXPECT_EQ(term.cell(25, 79).text, "Y");
    if (late) {
      EXPECT_EQ(term.cell(25, 80).text, "Z");
    }
    EXPECT_EQ(rig.present(screen), "") << "a cell left out is not tried again";
  }
}

TEST(TerminalRenderer, CursorAfterTheRightMarginIsPlacedAbsolutely) {
  // After the last column the terminal cursor waits to wrap (xterm) or has wrapped (ansi).
  for (const char* name : {"xterm-256color", "ansi"}) {
    SCOPED_TRACE(name);
    const bool late = std::string(name) != "ansi";
    Rig rig(25, 80, name);
    VirtualTerminal term = terminalFor(25, 80, late, late);
    Screen screen;
    screen.clear();
    term.feed(rig.present(screen));
    screen.setCursor(3, 1);
    screen.writeText(std::string(80, '='));
    screen.setCursorVisible(true);
    term.feed(rig.present(screen));
    EXPECT_EQ(term.cursorRow(), 3);
    EXPECT_EQ(term.cursorCol(), 80);
    screen.setCursor(3, 75);
    screen.writeText("#");
    term.feed(rig.present(screen));
    EXPECT_EQ(firstDifference(term, screen, !late), "");  // ansi: its last cell is left out
    EXPECT_EQ(term.cursorCol(), 76);
  }
}

TEST(TerminalRenderer, GlyphsInUtf8AndPlainOtherwise) {
  std::string glyphs = "A";
  appendUtf8(glyphs, cp437ToUnicode(1));
  appendUtf8(glyphs, cp437ToUnicode(0xB3));
  glyphs += "z";
  appendUtf8(glyphs, cp437ToUnicode(0xE9));
  for (bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8);
    Rig rig(25, 80, "xterm-256color", utf8);
    Screen screen;
    screen.clear();
    rig.present(screen);
    screen.writeText(std::string("A\x01\xB3z\xE9\xFF", 6));  // 255 shows as a blank: nothing to send
    EXPECT_EQ(printable(rig.present(screen)), printable("\x1b[37m" + (utf8 ? glyphs : std::string("A??z?"))));
  }
}

TEST(TerminalRenderer, PaddingIsNeverSentAsText) {
  Rig rig(25, 80, "vt100");  // its clear and cup carry padding
  ASSERT_TRUE(rig.drawing());
  Screen screen;
  screen.clear();
  screen.setCursor(4, 4);
  screen.writeText("pad");
  const std::string bytes = rig.present(screen);
  EXPECT_EQ(bytes.find("$<"), std::string::npos) << printable(bytes);
  EXPECT_EQ(bytes.find('\0'), std::string::npos) << printable(bytes);
  EXPECT_NE(bytes.find("\x1b[4;4H"), std::string::npos) << printable(bytes);
}

TEST(TerminalRenderer, StartDrawsOnlyWhatChangesOverTheShellText) {
  Rig rig;
  Screen screen;  // not cleared: the terminal keeps what the shell left
  screen.setCursor(24, 1);
  screen.writeText("Error text");
  const std::string bytes = rig.present(screen);
  EXPECT_EQ(bytes.find(kClear), std::string::npos);
  EXPECT_NE(bytes.find("Error text"), std::string::npos) << "drawn whole, blank included";
  EXPECT_EQ(bytes.find(cup(1, 1)), std::string::npos);
}

// One change after a first frame, and the exact bytes of the present that follows it.
TEST(TerminalRenderer, BytesOfOnePresent) {
  struct Case {
    const char* name;
    int rows, cols;
    std::function<void(Screen&)> before;  // drawn first; nullptr: the change is the first frame
    bool command;                         // a command ran in between (takeBack)
    std::function<void(Screen&)> change;
    std::string expected;
  };
  const auto cleared = [](Screen& s) {
    s.clear();
    s.setCell(10, 40, Cell{'X', 7, 0, false});  // the terminal cursor ends at 10,41
  };
  const auto put = [](int row, int column, char ch) {
    return [=](Screen& s) { s.setCell(row, column, Cell{static_cast<std::uint8_t>(ch), 7, 0, false}); };
  };
  const Case cases[] = {
      {"move along the row", 25, 80, cleared, false, put(10, 60, 'Z'), "\x1b[60GZ"},
      {"move down the column", 25, 80, cleared, false, put(14, 41, 'Y'), "\x1b[4BY"},
      {"move home", 25, 80, cleared, false, put(1, 1, 'H'), "\x1b[HH"},
      {"move to the next cell: none", 25, 80, cleared, false, put(10, 41, 'N'), "N"},
      {"colour change: only text and background", 25, 80, cleared, false,
       [](Screen& s) {
         s.setColours(14, 4);
         s.setCursor(10, 41);
         s.writeText("hi");
       },
       "\x1b[93m\x1b[41mhi"},
      {"clear after a row-25 write: the clear's colours", 25, 80, nullptr, false,
       [](Screen& s) {
         s.setColours(11, 1);
         s.clear();
         s.setColours(14, 4);
         s.setCursor(25, 80);
         s.writeText("Z");
       },
       kCivis + kSgr0 + "\x1b[44m" + kClear + cup(25, 80) + "\x1b[93m\x1b[41mZ"},
      {"notice on a small terminal", 20, 70, nullptr, false,
       [](Screen& s) {
         s.clear();
         s.writeText("Model text");
       },
       kCivis + kSgr0 + kClear + cup(1, 1) + "Please enlarge the terminal to at least 80x24 (now 70x20)"},
      {"notice wrapped to a narrow terminal", 10, 30, nullptr, false, [](Screen& s) { s.clear(); },
       kCivis + kSgr0 + kClear + cup(1, 1) + "Please enlarge the terminal" + cup(2, 1) +
           "to at least 80x24 (now 30x10)"},
      {"forget after a command: attributes set afresh, row 25 drawn again", 25, 80,
       [](Screen& s) {
         s.clear();
         s.setCursor(5, 1);
         s.writeText("prompt");
       },
       true, put(6, 1, 'D'), cup(6, 1) + kSgr0 + "\x1b[37m\x1b[40mD" + cup(25, 1) + std::string(80, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.rows, c.cols);
    ASSERT_TRUE(rig.drawing());
    Screen screen;
    if (c.before) {
      c.before(screen);
      rig.present(screen);
    }
    if (c.command) {
      EXPECT_EQ(printable(rig.renderer->takeBack()), printable(kCivis));
    }
    c.change(screen);
    EXPECT_EQ(printable(rig.present(screen)), printable(c.expected));
  }
}

// The Downs from item 1 to item 6: of the two items that change, the one in the attributes the
// terminal has already is drawn first, so each move changes the attributes once.
TEST(TerminalRenderer, HighlightMovesChangeTheAttributesOnce) {
  struct Case {
    const char* term;
    std::string normal, highlight;  // what sets each, from the other
  };
  const Case cases[] = {
      {"xterm-256color", "\x1b[96m\x1b[40m", "\x1b[30m\x1b[46m"},
      {"linux", "\x1b[1m\x1b[36m\x1b[40m", "\x1b[m\x0f\x1b[30m\x1b[46m"},  // bright is bold, off by sgr0
      {"vt100", "\x1b[0;1m\x0f", "\x1b[0;7m\x0f"},       // monochrome: sgr, shorter than sgr0 and bold or rev
      {"xterm-mono", "\x1b[m\x1b[1m", "\x1b[m\x1b[7m"},  // no sgr: sgr0, then bold or rev
  };
  // The bytes of the move to item `to`: first the item whose attributes are current, then the other.
  const auto move = [](int to, const Case& c) {
    const MenuItemAt& off = kMenu[to - 2];
    const MenuItemAt& on = kMenu[to - 1];
    const bool highlightCurrent = to % 2 == 0;  // the last move drew the highlight last
    if (highlightCurrent) return cup(on.row, on.column) + on.text + cup(off.row, off.column) + c.normal + off.text;
    return cup(off.row, off.column) + off.text + cup(on.row, on.column) + c.highlight + on.text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    Rig rig(25, 80, c.term);
    ASSERT_TRUE(rig.drawing());
    Screen screen = firstMenuFrame();
    const std::string first = rig.present(screen);
    EXPECT_EQ(printable(first.substr(first.size() - 13 - c.highlight.size())), printable(c.highlight + kMenu[0].text))
        << "the highlight drawn last, after the items in the normal colours";
    for (int to = 2; to <= 6; ++to) {
      SCOPED_TRACE(to);
      writeItem(screen, to - 1, false);
      writeItem(screen, to, true);
      EXPECT_EQ(printable(rig.present(screen)), printable(move(to, c)));
    }
  }
}

}  // namespace
}  // namespace telvex
