/*
 * Works out which settings file applies: one in the current directory wins, then the user's, then
 * the system's. The user's path comes from the environment and the system's from where the
 * executable lies. Both builders return an empty string when they have no place to offer, and the
 * fallback list drops those. The search takes the list as a callback, so nothing is derived while
 * a local file exists.
 */
#include "app/SettingsPlaces.h"

#include "settings/SettingsFile.h"

namespace telvex {
namespace {

constexpr std::string_view kSubdirectory = "/telvex/";

// The path without the slashes at its end (the root stays "/" only as "").
std::string_view withoutTrailingSlashes(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

// The directory that holds the last entry of path ("" for an entry of the root), and that entry.
std::pair<std::string_view, std::string_view> split(std::string_view path) {
  path = withoutTrailingSlashes(path);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {{}, path};
  return {withoutTrailingSlashes(path.substr(0, slash)), path.substr(slash + 1)};
}

// An empty or relative value counts as unset, so a relative XDG_CONFIG_HOME falls through to HOME.
std::optional<std::string> absoluteValue(const EnvironmentSource& environment, std::string_view name) {
  std::optional<std::string> value = environmentValue(environment, name);
  if (value && !value->starts_with('/')) value.reset();
  return value;
}

}  // namespace

std::string userSettingsFile(const EnvironmentSource& environment) {
  std::string directory;
  if (const auto config = absoluteValue(environment, "XDG_CONFIG_HOME")) {
    directory = withoutTrailingSlashes(*config);
  } else if (const auto home = absoluteValue(environment, "HOME")) {
    directory = std::string(withoutTrailingSlashes(*home)) + "/.config";
  } else {
    return {};
  }
  return directory + std::string(kSubdirectory) + std::string(kSettingsFileName);
}

std::string systemSettingsDirectory(std::string_view executable) {
  if (!executable.starts_with('/')) return {};
  // The views point into executable. "/usr/bin/telvex" gives bin "/usr/bin", prefix "/usr" and an
  // empty root, hence "/etc"; "/usr/local/bin/telvex" gives "/usr/local/etc".
  const auto [bin, program] = split(executable);
  const auto [prefix, binName] = split(bin);
  if (binName != "bin") return {};
  const auto [root, prefixName] = split(prefix);
  return std::string(prefixName == "usr" ? root : prefix) + "/etc";
}

std::string systemSettingsFile(std::string_view executable) {
  const std::string directory = systemSettingsDirectory(executable);
  return directory.empty() ? directory : directory + std::string(kSubdirectory) + std::string(kSettingsFileName);
}

std::vector<std::string> fallbackSettingsFiles(const EnvironmentSource& environment, std::string_view executable) {
  std::vector<std::string> files;
  // The order is the precedence: the user's file is tried before the system's.
  for (std::string file : {userSettingsFile(environment), systemSettingsFile(executable)}) {
    if (!file.empty()) files.push_back(std::move(file));
  }
  return files;
}

std::optional<std::string> settingsFileToRead(FileSystem& files,
                                              const std::function<std::vector<std::string>()>& fallbacks,
                                              std::string* refusal) {
  const auto there = [&](std::string_view path) {
    SettingsFileCheck check = checkSettingsFile(files, path);
    // A file that is there ends the search even when it is refused; later places are not tried,
    // and the caller learns the reason through refusal.
    if (check.there && refusal != nullptr) *refusal = std::move(check.refusal);
    return check.there;
  };
  if (there(kSettingsFileName)) return std::string(kSettingsFileName);
  for (std::string& file : fallbacks()) {
    if (there(file)) return std::move(file);
  }
  return std::nullopt;
}

}  // namespace telvex
