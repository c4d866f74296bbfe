/*
 * Turns the description of a cursor reply into a list of literals and number fields, then puts two
 * questions to received bytes with it. matchReply finds a whole reply and its position;
 * unfinishedStart finds where a partly received one begins, so that those bytes can be kept until
 * more arrive. Both stop a number at kMaxDigits, so they agree on what a reply looks like.
 */
#include "platform/terminal/CursorReport.h"

#include <algorithm>

#include "console/Screen.h"

namespace telvex {

namespace {

// The usual form of a cursor position report, for a terminal that does not describe it.
constexpr const char* kDefaultForm = "\x1b[%i%d;%dR";

// Digits read for one number at most: more belong to no real report.
constexpr std::size_t kMaxDigits = 6;

}  // namespace

CursorReport::CursorReport(const char* form) {
  // A failed parse may leave pieces behind; parsing the default form clears them. pieces_ is
  // therefore never empty, as the calls to front() require.
  if (form == nullptr || !parse(form)) parse(kDefaultForm);
}

// The default form gives five pieces: ESC [, a number, a semicolon, a number and R. %i adds no
// piece and applies to both numbers wherever it stands.
bool CursorReport::parse(std::string_view form) {
  pieces_.clear();
  oneBased_ = false;
  std::string literal;
  for (std::size_t i = 0; i < form.size(); ++i) {
    if (form[i] != '%') {
      literal += form[i];
      continue;
    }
    if (i + 1 >= form.size()) return false;
    const char k = form[++i];
    if (k == 'i') {
      oneBased_ = true;
    } else if (k == 'd') {
      if (!literal.empty()) pieces_.push_back({literal});
      literal.clear();
      pieces_.push_back({});
    } else if (k == '%') {
      literal += '%';
    } else {
      return false;
    }
  }
  if (!literal.empty()) pieces_.push_back({literal});
  const auto numbers = std::count_if(pieces_.begin(), pieces_.end(), [](const Piece& p) { return p.literal.empty(); });
  return numbers == 2;
}

std::optional<CursorReport::Match> CursorReport::matchReply(std::string_view bytes) const {
  const std::string& lead = pieces_.front().literal;
  if (lead.empty()) return std::nullopt;  // a form that starts with a number cannot be found
  // Searching on from the next byte lets a real report follow a false start: in ESC[5ESC[3;7R the
  // first lead fails at the semicolon and the second gives 3 and 7.
  for (std::size_t from = bytes.find(lead); from != std::string_view::npos; from = bytes.find(lead, from + 1)) {
    std::size_t at = from;
    int numbers[2] = {0, 0};
    int count = 0;
    bool ok = true;
    for (const Piece& piece : pieces_) {
      if (!piece.literal.empty()) {
        if (bytes.compare(at, piece.literal.size(), piece.literal) != 0) {
          ok = false;
          break;
        }
        at += piece.literal.size();
      } else {
        const std::size_t digits = at;
        long value = 0;
        while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && at - digits < kMaxDigits)
          value = value * 10 + (bytes[at++] - '0');
        if (at == digits) {
          ok = false;
          break;
        }
        // Two slots are enough because parse accepts only forms with exactly two numbers.
        numbers[count++] = static_cast<int>(value);
      }
    }
    if (!ok) continue;
    // Positions count from 1, so without %i a reply of 4 and 9 means row 5, column 10.
    const int offset = oneBased_ ? 0 : 1;
    return Match{
        from, at,
        CursorPosition{std::clamp(numbers[0] + offset, 1, kRows), std::clamp(numbers[1] + offset, 1, kColumns)}};
  }
  return std::nullopt;
}

std::size_t CursorReport::unfinishedStart(std::string_view bytes) const {
  const std::string& lead = pieces_.front().literal;
  if (lead.empty() || bytes.empty()) return std::string_view::npos;
  std::size_t longest = 0;  // of a report: its literals and two numbers of kMaxDigits
  for (const Piece& piece : pieces_) longest += piece.literal.empty() ? kMaxDigits : piece.literal.size();
  // An unfinished report is shorter than the longest whole one, 2 + 6 + 1 + 6 + 1 = 16 bytes for
  // the default form, so earlier bytes need no look.
  const std::size_t from = bytes.size() > longest ? bytes.size() - longest : 0;
  for (std::size_t at = from; at < bytes.size(); ++at) {
    if (bytes[at] == lead[0] && startsReport(bytes.substr(at))) return at;
  }
  return std::string_view::npos;
}

bool CursorReport::startsReport(std::string_view bytes) const {
  std::size_t at = 0;
  for (const Piece& piece : pieces_) {
    if (at == bytes.size()) return true;
    if (!piece.literal.empty()) {
      const std::size_t n = std::min(piece.literal.size(), bytes.size() - at);
      if (bytes.compare(at, n, piece.literal, 0, n) != 0) return false;
      // The bytes ended inside the literal and agreed so far, so the rest may still come.
      if (n < piece.literal.size()) return true;
      at += n;
      continue;
    }
    const std::size_t digits = at;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && at - digits < kMaxDigits) ++at;
    // The bytes ended with the number, so more digits or the next literal may follow.
    if (at == bytes.size()) return true;
    if (at == digits) return false;
  }
  return false;  // a whole report: not unfinished
}

}  // namespace telvex
