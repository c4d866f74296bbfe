// Runs telvex on an 80x25 pseudo-terminal, reads its screens through libvterm and writes each as an
// SVG picture: every cell with its glyph and colours, and the cursor where it is shown.
//
//   telvex_screenshots OUTPUT-DIRECTORY [telvex binary]
//
// Writes main-menu.svg, colour-picker.svg and telvaro-path.svg. Each scene is a fresh program in an
// empty temporary directory (default settings).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/support/PtySession.h"
#include "e2e/support/TelvexScreen.h"

namespace telvex::e2e {
namespace {

constexpr int kCellWidth = 10;
constexpr int kCellHeight = 20;
constexpr double kFontSize = 16.6;  // a DejaVu Sans Mono glyph is 0.602 em wide: one cell
constexpr int kBaseline = 15;

// The sixteen colours of the PC text screen, by the xterm colour index they are drawn with.
constexpr const char* kPalette[16] = {
    "#000000", "#aa0000", "#00aa00", "#aa5500", "#0000aa", "#aa00aa", "#00aaaa", "#aaaaaa",
    "#555555", "#ff5555", "#55ff55", "#ffff55", "#5555ff", "#ff55ff", "#55ffff", "#ffffff",
};

std::string colourOf(int index, bool foreground) {
  if (index >= 0 && index < 16) return kPalette[index];
  return foreground ? kPalette[7] : kPalette[0];  // the terminal's default colours
}

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

struct Colours {
  std::string fg;
  std::string bg;
};

Colours coloursOf(const Cell& c) {
  Colours colours{colourOf(c.fg, true), colourOf(c.bg, false)};
  if (c.reverse) std::swap(colours.fg, colours.bg);
  return colours;
}

// The screen as an SVG document: a rectangle for each run of one background colour in a row, and
// the glyphs of each run of one text colour placed cell by cell, so the grid holds in any font.
std::string svgOf(const PtySession& s) {
  const int width = s.cols() * kCellWidth;
  const int height = s.rows() * kCellHeight;
  std::ostringstream svg;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << ' ' << height << "\">\n"
      << "<style>text{font-family:'DejaVu Sans Mono',Consolas,monospace;font-size:" << kFontSize
      << "px;white-space:pre}</style>\n";
  for (int row = 1; row <= s.rows(); ++row) {
    const int y = (row - 1) * kCellHeight;
    for (int col = 1; col <= s.cols();) {
      const std::string bg = coloursOf(s.cell(row, col)).bg;
      int end = col;
      while (end <= s.cols() && coloursOf(s.cell(row, end)).bg == bg) ++end;
      svg << "<rect x=\"" << (col - 1) * kCellWidth << "\" y=\"" << y << "\" width=\"" << (end - col) * kCellWidth
          << "\" height=\"" << kCellHeight << "\" fill=\"" << bg << "\"/>\n";
      col = end;
    }
    for (int col = 1; col <= s.cols();) {
      const Cell first = s.cell(row, col);
      if (first.text == " " || first.text.empty()) {
        ++col;
        continue;
      }
      const std::string fg = coloursOf(first).fg;
      std::string xs;
      std::string glyphs;
      for (; col <= s.cols(); ++col) {
        const Cell c = s.cell(row, col);
        if (c.text == " " || c.text.empty() || coloursOf(c).fg != fg) break;
        if (!xs.empty()) xs += ' ';
        xs += std::to_string((col - 1) * kCellWidth);
        glyphs += c.text;
      }
      svg << "<text x=\"" << xs << "\" y=\"" << y + kBaseline << "\" fill=\"" << fg << "\">" << escaped(glyphs)
          << "</text>\n";
    }
  }
  if (s.cursorVisible()) {
    const int row = s.cursorRow();
    const int col = std::min(s.cursorCol(), s.cols());
    svg << "<rect x=\"" << (col - 1) * kCellWidth << "\" y=\"" << row * kCellHeight - 3 << "\" width=\"" << kCellWidth
        << "\" height=\"2\" fill=\"" << coloursOf(s.cell(row, col)).fg << "\"/>\n";
  }
  svg << "</svg>\n";
  return svg.str();
}

struct Scene {
  const char* file;
  std::function<bool(PtySession&)> reach;  // keys from the first menu to the screen to picture
};

bool sceneReached(PtySession& s, const std::function<bool()>& shown) {
  return s.waitFor(shown, kWait) && s.settle(Millis{200}, kWait);
}

const Scene kScenes[] = {
    {"main-menu.svg", [](PtySession& s) { return sceneReached(s, [&] { return menuWithHighlight(s, 1); }); }},
    {"colour-picker.svg",
     [](PtySession& s) {
       s.send("S");
       if (!s.waitForText("Save Setup", kWait)) return false;
       s.send("F");
       if (!s.waitForText("Light Cyan", kWait)) return false;
       for (int i = 0; i < 3; ++i) s.sendKey(VTERM_KEY_RIGHT);
       return sceneReached(s, [&] { return s.screenContains("Yellow"); });
     }},
    {"telvaro-path.svg",
     [](PtySession& s) {
       s.send("S");
       if (!s.waitForText("Save Setup", kWait)) return false;
       s.send("T");
       if (!s.waitForText("Enter new Path", kWait)) return false;
       s.send("/usr/libexec/telvex/");
       return sceneReached(s, [&] { return s.screenContains("? /usr/libexec/telvex/") && s.cursorVisible(); });
     }},
};

int run(const std::string& outputDir, const std::string& telvex) {
  int failures = 0;
  for (const auto& scene : kScenes) {
    TemporaryDirectory dir;
    dir.write("alsa.conf", "pcm.!default { type null }\n");
    PtyOptions options = telvexIn(dir);
    options.argv = {telvex};
    options.env["ALSA_CONFIG_PATH"] = dir.path("alsa.conf").string();
    PtySession s(std::move(options));
    if (!waitForHighlight(s, 1)) {
      std::fprintf(stderr, "%s: no main menu\n%s", scene.file, s.screenDump().c_str());
      ++failures;
      continue;
    }
    if (!scene.reach(s)) {
      std::fprintf(stderr, "%s: the screen did not come\n%s", scene.file, s.screenDump().c_str());
      ++failures;
      continue;
    }
    const std::string path = outputDir + "/" + scene.file;
    std::ofstream out(path, std::ios::binary);
    out << svgOf(s);
    if (!out.flush()) {
      std::fprintf(stderr, "%s: cannot write\n", path.c_str());
      ++failures;
      continue;
    }
    std::printf("%s\n", path.c_str());
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace telvex::e2e

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s OUTPUT-DIRECTORY [telvex binary]\n", argv[0]);
    return 2;
  }
  return telvex::e2e::run(argv[1], argc == 3 ? argv[2] : TELVEX_BINARY);
}
