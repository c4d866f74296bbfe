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

// The refusal for the entry name, found (with info) by linkInfo.
std::string refusalFor(FileSystem& files, std::string name, FileResult found, FileInfo info) {
  const unsigned user = files.user();
  const auto trusted = [user](unsigned owner) { return owner == user || owner == 0; };
  const std::string first = visible(name);
  for (int followed = 0; found == FileResult::Ok && info.kind == FileInfo::Kind::Link; ++followed) {
    if (!trusted(info.owner)) {
      return "telvex: " + visible(name) + " is a symbolic link of " + userText(info.owner) +
             " and is not followed; to use it, take it over (chown -h " + std::to_string(user) + " " + visible(name) +
             ")" + std::string(kCopyAdvice);
    }
    std::string next;
    if (followed == kMaxLinks || files.readLink(name, next) != FileResult::Ok) return {};
    name = std::move(next);
    found = files.linkInfo(name, info);
  }
  if (found != FileResult::Ok || info.kind != FileInfo::Kind::Regular) return {};

  const std::string file = visible(name);
  const std::string shown = file == first ? file : file + " (named by " + first + ")";
  if (!trusted(info.owner)) {
    return "telvex: " + shown + " belongs to " + userText(info.owner) + " and is not read; to use it, take it over (chown " +
           std::to_string(user) + " " + file + ")" + std::string(kCopyAdvice);
  }
  if ((info.mode & 0002) != 0) {
    return "telvex: " + shown + " can be written by every user and is not read; to use it, chmod o-w " + file +
           std::string(kCopyAdvice);
  }
  return {};
}

}  // namespace

std::string foreignSettingsFile(FileSystem& files) {
  FileInfo info;
  const FileResult found = files.linkInfo(kSettingsFileName, info);
  if (found != FileResult::NotFound) return refusalFor(files, std::string(kSettingsFileName), found, info);
  const std::string name = settingsFileName(files);
  return name == kSettingsFileName ? std::string() : foreignSettingsFile(files, name);
}

std::string foreignSettingsFile(FileSystem& files, std::string_view name) {
  FileInfo info;
  const FileResult found = files.linkInfo(name, info);
  return refusalFor(files, std::string(name), found, info);
}

}  // namespace telvex
