// Symbolic links on the way to the settings file, on every file system behind the seam: which are
// followed and which refused, what a load then gives and what a save leaves; and a link swapped in
// while a save runs, which is never written through.
#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "rules/Errors.h"
#include "settings/FileSystemContract.h"
#include "settings/ForeignFile.h"
#include "settings/PathWalk.h"
#include "settings/SettingsFile.h"
#include "settings/WrappedFileSystem.h"
#include "support/ErrorOf.h"
#include "support/SettingsSamples.h"

namespace telvex::testing {
namespace {

using Names = std::vector<std::string>;

constexpr unsigned kOther = 65534;  // nobody
const std::string kOld = kCustomFile;  // foreground 14
const Settings kSaved = make(2, 0, "a", "b");

// A chain of links TELVEX.DAT -> l1 -> ... -> l<count - 1> -> target: count links in all.
void chain(FileSystemPlace& f, int count, const std::string& target) {
  for (int i = 0; i < count; ++i) {
    const std::string name = i == 0 ? "TELVEX.DAT" : "l" + std::to_string(i);
    f.symlink(name, i == count - 1 ? target : "l" + std::to_string(i + 1));
  }
}

struct Layout {
  const char* what;
  bool givesAway;  // sets up entries of another user's: only where the program may give them away
  std::function<void(FileSystemPlace&)> setUp;
  const char* refusal;  // a part of the line; nullptr: nothing is refused
  float loaded;         // the foreground a load gives, when nothing is refused; 11: the defaults
  int saveError;        // 0: saved
  std::vector<std::pair<std::string, std::string>> after;  // names and the bytes they stand for after the save
};

const std::string saved() { return settingsText(kSaved); }

std::vector<Layout> layouts() {
  const auto privateFile = [](FileSystemPlace& f) { f.put("private.dat", kOld, 0600); };
  const auto directoryLink = [](FileSystemPlace& f) {
    f.put("shared/real.dat", kOld, 0640);
    f.symlink("d", "shared");
    f.symlink("TELVEX.DAT", "d/real.dat");
  };
  const auto backThroughShared = [privateFile](FileSystemPlace& f) {
    privateFile(f);
    f.symlink("shared/dl", "..");
    f.symlink("TELVEX.DAT", "shared/dl/private.dat");
  };
  return {
      {"the user's directory link", false, directoryLink, nullptr, 14, 0,
       {{"shared/real.dat", saved()}, {"TELVEX.DAT", saved()}}},
      {"another user's directory link", true,
       [&](FileSystemPlace& f) {
         directoryLink(f);
         f.setOwner("d", kOther);
       },
       "telvex: d is a symbolic link of user 65534 and is not followed", 0, kPathFileAccessError,
       {{"shared/real.dat", kOld}}},
      {"another user's link in another user's directory", true,
       [&](FileSystemPlace& f) {
         backThroughShared(f);
         f.setOwner("shared", kOther);
         f.setOwner("shared/dl", kOther);
       },
       "telvex: shared/dl is a symbolic link of user 65534", 0, kPathFileAccessError, {{"private.dat", kOld}}},
      {"the user's link in another user's directory", true,
       [&](FileSystemPlace& f) {
         backThroughShared(f);
         f.setOwner("shared", kOther);
       },
       nullptr, 14, 0, {{"private.dat", saved()}}},
      {"another user's link in a sticky directory every user may write", true,
       [&](FileSystemPlace& f) {
         privateFile(f);
         f.setMode(".", 01777);
         f.symlink("TELVEX.DAT", "private.dat");
         f.setOwner("TELVEX.DAT", kOther);
       },
       "telvex: TELVEX.DAT is a symbolic link of user 65534", 0, kPathFileAccessError, {{"private.dat", kOld}}},
      {"the user's link in a sticky directory every user may write", false,
       [&](FileSystemPlace& f) {
         privateFile(f);
         f.setMode(".", 01777);
         f.symlink("TELVEX.DAT", "private.dat");
       },
       nullptr, 14, 0, {{"private.dat", saved()}}},
      {"a chain of the user's links", false,
       [&](FileSystemPlace& f) {
         privateFile(f);
         f.symlink("TELVEX.DAT", "a");
         f.symlink("a", "shared/b");
         f.symlink("shared/b", "../private.dat");
       },
       nullptr, 14, 0, {{"private.dat", saved()}}},
      {"a chain with another user's link in it", true,
       [&](FileSystemPlace& f) {
         privateFile(f);
         f.symlink("TELVEX.DAT", "a");
         f.symlink("a", "shared/b");
         f.symlink("shared/b", "../private.dat");
         f.setOwner("shared/b", kOther);
       },
       "telvex: shared/b is a symbolic link of user 65534", 0, kPathFileAccessError, {{"private.dat", kOld}}},
      {"another user's file behind the user's links", true,
       [&](FileSystemPlace& f) {
         directoryLink(f);
         f.setOwner("shared/real.dat", kOther);
       },
       "telvex: shared/real.dat (named by TELVEX.DAT) belongs to user 65534", 0, kPathFileAccessError,
       {{"shared/real.dat", kOld}}},
      {"a loop", false,
       [](FileSystemPlace& f) {
         f.symlink("TELVEX.DAT", "a");
         f.symlink("a", "TELVEX.DAT");
       },
       nullptr, 11, kPathFileAccessError, {}},
      {"as many links as are followed", false,
       [&](FileSystemPlace& f) {
         privateFile(f);
         chain(f, kMaxSymbolicLinks, "private.dat");
       },
       nullptr, 14, 0, {{"private.dat", saved()}}},
      {"one link more", false,
       [&](FileSystemPlace& f) {
         privateFile(f);
         chain(f, kMaxSymbolicLinks + 1, "private.dat");
       },
       nullptr, 11, kPathFileAccessError, {{"private.dat", kOld}}},
      {"an absolute link through a directory link", false,
       [&](FileSystemPlace& f) {
         directoryLink(f);
         f.erase("TELVEX.DAT");
         f.symlink("TELVEX.DAT", f.absolute("d") + "/real.dat");
       },
       nullptr, 14, 0, {{"shared/real.dat", saved()}}},
      {"a directory link to where there is no file yet", false,
       [](FileSystemPlace& f) {
         f.put("shared/other.dat", "x");
         f.symlink("d", "shared");
         f.symlink("TELVEX.DAT", "d/new.dat");
       },
       nullptr, 11, 0, {{"shared/new.dat", saved()}, {"shared/other.dat", "x"}}},
  };
}

TEST_P(FileSystemContract, LinksOnTheWayAreFollowedOnlyWhereTheyMayBeTrusted) {
  for (const Layout& l : layouts()) {
    SCOPED_TRACE(l.what);
    const auto p = GetParam().make();
    if (l.givesAway && !p->privileged()) {
      std::cout << "[  SKIPPED ] " << l.what << ": giving entries away needs root\n";
      continue;
    }
    l.setUp(*p);
    const Names before = p->allNames();

    const std::string refusal = foreignSettingsFile(p->files());
    Settings settings = make(5, 0, "", "");
    if (l.refusal != nullptr) {
      EXPECT_TRUE(refusal.starts_with(l.refusal)) << refusal;
      EXPECT_THROW(loadSettings(settings, p->files()), ForeignSettingsFile);
      EXPECT_EQ(settings.foreground, 5);
    } else {
      EXPECT_EQ(refusal, "");
      loadSettings(settings, p->files());
      EXPECT_EQ(settings.foreground, l.loaded);
    }

    EXPECT_EQ(errorOf([&] { saveSettings(kSaved, p->files()); }), l.saveError);
    std::set<std::string> expected(before.begin(), before.end());
    for (const auto& [name, bytes] : l.after) {
      EXPECT_EQ(p->content(name), bytes) << name;
      expected.insert(name);
    }
    EXPECT_EQ(p->allNames(), Names(expected.begin(), expected.end())) << "no temporary file, no other change";
    EXPECT_TRUE(p->isSymlink("TELVEX.DAT")) << "the link stays";
    EXPECT_EQ(p->openFiles(), 0);
  }
}

// Another user turns TELVEX.DAT into a link to the user's private file while a save runs, after
// the save has looked at it: the save writes the file it looked at, or a new TELVEX.DAT, or fails
// with "Path/File access error"; the private file never changes.
TEST_P(FileSystemContract, ALinkSwappedInWhileASaveRunsIsNeverWrittenThrough) {
  struct Moment {
    const char* what;
    DirectoryStep step;  // the swap comes just before it
    bool atWrite;        // instead: just before the first write to a file
  };
  const Moment moments[] = {{"the lock", DirectoryStep::LockForWriting, false},
                            {"the new file", DirectoryStep::CreateTemporary, false},
                            {"the rename", DirectoryStep::Rename, false},
                            {"the write", DirectoryStep::LockForWriting, true}};
  struct Before {
    const char* what;
    std::function<void(FileSystemPlace&)> setUp;
    bool inPlace;  // the file is rewritten in place, its second name sees the new content
  };
  const Before befores[] = {
      {"no file", [](FileSystemPlace&) {}, false},
      {"the user's file", [](FileSystemPlace& f) { f.put("TELVEX.DAT", kOld, 0644); }, false},
      {"the user's file with a second name",
       [](FileSystemPlace& f) {
         f.put("TELVEX.DAT", kOld, 0644);
         f.link("TELVEX.DAT", "shared/alias.dat");
       },
       true},
  };
  int swaps = 0;
  for (const Before& b : befores) {
    for (const Moment& m : moments) {
      SCOPED_TRACE(std::string(b.what) + ", swapped before " + m.what);
      const auto p = GetParam().make();
      p->put("private.dat", "secret", 0600);
      b.setUp(*p);
      bool swapped = false;
      const auto swap = [&] {
        if (std::exchange(swapped, true)) return;
        p->erase("TELVEX.DAT");
        p->symlink("TELVEX.DAT", "private.dat");
      };
      WrappedFileSystem files(p->files());
      files.before = [&](DirectoryStep step, std::string_view) {
        if (!m.atWrite && step == m.step) swap();
      };
      files.wrapOutput = [&](DirectoryStep, std::unique_ptr<OutputFile> file) -> std::unique_ptr<OutputFile> {
        struct SwapAtWrite : PassedThrough {
          SwapAtWrite(std::unique_ptr<OutputFile> file, std::function<void()> swap)
              : PassedThrough(std::move(file)), swap_(std::move(swap)) {}
          FileResult write(std::string_view bytes) override { return swap_(), PassedThrough::write(bytes); }
          std::function<void()> swap_;
        };
        if (!m.atWrite) return file;
        return std::make_unique<SwapAtWrite>(std::move(file), swap);
      };
      const int error = errorOf([&] { saveSettings(kSaved, files); });
      if (!swapped) continue;  // no such step in this save
      ++swaps;
      EXPECT_EQ(p->content("private.dat"), "secret");
      EXPECT_TRUE(error == 0 || error == kPathFileAccessError) << error;
      if (error == 0) {
        const bool newFile = !p->isSymlink("TELVEX.DAT") && p->content("TELVEX.DAT") == saved();
        const bool inPlace = b.inPlace && p->content("shared/alias.dat") == saved();
        EXPECT_TRUE(newFile || inPlace);
      }
      for (const std::string& name : p->allNames()) {
        EXPECT_TRUE(name == "TELVEX.DAT" || name == "private.dat" || name == "shared/alias.dat") << name;
      }
      EXPECT_EQ(p->openFiles(), 0);
    }
  }
  // A new file is not locked; a rewrite in place makes no new file and renames nothing.
  EXPECT_EQ(swaps, 3 + 4 + 2);
}

}  // namespace
}  // namespace telvex::testing
