// The setup menu of the real program on a pseudo-terminal: the colour pickers, the path forms,
// Save Setup and what the next start reads back, and changes that last only for the run.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "e2e/support/PtySession.h"
#include "e2e/support/TelvexScreen.h"

namespace telvex::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kInstruction = "Use arrow keys to change.   <RET> to select.";
constexpr const char* kNewPathPrompt = "Enter new Path (<RET> for no change)";
constexpr const char* kDownloadLabel = "Current Download path : ";
constexpr const char* kTelvaroLabel = "Current Telvaro path : ";
constexpr const char* kDataFile = "TELVEX.DAT";

constexpr MenuItems kSetupItems = {
    {"Foreground Colour", 8, 32}, {"Background Colour", 10, 32}, {"Download Path", 12, 34},
    {"Telvaro Path", 14, 34},     {"Save Setup", 16, 35},        {"Exit", 18, 38},
};

// Position p of the list names PC colour p - 1.
const std::string kColourNames[16] = {
    "Black", "Blue",       "Green",       "Cyan",       "Red",       "Magenta",       "Brown",  "White",
    "Grey",  "Light Blue", "Light Green", "Light Cyan", "Light Red", "Light Magenta", "Yellow", "High-intensity White",
};

struct Colours {
  int fg;  // PC colour numbers
  int bg;
};

// A menu as showMenu draws it in the PC colours `normal`: title, dashes, the six items with
// exactly `highlighted` swapped, and the blanks in the menu's background.
bool menuShows(const PtySession& s, const MenuItems& items, int highlighted, Colours normal) {
  const int fg = textIndex(normal.fg), bg = backgroundIndex(normal.bg);
  const int hiFg = textIndex(normal.bg), hiBg = backgroundIndex(normal.fg);
  if (!textIn(s, 1, 26, kTitle, fg, bg) || !textIn(s, 2, 26, std::string(29, '-'), fg, bg)) return false;
  for (int i = 1; i <= 6; ++i) {
    const MenuItem& item = items[i - 1];
    const bool on = i == highlighted;
    if (!itemInColours(s, item, on ? hiFg : fg, on ? hiBg : bg)) return false;
    if (s.rowText(item.row) != at(item.column, item.text)) return false;
  }
  for (auto [r, c] : {std::pair{1, 1}, {3, 40}, {13, 1}, {24, 80}, {25, 80}})
    if (s.cell(r, c).bg != bg) return false;
  return true;
}

bool waitForMenu(PtySession& s, const MenuItems& items, int highlighted, Colours normal) {
  return s.waitFor([&] { return menuShows(s, items, highlighted, normal); }, kWait);
}

// The picker's candidate at `position` on row 9, centred, in its preview colours for the
// screen background `screenBg`: its own colour as text, on the screen background unless that
// would hide it (then 0, or 15 when the background is 0).
bool candidateShows(const PtySession& s, int position, int screenBg) {
  const std::string& name = kColourNames[position - 1];
  const int column = 40 - static_cast<int>(name.size()) / 2;
  const int colour = position - 1;
  const int previewBg = colour != screenBg ? screenBg : (screenBg != 0 ? 0 : 15);
  return s.rowText(9) == at(column, name) && textIn(s, 9, column, name, textIndex(colour), backgroundIndex(previewBg));
}

bool waitForCandidate(PtySession& s, int position, int screenBg) {
  return s.waitFor([&] { return candidateShows(s, position, screenBg); }, kWait);
}

// The instruction and the title of the picker, in the colours it was entered with.
void expectPickerFrame(const PtySession& s, const std::string& title, Colours normal) {
  const int fg = textIndex(normal.fg), bg = backgroundIndex(normal.bg);
  EXPECT_EQ(s.rowText(5), at(19, kInstruction)) << s.screenDump();
  EXPECT_TRUE(textIn(s, 5, 19, kInstruction, fg, bg)) << s.screenDump();
  EXPECT_EQ(s.rowText(7), at(32, title)) << s.screenDump();
  EXPECT_TRUE(textIn(s, 7, 32, title, fg, bg)) << s.screenDump();
  for (int r : {1, 2, 3, 4, 6, 8, 10, 18, 24}) EXPECT_EQ(s.rowText(r), "") << "row " << r << "\n" << s.screenDump();
  for (auto [r, c] : {std::pair{1, 1}, {9, 1}, {9, 80}, {24, 80}}) EXPECT_EQ(s.cell(r, c).bg, bg) << r << "," << c;
}

// A path form waiting for its line: the current value after the label on row 5, the request on
// row 7, the prompt on row 8 with the visible cursor just after it.
bool formShows(const PtySession& s, const std::string& label, const std::string& value, Colours normal) {
  const int fg = textIndex(normal.fg), bg = backgroundIndex(normal.bg);
  return s.rowText(5) == at(22, label + value) && textIn(s, 5, 22, label + value, fg, bg) &&
         s.rowText(7) == at(14, kNewPathPrompt) && textIn(s, 7, 14, kNewPathPrompt, fg, bg) &&
         s.rowText(8) == at(30, "?") && textIn(s, 8, 30, "? ", fg, bg) && s.cursorRow() == 8 && s.cursorCol() == 32 &&
         s.cursorVisible();
}

bool waitForForm(PtySession& s, const std::string& label, const std::string& value, Colours normal) {
  return s.waitFor([&] { return formShows(s, label, value, normal); }, kWait);
}

// At a path form: types `line` (empty: Enter alone) and waits for the setup menu.
void answerForm(PtySession& s, const std::string& line, Colours normal) {
  s.send(line);
  const std::string echoed = at(30, line.empty() ? "?" : "? " + line);
  const int cursorCol = 32 + static_cast<int>(line.size());
  ASSERT_TRUE(s.waitFor([&] { return s.rowText(8) == echoed && s.cursorCol() == cursorCol; }, kWait)) << s.screenDump();
  s.sendKey(VTERM_KEY_ENTER);
  ASSERT_TRUE(waitForMenu(s, kSetupItems, 1, normal)) << s.screenDump();
}

// Esc in the main menu ends the run with status 0 on a screen cleared in the background.
void endFromMainMenu(PtySession& s, Colours normal) {
  s.sendKey(VTERM_KEY_ESCAPE);
  const ExitStatus status = s.waitForExit(kWait);
  ASSERT_TRUE(status.exited) << status << "\n" << s.screenDump();
  EXPECT_EQ(status.code, 0);
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(s.rowText(r), "") << "row " << r << "\n" << s.screenDump();
    EXPECT_EQ(s.cell(r, 1).bg, backgroundIndex(normal.bg)) << "row " << r;
  }
}

std::string numberLine(int value) { return " " + std::to_string(value) + " \r\n"; }

TEST(SetupE2E, WholeVisitIsSavedAndReadBackAtTheNextStart) {
  TemporaryDirectory dir;
  const Colours defaults{11, 0};
  const Colours chosen{14, 1};  // Yellow on Blue
  const std::string download = "d:\\incoming\\";
  const std::string program = "e:\\telvaro\\";
  const std::string saved = numberLine(14) + numberLine(1) + download + "\r\n" + program + "\r\n";
  {
    PtySession s(telvexIn(dir));
    ASSERT_TRUE(waitForMenu(s, kMainItems, 1, defaults)) << s.screenDump();
    s.send("S");
    ASSERT_TRUE(waitForMenu(s, kSetupItems, 1, defaults)) << s.screenDump();
    ASSERT_TRUE(s.settle(200ms, kWait));
    for (int r : {3, 9, 17, 19, 25}) EXPECT_EQ(s.rowText(r), "") << "row " << r;

    // Foreground: the picker starts on the current colour; Right steps on to Yellow.
    s.sendKey(VTERM_KEY_ENTER);
    ASSERT_TRUE(waitForCandidate(s, 12, defaults.bg)) << s.screenDump();
    expectPickerFrame(s, "Foreground Colour", defaults);
    for (int position : {13, 14, 15}) {
      SCOPED_TRACE(kColourNames[position - 1]);
      s.sendKey(VTERM_KEY_RIGHT);
      ASSERT_TRUE(waitForCandidate(s, position, defaults.bg)) << s.screenDump();
    }
    expectPickerFrame(s, "Foreground Colour", defaults);
    s.sendKey(VTERM_KEY_ENTER);
    // The setup menu comes back at once in the new text colour.
    ASSERT_TRUE(waitForMenu(s, kSetupItems, 1, {14, 0})) << s.screenDump();

    // Background: Black would vanish on black, so it shows on background 15 (grey); Blue,
    // one letter shorter, leaves that grey blank after it.
    s.sendKey(VTERM_KEY_DOWN);
    ASSERT_TRUE(waitForMenu(s, kSetupItems, 2, {14, 0})) << s.screenDump();
    s.sendKey(VTERM_KEY_ENTER);
    ASSERT_TRUE(waitForCandidate(s, 1, 0)) << s.screenDump();
    expectPickerFrame(s, "Background Colour", {14, 0});
    s.sendKey(VTERM_KEY_RIGHT);
    ASSERT_TRUE(waitForCandidate(s, 2, 0)) << s.screenDump();
    EXPECT_EQ(s.cell(9, 42).text, " ");
    EXPECT_EQ(s.cell(9, 42).bg, backgroundIndex(15));
    s.sendKey(VTERM_KEY_ENTER);
    ASSERT_TRUE(waitForMenu(s, kSetupItems, 1, chosen)) << s.screenDump();

    // Both paths, each form showing the value it is about to replace.
    s.send("D");
    ASSERT_TRUE(waitForForm(s, kDownloadLabel, "c:\\", chosen)) << s.screenDump();
    for (int r : {1, 4, 6, 9, 24}) EXPECT_EQ(s.rowText(r), "") << "row " << r << "\n" << s.screenDump();
    answerForm(s, download, chosen);
    for (int i = 2; i <= 4; ++i) {
      s.sendKey(VTERM_KEY_DOWN);
      ASSERT_TRUE(waitForMenu(s, kSetupItems, i, chosen)) << s.screenDump();
    }
    s.sendKey(VTERM_KEY_ENTER);
    ASSERT_TRUE(waitForForm(s, kTelvaroLabel, "c:\\pcplus\\", chosen)) << s.screenDump();
    answerForm(s, program, chosen);

    // Enter alone keeps the path the form shows.
    s.send("D");
    ASSERT_TRUE(waitForForm(s, kDownloadLabel, download, chosen)) << s.screenDump();
    answerForm(s, "", chosen);
    EXPECT_TRUE(dir.names().empty()) << "nothing is written before Save Setup";

    // Save Setup writes the file and shows the setup menu again, with no message.
    s.send("S");
    ASSERT_TRUE(s.waitFor([&] { return dir.exists(kDataFile) && menuShows(s, kSetupItems, 1, chosen); }, kWait))
        << s.screenDump();
    ASSERT_TRUE(s.settle(200ms, kWait));
    EXPECT_TRUE(menuShows(s, kSetupItems, 1, chosen)) << s.screenDump();
    EXPECT_EQ(dir.names(), std::vector<std::string>{kDataFile});
    EXPECT_EQ(dir.read(kDataFile), saved);

    // Exit: the main menu in the new colours, the highlight Blue on Yellow's background.
    s.send("E");
    ASSERT_TRUE(waitForMenu(s, kMainItems, 1, chosen)) << s.screenDump();
    EXPECT_EQ(s.cell(8, 34).fg, textIndex(1));
    EXPECT_EQ(s.cell(8, 34).bg, backgroundIndex(14));
    ASSERT_TRUE(s.running());
    endFromMainMenu(s, chosen);
    EXPECT_EQ(dir.read(kDataFile), saved);
  }

  // The next start reads all four values back.
  PtySession s(telvexIn(dir));
  ASSERT_TRUE(waitForMenu(s, kMainItems, 1, chosen)) << s.screenDump();
  s.send("S");
  ASSERT_TRUE(waitForMenu(s, kSetupItems, 1, chosen)) << s.screenDump();
  s.sendKey(VTERM_KEY_ENTER);
  ASSERT_TRUE(waitForCandidate(s, 15, chosen.bg)) << s.screenDump();
  s.sendKey(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(waitForMenu(s, kSetupItems, 1, chosen)) << s.screenDump();
  s.send("D");
  ASSERT_TRUE(waitForForm(s, kDownloadLabel, download, chosen)) << s.screenDump();
  answerForm(s, "", chosen);
  s.send("T");
  ASSERT_TRUE(waitForForm(s, kTelvaroLabel, program, chosen)) << s.screenDump();
  answerForm(s, "", chosen);
  s.sendKey(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(waitForMenu(s, kMainItems, 1, chosen)) << s.screenDump();
  endFromMainMenu(s, chosen);
  EXPECT_EQ(dir.read(kDataFile), saved);
}

TEST(SetupE2E, TypedPathIsSavedInTheLocaleEncodingAndReadBack) {
  TemporaryDirectory dir;
  const Colours defaults{11, 0};
  const std::string path = "/srv/caf\xc3\xa9/";  // as the UTF-8 terminal sends and shows it
  const std::string saved = numberLine(11) + numberLine(0) + path + "\r\nc:\\pcplus\\\r\n";
  {
    PtySession s(telvexIn(dir));
    ASSERT_TRUE(waitForMenu(s, kMainItems, 1, defaults)) << s.screenDump();
    s.send("S");
    ASSERT_TRUE(waitForMenu(s, kSetupItems, 1, defaults)) << s.screenDump();
    s.send("D");
    ASSERT_TRUE(waitForForm(s, kDownloadLabel, "c:\\", defaults)) << s.screenDump();
    // A euro sign has no PC code: refused with one bell, the line unchanged.
    s.send("/srv/caf\xe2\x82\xac\xc3\xa9/");
    ASSERT_TRUE(s.waitFor([&] { return s.rowText(8) == at(30, "? " + path) && s.cursorCol() == 42; }, kWait))
        << s.screenDump();
    EXPECT_EQ(s.bellCount(), 1);
    s.sendKey(VTERM_KEY_ENTER);
    ASSERT_TRUE(waitForMenu(s, kSetupItems, 1, defaults)) << s.screenDump();
    s.send("S");
    ASSERT_TRUE(s.waitFor([&] { return dir.exists(kDataFile) && menuShows(s, kSetupItems, 1, defaults); }, kWait))
        << s.screenDump();
    EXPECT_EQ(dir.read(kDataFile), saved);
    s.send("E");
    ASSERT_TRUE(waitForMenu(s, kMainItems, 1, defaults)) << s.screenDump();
    endFromMainMenu(s, defaults);
  }

  // The next start shows the path as it was typed.
  PtySession s(telvexIn(dir));
  ASSERT_TRUE(waitForMenu(s, kMainItems, 1, defaults)) << s.screenDump();
  s.send("S");
  ASSERT_TRUE(waitForMenu(s, kSetupItems, 1, defaults)) << s.screenDump();
  s.send("D");
  ASSERT_TRUE(
      s.waitFor([&] { return s.rowText(5) == at(22, kDownloadLabel + path) && s.rowText(8) == at(30, "?"); }, kWait))
      << s.screenDump();
  answerForm(s, "", defaults);
  s.sendKey(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(waitForMenu(s, kMainItems, 1, defaults)) << s.screenDump();
  endFromMainMenu(s, defaults);
  EXPECT_EQ(dir.read(kDataFile), saved);
  EXPECT_EQ(s.bellCount(), 0);
}

TEST(SetupE2E, ChangesNotSavedLastOnlyForTheRun) {
  struct Case {
    const char* what;
    std::optional<std::string> file;
    Colours start;
    std::string downloadPath;
  };
  const Case cases[] = {
      {"no settings file", std::nullopt, {11, 0}, "c:\\"},
      {"a saved file stays as it was", numberLine(2) + numberLine(3) + "a:\\\r\nb:\\\r\n", {2, 3}, "a:\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryDirectory dir;
    if (c.file) dir.write(kDataFile, *c.file);
    // Left once from the current text colour, Right four times from the current background.
    const Colours changed{(c.start.fg + 15) % 16, c.start.bg + 4};
    {
      PtySession s(telvexIn(dir));
      ASSERT_TRUE(waitForMenu(s, kMainItems, 1, c.start)) << s.screenDump();
      s.send("S");
      ASSERT_TRUE(waitForMenu(s, kSetupItems, 1, c.start)) << s.screenDump();

      // Esc in the picker after some steps keeps the colour.
      s.send("F");
      ASSERT_TRUE(waitForCandidate(s, c.start.fg + 1, c.start.bg)) << s.screenDump();
      s.sendKey(VTERM_KEY_RIGHT);
      ASSERT_TRUE(waitForCandidate(s, c.start.fg + 2, c.start.bg)) << s.screenDump();
      s.sendKey(VTERM_KEY_ESCAPE);
      ASSERT_TRUE(waitForMenu(s, kSetupItems, 1, c.start)) << s.screenDump();

      s.send("F");
      ASSERT_TRUE(waitForCandidate(s, c.start.fg + 1, c.start.bg)) << s.screenDump();
      s.sendKey(VTERM_KEY_LEFT);
      ASSERT_TRUE(waitForCandidate(s, changed.fg + 1, c.start.bg)) << s.screenDump();
      s.sendKey(VTERM_KEY_ENTER);
      ASSERT_TRUE(waitForMenu(s, kSetupItems, 1, {changed.fg, c.start.bg})) << s.screenDump();

      s.send("B");
      ASSERT_TRUE(waitForCandidate(s, c.start.bg + 1, c.start.bg)) << s.screenDump();
      for (int i = 1; i <= 4; ++i) s.sendKey(VTERM_KEY_RIGHT);
      ASSERT_TRUE(waitForCandidate(s, changed.bg + 1, c.start.bg)) << s.screenDump();
      s.sendKey(VTERM_KEY_ENTER);
      ASSERT_TRUE(waitForMenu(s, kSetupItems, 1, changed)) << s.screenDump();

      s.send("D");
      ASSERT_TRUE(waitForForm(s, kDownloadLabel, c.downloadPath, changed)) << s.screenDump();
      answerForm(s, "x:\\", changed);

      // Every later menu of the run uses the new colours; the second visit still has the path.
      s.sendKey(VTERM_KEY_ESCAPE);
      ASSERT_TRUE(waitForMenu(s, kMainItems, 1, changed)) << s.screenDump();
      s.send("S");
      ASSERT_TRUE(waitForMenu(s, kSetupItems, 1, changed)) << s.screenDump();
      s.send("D");
      ASSERT_TRUE(waitForForm(s, kDownloadLabel, "x:\\", changed)) << s.screenDump();
      answerForm(s, "", changed);
      s.send("E");
      ASSERT_TRUE(waitForMenu(s, kMainItems, 1, changed)) << s.screenDump();
      endFromMainMenu(s, changed);
    }
    if (c.file) EXPECT_EQ(dir.read(kDataFile), *c.file);
    else EXPECT_TRUE(dir.names().empty());

    // The next start has the colours and path it had before.
    PtySession s(telvexIn(dir));
    ASSERT_TRUE(waitForMenu(s, kMainItems, 1, c.start)) << s.screenDump();
    s.send("S");
    ASSERT_TRUE(waitForMenu(s, kSetupItems, 1, c.start)) << s.screenDump();
    s.send("D");
    ASSERT_TRUE(waitForForm(s, kDownloadLabel, c.downloadPath, c.start)) << s.screenDump();
    answerForm(s, "", c.start);
    s.send("E");
    ASSERT_TRUE(waitForMenu(s, kMainItems, 1, c.start)) << s.screenDump();
    endFromMainMenu(s, c.start);
  }
}

}  // namespace
}  // namespace telvex::e2e
