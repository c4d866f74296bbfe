#include "settings/ForeignFile.h"

#include <string_view>

#include "settings/SettingsFile.h"

namespace telvex {
namespace {

// The kernel follows no more links in one path.
constexpr int kMaxLinks = 40;

constexpr std::string_view kCopyAdvice = ", or copy it into a directory of your own and start telvex there";

std::string userText(unsigned id) { return "user " + std::to_string(id); }

// A name as the line shows it: a control character (a link's target may hold any) as "?", so that
// none reaches the terminal.
std::string visible(std::string_view name) {
  std::string text(name);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return text;
}

// The file an entry leads to along its symbolic links, as far as they may be followed.
struct Followed {
  std::string refusal;  // a link of someone else's, not followed
  std::string file;     // the name of the regular file reached; empty when none was
  FileInfo info;        // what that file is
};

// Follows the entry name, found (with info) by linkInfo.
Followed follow(FileSystem& files, std::string name, FileResult found, FileInfo info) {
  const unsigned user = files.user();
  for (int followed = 0; found == FileResult::Ok && info.kind == FileInfo::Kind::Link; ++followed) {
    if (info.owner != user && info.owner != 0) {
      return {"telvex: " + visible(name) + " is a symbolic link of " + userText(info.owner) +
                  " and is not followed; to use it, take it over (chown -h " + std::to_string(user) + " " +
                  visible(name) + ")" + std::string(kCopyAdvice),
              {},
              {}};
    }
    std::string next;
    if (followed == kMaxLinks || files.readLink(name, next) != FileResult::Ok) return {};
    name = std::move(next);
    found = files.linkInfo(name, info);
  }
  if (found != FileResult::Ok || info.kind != FileInfo::Kind::Regular) return {};
  return {{}, std::move(name), info};
}

// The refusal for the file that info describes, known as file and reached from the entry first.
std::string refusalFor(unsigned user, std::string_view file, std::string_view first, const FileInfo& info) {
  const std::string name = visible(file);
  const std::string shown = file == first ? name : name + " (named by " + visible(first) + ")";
  if (info.owner != user && info.owner != 0) {
    return "telvex: " + shown + " belongs to " + userText(info.owner) +
           " and is not read; to use it, take it over (chown " + std::to_string(user) + " " + name + ")" +
           std::string(kCopyAdvice);
  }
  if ((info.mode & 0002) != 0) {
    return "telvex: " + shown + " can be written by every user and is not read; to use it, chmod o-w " + name +
           std::string(kCopyAdvice);
  }
  return {};
}

// The refusal for the entry name, found (with info) by linkInfo, and with opened for the file that
// was opened by it as well.
std::string refusalFor(FileSystem& files, std::string_view name, FileResult found, const FileInfo& info,
                       const FileInfo* opened = nullptr) {
  const Followed reached = follow(files, std::string(name), found, info);
  if (!reached.refusal.empty()) return reached.refusal;
  // Where the name leads to no file (any more), the open file is shown by the entry itself.
  const std::string_view file = reached.file.empty() ? name : std::string_view(reached.file);
  std::string refusal = reached.file.empty() ? std::string() : refusalFor(files.user(), file, name, reached.info);
  if (refusal.empty() && opened != nullptr) refusal = refusalFor(files.user(), file, name, *opened);
  return refusal;
}

}  // namespace

std::string foreignSettingsFile(FileSystem& files) {
  FileInfo info;
  const FileResult found = files.linkInfo(kSettingsFileName, info);
  if (found != FileResult::NotFound) return refusalFor(files, kSettingsFileName, found, info);
  const std::string name = settingsFileName(files);
  return name == kSettingsFileName ? std::string() : foreignSettingsFile(files, name);
}

std::string foreignSettingsFile(FileSystem& files, std::string_view name) {
  FileInfo info;
  const FileResult found = files.linkInfo(name, info);
  return refusalFor(files, name, found, info);
}

std::string foreignSettingsFile(FileSystem& files, std::string_view name, const FileInfo& opened) {
  FileInfo info;
  const FileResult found = files.linkInfo(name, info);
  return refusalFor(files, name, found, info, &opened);
}

}  // namespace telvex
