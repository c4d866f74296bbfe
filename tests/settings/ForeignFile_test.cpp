/*
 * Checks which settings files are refused because of their owner, their mode or the symbolic links
 * that lead to them, on an in-memory file system. One table of set-ups drives two tests: the first
 * looks at the refusal line, the second sends the refused rows through a load and a save. The
 * other tests act as root, swap the file between the look and the open, or make the look fail.
 * userId has to be set before a check, as it decides whose entries pass.
 */
#include "settings/ForeignFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "rules/Errors.h"
#include "settings/SettingsFile.h"
#include "support/ErrorOf.h"
#include "settings/WrappedFileSystem.h"
#include "support/MemoryFileSystem.h"

namespace telvex {
namespace {

using Step = MemoryFileSystem::Step;

constexpr unsigned kUser = 1000;
// The refusal texts in the table spell both numbers out: 1001 as the owner turned away, 1000 in
// the chown advice.
constexpr unsigned kOther = 1001;
// The 14 is the foreground, which tells this content from the 3 that the swap test starts with.
const std::string kFile = " 14 \r\n 1 \r\nd:\\in\\\r\ne:\\tel\\\r\n";

// The owner is set on the entry that put() has just made. With the default mode only the owner may
// write, so a refusal then rests on the owner alone.
void own(MemoryFileSystem& files, const std::string& name, unsigned owner, unsigned mode = 0644) {
  files.put(name, kFile, mode);
  files.entry(name).owner = owner;
}

struct Case {
  const char* what;
  std::function<void(MemoryFileSystem&)> setUp;
  std::vector<std::string> refusal;  // the parts of the line; empty: the file is used
};

// A row with refusal parts also runs through the load and save test, which expects kFile in every
// regular file, so its files have to come from own().
const Case kCases[] = {
    {"no file", [](MemoryFileSystem&) {}, {}},
    {"the user's own", [](MemoryFileSystem& f) { own(f, "TELVEX.DAT", kUser); }, {}},
    {"root's", [](MemoryFileSystem& f) { own(f, "TELVEX.DAT", 0); }, {}},
    {"group-writable", [](MemoryFileSystem& f) { own(f, "TELVEX.DAT", kUser, 0664); }, {}},
    {"another user's",
     [](MemoryFileSystem& f) { own(f, "TELVEX.DAT", kOther); },
     {"telvex: TELVEX.DAT belongs to user 1001 and is not read", "chown 1000 TELVEX.DAT",
      "copy it into a directory of your own"}},
    {"another user's under another spelling",
     [](MemoryFileSystem& f) { own(f, "telvex.dat", kOther); },
     {"telvex: telvex.dat belongs to user 1001", "chown 1000 telvex.dat"}},
    {"world-writable",
     [](MemoryFileSystem& f) { own(f, "TELVEX.DAT", kUser, 0666); },
     {"telvex: TELVEX.DAT can be written by every user and is not read", "chmod o-w TELVEX.DAT"}},
    {"root's, world-writable", [](MemoryFileSystem& f) { own(f, "TELVEX.DAT", 0, 0646); }, {"every user"}},
    {"the user's link to the user's file",
     [](MemoryFileSystem& f) {
       own(f, "mine.dat", kUser);
       f.symlink("TELVEX.DAT", "mine.dat", kUser);
     },
     {}},
    {"root's link to the user's file",
     [](MemoryFileSystem& f) {
       own(f, "mine.dat", kUser);
       f.symlink("TELVEX.DAT", "mine.dat", 0);
     },
     {}},
    {"another user's link to the user's file",
     [](MemoryFileSystem& f) {
       own(f, "mine.dat", kUser);
       // The chown -h in the advice changes the link, where a plain chown would change the file
       // behind it.
       f.symlink("TELVEX.DAT", "mine.dat", kOther);
     },
     {"telvex: TELVEX.DAT is a symbolic link of user 1001 and is not followed", "chown -h 1000 TELVEX.DAT"}},
    {"the user's link to another user's file",
     [](MemoryFileSystem& f) {
       own(f, "shared/theirs.dat", kOther);
       // The link passes and the file behind it does not, so the line gives the real file first
       // and the loaded name in brackets.
       f.symlink("TELVEX.DAT", "shared/theirs.dat", kUser);
     },
     {"telvex: shared/theirs.dat (named by TELVEX.DAT) belongs to user 1001", "chown 1000 shared/theirs.dat"}},
    {"another user's link further on",
     [](MemoryFileSystem& f) {
       own(f, "shared/mine.dat", kUser);
       // A target counts from the link's own directory: mine.dat here means shared/mine.dat.
       f.symlink("shared/step.dat", "mine.dat", kOther);
       f.symlink("TELVEX.DAT", "shared/step.dat", kUser);
     },
     {"telvex: shared/step.dat is a symbolic link of user 1001"}},
    {"a target holding control characters, shown as ?",
     [](MemoryFileSystem& f) {
       // ESC and BEL would act on a terminal if shown raw; each becomes one ?, and the printable
       // ]0;x between them stays.
       own(f, "shared/\x1b]0;x\a.dat", kOther);
       f.symlink("TELVEX.DAT", "shared/\x1b]0;x\a.dat", kUser);
     },
     {"telvex: shared/?]0;x?.dat (named by TELVEX.DAT) belongs to user 1001"}},
    {"the user's link to nothing", [](MemoryFileSystem& f) { f.symlink("TELVEX.DAT", "gone.dat", kUser); }, {}},
    {"root's directory link on the way",
     [](MemoryFileSystem& f) {
       own(f, "real/TELVEX.DAT", kUser);
       // d is only a part of the target d/TELVEX.DAT, yet its owner counts like that of the last
       // link.
       f.symlink("d", "real", 0);
       f.symlink("TELVEX.DAT", "d/TELVEX.DAT", kUser);
     },
     {}},
    {"another user's directory link on the way",
     [](MemoryFileSystem& f) {
       own(f, "real/TELVEX.DAT", kUser);
       f.symlink("d", "real", kOther);
       f.symlink("TELVEX.DAT", "d/TELVEX.DAT", kUser);
     },
     {"telvex: d is a symbolic link of user 1001 and is not followed", "chown -h 1000 d"}},
    {"root's link in a sticky directory of root's",
     [](MemoryFileSystem& f) {
       own(f, "mine.dat", kUser);
       f.entry(".").mode = 01777;
       f.symlink("TELVEX.DAT", "mine.dat", 0);
     },
     {}},
    {"root's link in a sticky directory of another user's",
     [](MemoryFileSystem& f) {
       own(f, "mine.dat", kUser);
       f.entry(".").mode = 01777;
       // With mode 01777 root's link is followed where the directory is root's too, as in the row
       // before; here the directory is kOther's, so the same link is refused.
       f.entry(".").owner = kOther;
       f.symlink("TELVEX.DAT", "mine.dat", 0);
     },
     {"telvex: TELVEX.DAT is a symbolic link of user 0 in a directory that every user may write and is not followed"}},
    {"the user's link in a sticky directory of another user's",
     [](MemoryFileSystem& f) {
       own(f, "mine.dat", kUser);
       f.entry(".").mode = 01777;
       f.entry(".").owner = kOther;
       f.symlink("TELVEX.DAT", "mine.dat", kUser);
     },
     {}},
    {"root's link in a directory every user may write, without the sticky bit",
     [](MemoryFileSystem& f) {
       own(f, "mine.dat", kUser);
       // 0777 lacks the sticky bit 01000, so the directory's owner no longer matters and root's
       // link is followed.
       f.entry(".").mode = 0777;
       f.entry(".").owner = kOther;
       f.symlink("TELVEX.DAT", "mine.dat", 0);
     },
     {}},
};

TEST(ForeignSettingsFile, OwnersModesAndLinks) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem files;
    files.userId = kUser;
    c.setUp(files);
    const std::string refusal = foreignSettingsFile(files);
    for (const std::string& part : c.refusal) EXPECT_NE(refusal.find(part), std::string::npos) << refusal;
    // The loop checks nothing for a row without parts; this line makes sure that such a row gives
    // no refusal at all.
    EXPECT_EQ(refusal.empty(), c.refusal.empty()) << refusal;
    EXPECT_EQ(refusal.find('\n'), std::string::npos) << "one line";
  }
}

TEST(ForeignSettingsFile, RootTrustsOnlyItsOwnFiles) {
  MemoryFileSystem files;  // acting as root
  own(files, "TELVEX.DAT", 0);
  EXPECT_EQ(foreignSettingsFile(files), "");
  files.entry("TELVEX.DAT").owner = kOther;
  EXPECT_NE(foreignSettingsFile(files), "");
}

// Neither loading nor saving opens such a file: the load raises the refusal with the settings as
// they were, the save "Path/File access error" with the file as it was.
TEST(ForeignSettingsFile, IsNeitherReadNorWrittenOver) {
  for (const Case& c : kCases) {
    if (c.refusal.empty()) continue;
    SCOPED_TRACE(c.what);
    MemoryFileSystem files;
    files.userId = kUser;
    c.setUp(files);
    const std::vector<std::string> before = files.names();
    Settings settings;
    settings.foreground = 3;
    EXPECT_THROW(loadSettings(settings, files), ForeignSettingsFile);
    EXPECT_EQ(settings.foreground, 3);
    EXPECT_EQ(files.calls(Step::Read), 0);

    EXPECT_EQ(testing::errorOf([&] { saveSettings(settings, files); }), kPathFileAccessError);
    EXPECT_EQ(files.names(), before);
    for (const std::string& name : before) {
      if (!files.isSymlink(name)) {
        EXPECT_EQ(files.content(name), kFile) << name;
      }
    }
    // Neither count can be negative, so a sum of 0 means that the save stopped before both the
    // lock and the new file.
    EXPECT_EQ(files.calls(Step::LockForWriting) + files.calls(Step::CreateTemporary), 0);
  }
}

// Someone swaps the entry between the look at it and the open: the entry showed a file of the user's
// own, the open file is what gets read. The open file decides, with the line its name gives now.
TEST(ForeignSettingsFile, TheFileOpenedDecidesNotTheOneTheEntryShowedBefore) {
  struct Swap {
    const char* what;
    std::string entry;  // the name loaded
    std::string file;   // the file it leads to, which is swapped
    unsigned owner;
    unsigned mode;
    bool refused;
  };
  const Swap cases[] = {
      {"another user's", "TELVEX.DAT", "TELVEX.DAT", kOther, 0644, true},
      {"world-writable", "TELVEX.DAT", "TELVEX.DAT", kUser, 0666, true},
      {"another user's under another spelling", "telvex.dat", "telvex.dat", kOther, 0644, true},
      {"another user's behind the user's link", "TELVEX.DAT", "shared/real.dat", kOther, 0644, true},
      {"the user's own", "TELVEX.DAT", "TELVEX.DAT", kUser, 0644, false},
      {"root's", "TELVEX.DAT", "TELVEX.DAT", 0, 0644, false},
  };
  for (const Swap& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem memory;
    memory.userId = kUser;
    memory.put(c.file, " 3 \r\n 0 \r\na\r\nb\r\n");
    memory.entry(c.file).owner = kUser;
    if (c.entry != c.file) memory.symlink(c.entry, c.file, kUser);
    // The first look has to pass, or a refusal later would say nothing about the open.
    ASSERT_EQ(foreignSettingsFile(memory), "");
    testing::WrappedFileSystem files(memory);
    bool swapped = false;
    files.before = [&](testing::DirectoryStep step, std::string_view) {
      // The exchange runs only at an open for reading, as || stops earlier at any other step; the
      // first such open makes the swap and later ones pass.
      if (step != testing::DirectoryStep::OpenForReading || std::exchange(swapped, true)) return;
      own(memory, "shared/theirs.dat", c.owner, c.mode);
      memory.move("shared/theirs.dat", c.file);
    };

    Settings settings;
    settings.foreground = 5;
    if (c.refused) {
      try {
        loadSettings(settings, files);
        ADD_FAILURE() << "loaded";
      } catch (const ForeignSettingsFile& refusal) {
        // memory now holds the swapped file, so asking again gives the line that the load should
        // have raised.
        EXPECT_EQ(refusal.what(), foreignSettingsFile(memory));
        EXPECT_NE(foreignSettingsFile(memory), "");
      }
      EXPECT_EQ(memory.calls(Step::Read), 0);
    } else {
      loadSettings(settings, files);
    }
    EXPECT_EQ(settings.foreground, c.refused ? 5 : 14);  // 14: the file opened, never the one looked at
    EXPECT_TRUE(swapped);
    EXPECT_EQ(memory.openFiles(), 0);
  }
}

TEST(ForeignSettingsFile, AFileThatCannotBeLookedAtIsLeftToTheOpen) {
  MemoryFileSystem files;
  files.userId = kUser;
  own(files, "TELVEX.DAT", kOther);
  // This owner would be refused if it could be seen; with the look failing the line stays empty
  // and the open has to decide.
  files.failAt(Step::LinkInfo, FileResult::AccessDenied);
  EXPECT_EQ(foreignSettingsFile(files), "");
}

}  // namespace
}  // namespace telvex
