// The settings file on top of every file system behind the seam.
#include "settings/FileSystemContract.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "rules/Errors.h"
#include "settings/ForeignFile.h"
#include "settings/PathWalk.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsFormat.h"
#include "support/ErrorOf.h"
#include "support/SettingsSamples.h"

namespace telvex::testing {
namespace {

using Names = std::vector<std::string>;

// The numbers are compared exactly, so a value must survive its way through text without any
// rounding. EXPECT rather than ASSERT lets one failure show all the fields that differ.
void expectSettings(const Settings& s, const Settings& expected) {
  EXPECT_EQ(s.foreground, expected.foreground);
  EXPECT_EQ(s.background, expected.background);
  EXPECT_EQ(s.downloadPath, expected.downloadPath);
  EXPECT_EQ(s.programPath, expected.programPath);
}

void expectDefaults(const Settings& s) { expectSettings(s, make(11, 0, "c:\\", "c:\\pcplus\\")); }

TEST_P(FileSystemContract, WithoutAFileLoadingGivesTheDefaultsAndCreatesNothing) {
  // Starting from other values shows that loading sets the fields itself and does not merely leave
  // them alone.
  Settings s = kCustom;
  loadSettings(s, files());
  expectDefaults(s);
  EXPECT_TRUE(place().allNames().empty());
  // The defaults saved are the twenty-eight bytes.
  saveSettings(s, files());
  // With no spelling to match, the file is created under the capital name.
  EXPECT_EQ(place().allNames(), Names{"TELVEX.DAT"});
  EXPECT_EQ(place().content("TELVEX.DAT"), kDefaultFile);
  EXPECT_EQ(place().content("TELVEX.DAT").size(), 28u);
  EXPECT_EQ(place().openFiles(), 0);
}

TEST_P(FileSystemContract, SavingAndLoadingGivesTheSameValues) {
  // The values strain the text form: fractions and a very small float, a negative number, a quote,
  // control and high bytes, blanks inside a path, and a path of kStringSpace characters.
  const Settings cases[] = {
      make(11, 0, "c:\\", "c:\\pcplus\\"),
      make(15, 7, "d:\\down load\\", "c:\\tel varo\\"),
      make(1.5f, 0.25f, "", ""),
      make(-3, 123456, "a\"b", "\xff\x01\t"),
      make(0.1f, 1e-7f, "x", std::string(kStringSpace, 'p')),
  };
  for (const Settings& saved : cases) {
    // A place of its own for each case; the fixture's place() is a different directory and stays
    // untouched.
    const auto p = GetParam().make();
    // The old content is longer than the new in most cases, so a save that only wrote over its
    // start would leave junk behind.
    p->put("TELVEX.DAT", "junk that is replaced entirely, and longer than the new content " + std::string(40000, 'j'));
    saveSettings(saved, p->files());
    Settings loaded;
    loadSettings(loaded, p->files());
    expectSettings(loaded, saved);
    EXPECT_EQ(p->allNames(), Names{"TELVEX.DAT"});
    EXPECT_EQ(p->openFiles(), 0);
  }
}

TEST_P(FileSystemContract, TheNameIsMatchedWithoutRegardToCase) {
  for (const char* name : {"telvex.dat", "Telvex.Dat", "TELVEX.dat"}) {
    SCOPED_TRACE(name);
    const auto p = GetParam().make();
    p->put(name, kCustomFile, 0640);
    // These neighbours contain the name as a prefix and as a suffix; only a match of the whole
    // name may count.
    p->put("TELVEX.DAT.BAK", "1,2,a,b");
    p->put("XTELVEX.DAT", "1,2,a,b");
    Settings s;
    loadSettings(s, p->files());
    expectSettings(s, kCustom);
    s.foreground = 2;
    saveSettings(s, p->files());
    // No TELVEX.DAT may appear beside the file: saving writes to the spelling that loading found.
    Names expected{name, "TELVEX.DAT.BAK", "XTELVEX.DAT"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(p->allNames(), expected);
    // Only the foreground changed, so the other three values come back as they were loaded.
    EXPECT_EQ(p->content(name), " 2 \r\n 1 \r\nd:\\in\\\r\ne:\\tel\\\r\n");
    EXPECT_EQ(p->mode(name), 0640u);
  }
  // With several matches the one spelt TELVEX.DAT wins, else the first in byte order.
  place().put("telvex.dat", "1,1,a,b");
  place().put("TELVEX.DAT", "2,2,a,b");
  place().put("Telvex.dat", "3,3,a,b");
  EXPECT_EQ(matchingName(*current(files()), kSettingsFileName), "TELVEX.DAT");
  // The Directory is a temporary that lives until the end of the statement, so no handle stays
  // open.
  current(files())->remove("TELVEX.DAT");
  // Byte order puts capitals first: "Telvex.dat" and "telvex.dat" differ at T (54 hex) against t
  // (74 hex).
  EXPECT_EQ(matchingName(*current(files()), kSettingsFileName), "Telvex.dat");
  const auto none = GetParam().make();
  none->put("TELVEX.DA", "");
  // A shorter name is no match. The lookup then answers with the wanted name itself, which is what
  // a save creates.
  EXPECT_EQ(matchingName(*current(none->files()), kSettingsFileName), "TELVEX.DAT");
}

// The file that loads is the one the case-blind lookup names, whether the exact name is there
// or not: TELVEX.DAT wins even when it cannot be read (or leads nowhere), else the first other
// spelling in byte order.
TEST_P(FileSystemContract, TheFileLoadedIsTheOneTheLookupNames) {
  // Gives each file its own foreground, so the number loaded tells which file was read. The cases
  // hold this lambda by reference, so it must outlive them.
  const auto withForeground = [](int n) { return " " + std::to_string(n) + " \r\n 0 \r\na\r\nb\r\n"; };
  struct Case {
    const char* name;
    std::function<void(FileSystemPlace&)> setUp;
    float foreground;  // 11: the defaults
  };
  const Case cases[] = {
      {"exact name only", [&](FileSystemPlace& f) { f.put("TELVEX.DAT", withForeground(1)); }, 1},
      {"another spelling only", [&](FileSystemPlace& f) { f.put("telvex.dat", withForeground(2)); }, 2},
      {"the first of two other spellings",
       [&](FileSystemPlace& f) {
         f.put("telvex.dat", withForeground(3));
         // Put second but first in byte order, so the order of creation cannot be what decides.
         f.put("Telvex.dat", withForeground(4));
       },
       4},
      {"the exact name beside another",
       [&](FileSystemPlace& f) {
         f.put("Telvex.dat", withForeground(5));
         f.put("TELVEX.DAT", withForeground(6));
       },
       6},
      {"an exact name that is a directory, beside another",
       [&](FileSystemPlace& f) {
         f.put("telvex.dat", withForeground(9));
         // The lookup settles on the exact name although it is a directory, so the result is 11
         // and not the 9 beside it.
         f.makeDirectory("TELVEX.DAT");
       },
       11},
      {"an exact name that links nowhere, beside another",
       [&](FileSystemPlace& f) {
         f.put("telvex.dat", withForeground(10));
         // The link counts as the exact name even with no target, and the lookup does not fall
         // back to the other spelling.
         f.symlink("TELVEX.DAT", "gone.dat");
       },
       11},
      {"another spelling that links to a file",
       [&](FileSystemPlace& f) {
         f.put("shared/real.dat", withForeground(12));
         f.symlink("Telvex.Dat", "shared/real.dat");
       },
       12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = GetParam().make();
    c.setUp(*p);
    Settings s = kCustom;
    loadSettings(s, p->files());
    EXPECT_EQ(s.foreground, c.foreground);
    EXPECT_EQ(p->openFiles(), 0);
  }
  // An unreadable exact name: the defaults, unless the program reads every file.
  place().put("telvex.dat", withForeground(7));
  // Mode 0200 lets the owner write but not read. Root reads it and gets 8; in neither case may the
  // 7 of the other spelling be loaded.
  place().put("TELVEX.DAT", withForeground(8), 0200);
  Settings s = kCustom;
  loadSettings(s, files());
  EXPECT_EQ(s.foreground, place().privileged() ? 8 : 11);
}

TEST_P(FileSystemContract, AReadOnlyFileOrADirectoryIsAPathFileAccessErrorAndStaysUnchanged) {
  // Read-only is the mode: root could write the file, yet it is refused all the same.
  for (unsigned mode : {0444u, 0400u, 0000u, 0555u}) {
    const auto p = GetParam().make();
    // None of these modes has a bit of 0222 set: 0555, for example, is read and execute only.
    p->put("TELVEX.DAT", kDefaultFile, mode);
    EXPECT_EQ(errorOf([&] { saveSettings(kCustom, p->files()); }), kPathFileAccessError) << mode;
    EXPECT_EQ(p->content("TELVEX.DAT"), kDefaultFile);
    EXPECT_EQ(p->mode("TELVEX.DAT"), mode);
    // A refused save leaves no temporary file behind.
    EXPECT_EQ(p->allNames(), Names{"TELVEX.DAT"});
    EXPECT_EQ(p->openFiles(), 0);
  }
  // Found under another spelling, the directory is treated like an unreadable file when loading,
  // but saving must raise, since nothing could be stored.
  place().makeDirectory("telvex.dat");
  Settings s = kCustom;
  loadSettings(s, files());
  expectDefaults(s);
  EXPECT_EQ(errorOf([&] { saveSettings(kCustom, files()); }), kPathFileAccessError);
  EXPECT_EQ(place().content("telvex.dat"), "<directory>");
  EXPECT_EQ(place().allNames(), Names{"telvex.dat"});
  EXPECT_EQ(place().openFiles(), 0);
}

TEST_P(FileSystemContract, AReplacedFileKeepsItsMode) {
  // Any write bit of the owner or the group is enough (one for every user makes it a foreign file).
  for (unsigned mode : {0600u, 0640u, 0604u, 0660u, 0200u, 0020u}) {
    // One place serves all modes; each put sets the old content and the next mode again. Mode 0020
    // gives the owner no access at all, yet its group write bit is enough for the save to go
    // ahead.
    place().put("TELVEX.DAT", kDefaultFile, mode);
    saveSettings(kCustom, files());
    EXPECT_EQ(place().content("TELVEX.DAT"), kCustomFile) << mode;
    EXPECT_EQ(place().mode("TELVEX.DAT"), mode);
    EXPECT_EQ(place().allNames(), Names{"TELVEX.DAT"});
  }
}

TEST_P(FileSystemContract, ALockHeldElsewhereIsPermissionDenied) {
  place().put("TELVEX.DAT", kDefaultFile);
  // The lock lasts as long as this handle, which is why it is named and dropped explicitly further
  // down.
  std::shared_ptr<void> held = place().lockElsewhere("TELVEX.DAT");
  EXPECT_EQ(errorOf([&] { saveSettings(kCustom, files()); }), kPermissionDenied);
  EXPECT_EQ(place().content("TELVEX.DAT"), kDefaultFile);
  EXPECT_EQ(place().allNames(), Names{"TELVEX.DAT"});
  // The refused save has closed what it opened; the handle of the foreign lock is not in this
  // count.
  EXPECT_EQ(place().openFiles(), 0);
  held.reset();
  // The refusal leaves nothing that blocks a later try.
  saveSettings(kCustom, files());
  EXPECT_EQ(place().content("TELVEX.DAT"), kCustomFile);
}

TEST_P(FileSystemContract, ASymbolicLinkIsFollowedToTheFileItNamesAndStays) {
  struct Case {
    const char* name;
    std::function<void(FileSystemPlace&)> setUp;
    std::string written;  // the name that gets the new content
    // The entries that must still be links afterwards. The last is the one the lookup finds, since
    // links.back() is read below as the settings file.
    Names links;
  };
  const Case cases[] = {
      {"link to a file in another directory",
       [](FileSystemPlace& f) {
         f.put("shared/real.dat", kDefaultFile, 0640);
         f.symlink("TELVEX.DAT", "shared/real.dat");
       },
       "shared/real.dat", {"TELVEX.DAT"}},
      {"link to a link, found under another case",
       [](FileSystemPlace& f) {
         f.put("shared/real.dat", kDefaultFile, 0640);
         // The target is read from shared/, where this link stands, so it means shared/real.dat
         // and not a real.dat beside telvex.dat.
         f.symlink("shared/next", "real.dat");
         f.symlink("telvex.dat", "shared/next");
       },
       "shared/real.dat", {"shared/next", "telvex.dat"}},
      {"dangling link", [](FileSystemPlace& f) { f.symlink("TELVEX.DAT", "shared/new.dat"); }, "shared/new.dat",
       {"TELVEX.DAT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = GetParam().make();
    c.setUp(*p);
    saveSettings(kCustom, p->files());
    EXPECT_EQ(p->content(c.written), kCustomFile);
    for (const std::string& n : c.links) EXPECT_TRUE(p->isSymlink(n)) << n;
    EXPECT_EQ(p->content(c.links.back()), kCustomFile);
    Names expected = c.links;
    // The file counts as a name of its own: for the dangling link it exists only because the save
    // created it at the target.
    expected.push_back(c.written);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(p->allNames(), expected);  // no temporary file is left
    // The dangling link had no file before, so there is no earlier mode to keep.
    if (c.written == "shared/real.dat") {
      EXPECT_EQ(p->mode("shared/real.dat"), 0640u);
    }
    Settings loaded;
    loadSettings(loaded, p->files());
    expectSettings(loaded, kCustom);
  }
  // A loop of links names no file.
  place().symlink("TELVEX.DAT", "a");
  place().symlink("a", "TELVEX.DAT");
  // Following the links has to end with an error here, for each leads back to the other.
  EXPECT_EQ(errorOf([&] { saveSettings(kCustom, files()); }), kPathFileAccessError);
  EXPECT_EQ(place().allNames(), (Names{"TELVEX.DAT", "a"}));
}

// A second hard link: every name must see the new content, so the file is rewritten in place.
TEST_P(FileSystemContract, AHardLinkedFileIsRewrittenInPlace) {
  // The second old content is 50 bytes longer than the new, so rewriting in place must also cut
  // the file.
  for (const std::string& old : {kDefaultFile, kCustomFile + std::string(50, 'x')}) {
    const auto p = GetParam().make();
    p->put("TELVEX.DAT", old, 0604);
    p->link("TELVEX.DAT", "shared/alias.dat");
    saveSettings(kCustom, p->files());
    EXPECT_EQ(p->content("TELVEX.DAT"), kCustomFile);
    // Putting a new file under the name would leave the alias with the old content.
    EXPECT_EQ(p->content("shared/alias.dat"), kCustomFile);
    FileInfo info;
    ASSERT_EQ(current(p->files())->linkInfo("TELVEX.DAT", info), FileResult::Ok);
    // Still 2: both names lead to the same file, so it was not replaced on the way.
    EXPECT_EQ(info.links, 2u);
    EXPECT_EQ(p->mode("TELVEX.DAT"), 0604u);
    EXPECT_EQ(p->allNames(), (Names{"TELVEX.DAT", "shared/alias.dat"}));
    EXPECT_EQ(p->openFiles(), 0);
  }
}

// A file that every user may write is not the program's to trust: neither read nor written over.
TEST_P(FileSystemContract, AFileEveryUserCanWriteIsNeitherReadNorWrittenOver) {
  for (const unsigned mode : {0644u, 0664u, 0666u, 0646u}) {
    SCOPED_TRACE(mode);
    // Only the write bit for others counts: 0664 & 0002 is 0 and is accepted, 0646 & 0002 is 2 and
    // is refused.
    const bool refused = (mode & 0002) != 0;
    const auto p = GetParam().make();
    p->put("TELVEX.DAT", kCustomFile, mode);
    const std::string refusal = foreignSettingsFile(p->files());
    // An empty text means the file may be used; otherwise the text is the message for the user.
    EXPECT_EQ(refusal.empty(), !refused) << refusal;
    Settings s = make(3, 0, "", "");
    if (!refused) {
      loadSettings(s, p->files());
      expectSettings(s, kCustom);
      continue;
    }
    EXPECT_NE(refusal.find("telvex: TELVEX.DAT can be written by every user and is not read"), std::string::npos);
    EXPECT_NE(refusal.find("chmod o-w TELVEX.DAT"), std::string::npos) << refusal;
    EXPECT_THROW(loadSettings(s, p->files()), ForeignSettingsFile);
    // The exception comes before any field is set, so the caller keeps the values it had.
    EXPECT_EQ(s.foreground, 3);
    // Saving reports the same file as an ordinary access error, not as ForeignSettingsFile.
    EXPECT_EQ(errorOf([&] { saveSettings(s, p->files()); }), kPathFileAccessError);
    EXPECT_EQ(p->content("TELVEX.DAT"), kCustomFile);
    EXPECT_EQ(p->mode("TELVEX.DAT"), mode);
    EXPECT_EQ(p->allNames(), Names{"TELVEX.DAT"});
    EXPECT_EQ(p->openFiles(), 0);
  }
}

}  // namespace
}  // namespace telvex::testing
