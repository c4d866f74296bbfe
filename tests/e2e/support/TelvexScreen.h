// What the end-to-end tests share about the real program: how it is started, the first menu's
// texts and places, and how PC colours show on the test terminal.
#pragma once

#include <string>
#include <string_view>

#include "e2e/support/PtySession.h"
#include "support/AnsiColours.h"

namespace telvex::e2e {

// Every wait and the end of every run stay well inside the CTest limit.
inline constexpr Millis kWait{8000};

inline constexpr const char* kTitle = "TELVARO Gateway BY Quillmarsh";

struct MenuItem {
  const char* text;
  int row;
  int column;
};
using MenuItems = MenuItem[6];
inline constexpr MenuItems kMainItems = {
    {"Download File", 8, 34}, {"Download Files in TEMP.FIL", 10, 27},
    {"Upload File", 12, 35},  {"Configure", 14, 36},
    {"Setup", 16, 38},        {"Exit TELVARO", 18, 34},
};

using testing::backgroundIndex;
using testing::textIndex;

// The default colours as xterm-256color shows them: PC 11 is bright cyan (index 14), PC 0
// black (0); the highlight writes PC 0 on background PC 11, which shows as PC 3 (ANSI 6).
inline constexpr int kNormalFg = 14;
inline constexpr int kNormalBg = 0;
inline constexpr int kHighlightFg = 0;
inline constexpr int kHighlightBg = 6;

// The program in `dir` as its working directory, on a terminal of rows x cols.
PtyOptions telvexIn(const TemporaryDirectory& dir, int rows = 25, int cols = 80);

// A stand-in transfer program in `dir`: bin/telvaro, a shell script of `body`, with settings in
// TELVEX.DAT that name ./ for downloads and bin/ for the program, and alsa.conf for a null sound
// device (silent tones where ALSA_CONFIG_PATH names it).
void standInTelvaro(const TemporaryDirectory& dir, const std::string& body);

// The Upload File form's input row (row 7) as rowText shows it: the prompt at column 16.
inline const std::string kFormRow = std::string(15, ' ') + "?";

// `text` starting at 1-based `column`, as rowText shows it.
std::string at(int column, const std::string& text);

// Every character of `text` from row/column, in these terminal colour indexes (blanks only
// need the background).
bool textIn(const PtySession& s, int row, int column, const std::string& text, int fg, int bg);
bool itemInColours(const PtySession& s, const MenuItem& item, int fg, int bg);

// The main menu in the default colours with exactly item `highlighted` (1-based) highlighted.
bool menuWithHighlight(const PtySession& s, int highlighted);
bool waitForHighlight(PtySession& s, int highlighted);
// The whole first menu: the title and its dashes in their places, and the items as above.
bool firstMenuShown(const PtySession& s, int highlighted);

// Whether `text` is the error report line for `message`: the message, the fixed words and a
// location of the form XXXX:XXXX (upper-case hex digits), with `around` before and after it.
bool isReport(std::string_view text, std::string_view message, std::string_view around = "");

// `text` with every `from` replaced by `to`.
std::string replaceAll(std::string text, std::string_view from, std::string_view to);

}  // namespace telvex::e2e
