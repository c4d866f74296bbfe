/*
 * Decides from owner ids and mode bits whether a symbolic link or a file may be used, and words
 * the refusal for the user. In both checks an empty string means accepted. Names pass through
 * visible before they enter a message, while the permission decisions rest on the ids and FileInfo
 * alone.
 */
#include "settings/ForeignFile.h"

namespace telvex {
namespace {

constexpr std::string_view kCopyAdvice = ", or copy it into a directory of your own and start telvex there";

std::string userText(unsigned id) { return "user " + std::to_string(id); }

// A name as the line shows it: a control character (a link's target may hold any) as "?", so that
// none reaches the terminal.
std::string visible(std::string_view name) {
  std::string text(name);
  for (char& c : text) {
    // Without the cast, bytes from 128 up, as in UTF-8 names, would be negative where char is
    // signed and turn into "?".
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return text;
}

bool trustedOwner(unsigned user, unsigned owner) { return owner == user || owner == 0; }

}  // namespace

std::string linkRefusal(unsigned user, std::string_view shown, const FileInfo& link, const FileInfo& holder) {
  // Both bits must be set: 01777 counts, 0777 does not. For user 1000, root's link in a 01777
  // directory owned by user 1001 is refused, though root's links pass elsewhere.
  const bool anyoneMayPutLinks = (holder.mode & 01002) == 01002;
  const bool refused = !trustedOwner(user, link.owner) ||
                       (anyoneMayPutLinks && link.owner != user && link.owner != holder.owner);
  if (!refused) return {};
  const std::string name = visible(shown);
  const std::string where = trustedOwner(user, link.owner) ? " in a directory that every user may write" : "";
  return "telvex: " + name + " is a symbolic link of " + userText(link.owner) + where +
         " and is not followed; to use it, take it over (chown -h " + std::to_string(user) + " " + name + ")" +
         std::string(kCopyAdvice);
}

std::string fileRefusal(unsigned user, std::string_view shown, std::string_view named, const FileInfo& file) {
  const std::string name = visible(shown);
  const std::string text = shown == named ? name : name + " (named by " + visible(named) + ")";
  if (!trustedOwner(user, file.owner)) {
    return "telvex: " + text + " belongs to " + userText(file.owner) +
           " and is not read; to use it, take it over (chown " + std::to_string(user) + " " + name + ")" +
           std::string(kCopyAdvice);
  }
  // Only the write bit for others matters: 0664 passes, 0666 is refused, even when the user owns
  // the file.
  if ((file.mode & 0002) != 0) {
    return "telvex: " + text + " can be written by every user and is not read; to use it, chmod o-w " + name +
           std::string(kCopyAdvice);
  }
  return {};
}

}  // namespace telvex
