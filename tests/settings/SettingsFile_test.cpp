/*
 * Checks loadSettings and saveSettings against an in-memory file system, where a test plants
 * files, makes a chosen step fail, runs one call and then inspects the contents, names, modes and
 * open handles left behind. Loads either fill the Settings, fall back to the defaults when the
 * file can't be opened, or stop with an error and leave the Settings as they were. Saves follow
 * two paths: a temporary file renamed over the old one, or a rewrite in place when replacing won't
 * do. Failures are injected before the call under test, since each MemoryFileSystem counts its
 * steps from its own start.
 */
#include "settings/SettingsFile.h"

#include <gtest/gtest.h>

#include "support/ErrorOf.h"

#include <algorithm>
#include <functional>

#include "rules/Errors.h"
#include "support/MemoryFileSystem.h"
#include "support/SettingsSamples.h"

namespace telvex {
namespace {

using Step = MemoryFileSystem::Step;

using testing::kCustom;
using testing::kCustomFile;
using testing::kDefaultFile;
using testing::make;

// Floats are compared exactly. That works because the values passed here, such as 11, 99 and 1.5,
// have an exact binary form; a value like 0.1 would have to be given as the same float.
void expectSettings(const Settings& s, float foreground, float background, const std::string& downloadPath,
                    const std::string& programPath) {
  EXPECT_EQ(s.foreground, foreground);
  EXPECT_EQ(s.background, background);
  EXPECT_EQ(s.downloadPath, downloadPath);
  EXPECT_EQ(s.programPath, programPath);
}

using testing::errorOf;

TEST(LoadSettings, AnyFailureToOpenInstallsTheDefaults) {
  for (FileResult failure : {FileResult::AccessDenied, FileResult::TooManyFiles, FileResult::Failed}) {
    MemoryFileSystem files;
    files.put("TELVEX.DAT", kCustomFile);
    files.failAt(Step::OpenForReading, failure);
    Settings s = kCustom;
    // 3 is neither the file's 14 nor the default 11, so the check below tells an overwritten field
    // from one left alone.
    s.foreground = 3;
    loadSettings(s, files);
    expectSettings(s, 11, 0, "c:\\", "c:\\pcplus\\");
    EXPECT_EQ(files.content("TELVEX.DAT"), kCustomFile);
  }
  // Nor can an unreadable file by anyone but root, even beside another spelling.
  MemoryFileSystem unreadable;
  // Root may read a file whatever its mode, so the write-only mode 0200 refuses the load only
  // under an ordinary user. The lower-case file is readable and holds 7, which would show up in
  // the foreground if the load fell back to it.
  unreadable.userId = 1000;
  unreadable.put("telvex.dat", " 7 \r\n 0 \r\na\r\nb\r\n");
  unreadable.put("TELVEX.DAT", kCustomFile, 0200);
  Settings s = kCustom;
  loadSettings(s, unreadable);
  expectSettings(s, 11, 0, "c:\\", "c:\\pcplus\\");
  EXPECT_EQ(unreadable.openFiles(), 0);
  // Nor an open file that cannot tell whose it is.
  MemoryFileSystem untold;
  untold.put("TELVEX.DAT", kCustomFile);
  // Here the open succeeds and the query on the open handle fails. The load must then close the
  // handle and install the defaults without reading a byte.
  untold.failAt(Step::OpenFileInfo, FileResult::Failed);
  s = kCustom;
  loadSettings(s, untold);
  expectSettings(s, 11, 0, "c:\\", "c:\\pcplus\\");
  EXPECT_EQ(untold.calls(Step::Read), 0);
  EXPECT_EQ(untold.openFiles(), 0);
}

TEST(LoadSettings, ReadsTheFileAndClosesIt) {
  MemoryFileSystem files;
  files.put("TELVEX.DAT", kCustomFile + "\x1a");
  // Chunks of five bytes split the first line, \" 14 \\r\\n\", between its CR and LF, so the
  // reader has to carry its state from one read to the next. The byte 26 put after the last line
  // is an end mark and must not become part of a field.
  files.readChunk = 5;
  Settings s;
  loadSettings(s, files);
  expectSettings(s, 14, 1, "d:\\in\\", "e:\\tel\\");
  EXPECT_EQ(files.openFiles(), 0);
  EXPECT_EQ(files.names(), std::vector<std::string>{"TELVEX.DAT"});
}

TEST(LoadSettings, AShortFileStopsWithInputPastEndAndChangesNothing) {
  // In order: no field at all; three fields out of four; line ends of LF alone, which don't end a
  // text field, so both paths run into the third field and the fourth finds nothing; and a byte 26
  // that ends the input before the first number.
  const std::string cases[] = {"", " 11 \r\n 0 \r\nc:\\\r\n", " 11 \n 0 \nc:\\\nc:\\pcplus\\\n", "  \x1a 11,0,a,b"};
  for (const std::string& bytes : cases) {
    MemoryFileSystem files;
    files.put("TELVEX.DAT", bytes);
    Settings s = kCustom;
    EXPECT_EQ(errorOf([&] { loadSettings(s, files); }), kInputPastEndOfFile) << bytes;
    // The file may yield several good fields before it runs out, so the load must hold them back
    // and change the Settings only once all four are read.
    expectSettings(s, 14, 1, "d:\\in\\", "e:\\tel\\");
    EXPECT_EQ(files.openFiles(), 0);
  }
}

// No settings file is larger than the limit: a larger one is judged by its size, unread, whatever it
// begins with; one that a save writes with both texts at their longest is read.
TEST(LoadSettings, AFileLargerThanAnySettingsFileIsInputPastEndUnread) {
  {
    MemoryFileSystem files;
    std::string bytes = kCustomFile;
    // The file still begins with four good fields and is padded with blanks to one byte over the
    // limit. Parsing it would succeed, so the error can come only from the size check.
    bytes.resize(kMaxSettingsFileSize + 1, ' ');
    files.put("TELVEX.DAT", bytes);
    Settings s = make(3, 0, "x", "y");
    EXPECT_EQ(errorOf([&] { loadSettings(s, files); }), kInputPastEndOfFile);
    EXPECT_EQ(files.calls(Step::Read), 0);
    EXPECT_EQ(s.foreground, 3);
    EXPECT_EQ(files.openFiles(), 0);
  }
  MemoryFileSystem files;
  std::string bytes = kCustomFile;
  // Exactly the limit is still accepted, and the blanks after the fourth field are of no account.
  bytes.resize(kMaxSettingsFileSize, ' ');
  files.put("TELVEX.DAT", bytes);
  Settings s;
  loadSettings(s, files);
  expectSettings(s, 14, 1, "d:\\in\\", "e:\\tel\\");
  // Both texts are exactly kStringSpace characters long; the first is one blank, kStringSpace - 2
  // letters and one comma. The numbers add a sign, seven digits and an exponent each, which makes
  // their lines long as well.
  const Settings longest =
      make(-1.234567e38f, -1.234567e-38f, " " + std::string(kStringSpace - 2, 'd') + ",", std::string(kStringSpace, 'p'));
  saveSettings(longest, files, true);
  EXPECT_GT(files.content("TELVEX.DAT").size(), 64u * 1024);
  Settings loaded;
  loadSettings(loaded, files, true);
  EXPECT_EQ(loaded.downloadPath, longest.downloadPath);
  EXPECT_EQ(loaded.programPath, longest.programPath);
}

TEST(LoadSettings, AReadErrorEndsTheInput) {
  MemoryFileSystem files;
  files.put("TELVEX.DAT", kCustomFile);
  files.readChunk = 8;
  // The third argument picks the call that fails. The first read delivers eight bytes, \" 14
  // \\r\\n 1\", and the second fails, so the input ends within the second number and the load
  // reports a short file, not a separate read error.
  files.failAt(Step::Read, FileResult::Failed, 2);
  Settings s = kCustom;
  EXPECT_EQ(errorOf([&] { loadSettings(s, files); }), kInputPastEndOfFile);
  expectSettings(s, 14, 1, "d:\\in\\", "e:\\tel\\");
}

TEST(LoadSettings, BadContentStopsWithItsError) {
  struct Case {
    std::string bytes;
    int error;
  };
  // 1E39 is above the largest single, about 3.4E38. The second case is one character over the
  // string space in a plain field; in the third an unclosed quote runs on past the space before
  // the file ends.
  const Case cases[] = {
      {"1E39\r\n0\r\na\r\nb\r\n", kOverflow},
      {"1\r\n0\r\n" + std::string(kStringSpace + 1, 'x') + "\r\nb\r\n", kOutOfStringSpace},
      {"1\r\n0\r\na\r\n\"" + std::string(40000, 'x'), kOutOfStringSpace},
  };
  for (const Case& c : cases) {
    MemoryFileSystem files;
    files.put("TELVEX.DAT", c.bytes);
    Settings s = kCustom;
    EXPECT_EQ(errorOf([&] { loadSettings(s, files); }), c.error);
    expectSettings(s, 14, 1, "d:\\in\\", "e:\\tel\\");
  }
}

TEST(LoadSettings, HandEditedColoursAreKeptAndSavedBackUnchanged) {
  MemoryFileSystem files;
  files.put("TELVEX.DAT", "1.5\r\n99\r\nx\r\ny\r\n");
  Settings s;
  loadSettings(s, files);
  expectSettings(s, 1.5f, 99, "x", "y");
  saveSettings(s, files);
  EXPECT_EQ(files.content("TELVEX.DAT"), " 1.5 \r\n 99 \r\nx\r\ny\r\n");
  // Commas separate fields on input just as line ends do, but a save writes one field to a line. A
  // number is written with a blank or a minus sign in front and a blank behind, so -1 gains only
  // the trailing blank.
  files.put("TELVEX.DAT", "-1,-.25,x,y");
  loadSettings(s, files);
  saveSettings(s, files);
  EXPECT_EQ(files.content("TELVEX.DAT"), "-1 \r\n-.25 \r\nx\r\ny\r\n");
}

TEST(SaveSettings, AnUnlistableDirectoryStillUsesTheExactName) {
  MemoryFileSystem files;
  files.put("TELVEX.DAT", kCustomFile);
  // The first listing is the one made by the load and the second the one made by the save, so each
  // call meets its own failure.
  files.failAt(Step::ListNames, FileResult::TooManyFiles);
  files.failAt(Step::ListNames, FileResult::Failed, 2);
  Settings s;
  loadSettings(s, files);
  expectSettings(s, 14, 1, "d:\\in\\", "e:\\tel\\");
  saveSettings(kCustom, files);
  EXPECT_EQ(files.content("TELVEX.DAT"), kCustomFile);
}

// What a failed save must leave: the old file byte for byte, no temporary file, no open handle.
void expectUntouched(const MemoryFileSystem& files, const std::vector<std::string>& names,
                     const std::string& oldContent) {
  EXPECT_EQ(files.names(), names);
  // The content is compared only under the upper-case name, which is absent when nothing was saved
  // or the file has the lower-case spelling. A file that went missing is caught by the comparison
  // of names above.
  if (files.has("TELVEX.DAT")) {
    EXPECT_EQ(files.content("TELVEX.DAT"), oldContent);
  }
  EXPECT_EQ(files.openFiles(), 0);
}

TEST(SaveSettings, AReplacedFileKeepsItsPermissionsAndOwner) {
  MemoryFileSystem files;
  files.userId = 1000;
  files.put("TELVEX.DAT", kDefaultFile, 0640);
  files.entry("TELVEX.DAT").owner = 1000;
  files.entry("TELVEX.DAT").group = 50;
  saveSettings(kCustom, files);
  // Looked up after the save, because a replaced file is a different one under the same name; its
  // mode, owner and group had to be carried over from the old file.
  const MemoryFileSystem::Entry& e = files.entry("TELVEX.DAT");
  EXPECT_EQ(e.content, kCustomFile);
  EXPECT_EQ(e.mode, 0640u);
  EXPECT_EQ(e.owner, 1000u);
  EXPECT_EQ(e.group, 50u);
}

TEST(SaveSettings, AFailureAtAnyStepLeavesTheOldFileAndNoTemporary) {
  struct Case {
    Step step;
    FileResult result;
    int error;
    bool replacing;  // false: the step fails only a new file (an existing one is rewritten in place)
  };
  // The result decides the error: too many files and a full disk keep their own errors, a lock
  // held elsewhere becomes permission denied, and the remaining results become a path/file access
  // error, even NotFound from the lock.
  const Case cases[] = {
      {Step::OpenCurrent, FileResult::AccessDenied, kPathFileAccessError, true},
      {Step::OpenCurrent, FileResult::TooManyFiles, kTooManyFiles, true},
      {Step::LinkInfo, FileResult::AccessDenied, kPathFileAccessError, true},
      {Step::LinkInfo, FileResult::Failed, kPathFileAccessError, true},
      {Step::OpenFileInfo, FileResult::Failed, kPathFileAccessError, true},
      {Step::LockForWriting, FileResult::Locked, kPermissionDenied, true},
      {Step::LockForWriting, FileResult::TooManyFiles, kTooManyFiles, true},
      {Step::LockForWriting, FileResult::AccessDenied, kPathFileAccessError, true},
      {Step::LockForWriting, FileResult::NotFound, kPathFileAccessError, true},
      {Step::CreateTemporary, FileResult::TooManyFiles, kTooManyFiles, true},
      {Step::CreateTemporary, FileResult::Failed, kPathFileAccessError, true},
      {Step::CreateTemporary, FileResult::DiskFull, kDiskFull, false},
      {Step::CreateTemporary, FileResult::AccessDenied, kPathFileAccessError, false},
      {Step::SetMode, FileResult::Failed, kPathFileAccessError, true},
      {Step::Write, FileResult::DiskFull, kDiskFull, true},
      {Step::Write, FileResult::Failed, kPathFileAccessError, true},
      {Step::Sync, FileResult::DiskFull, kDiskFull, true},
      {Step::Sync, FileResult::Failed, kPathFileAccessError, true},
      {Step::Close, FileResult::DiskFull, kDiskFull, true},
      {Step::Rename, FileResult::AccessDenied, kPathFileAccessError, true},
      {Step::Rename, FileResult::IsDirectory, kPathFileAccessError, true},
      {Step::Rename, FileResult::DiskFull, kDiskFull, true},
  };
  for (const Case& c : cases) {
    for (const char* name : {"TELVEX.DAT", "telvex.dat"}) {
      // This leaves only the loop over the two spellings; the case still goes on to the new-file
      // check below.
      if (!c.replacing) break;
      MemoryFileSystem files;
      files.put(name, kDefaultFile, 0664);
      files.failAt(c.step, c.result);
      EXPECT_EQ(errorOf([&] { saveSettings(kCustom, files); }), c.error)
          << static_cast<int>(c.step) << " " << static_cast<int>(c.result);
      // One call shows that the save really reached the failing step and did not try it again.
      EXPECT_EQ(files.calls(c.step), 1) << static_cast<int>(c.step);
      expectUntouched(files, {name}, kDefaultFile);
      // Needed for the lower-case spelling, whose content expectUntouched does not look at.
      EXPECT_EQ(files.content(name), kDefaultFile);
      EXPECT_EQ(files.entry(name).mode, 0664u);
    }
    // Creating the file: no file is left at all. (A new file has no old mode to copy or lock to take.)
    if (c.step == Step::SetMode || c.step == Step::LockForWriting || c.step == Step::OpenFileInfo) continue;
    MemoryFileSystem fresh;
    fresh.failAt(c.step, c.result);
    EXPECT_EQ(errorOf([&] { saveSettings(kCustom, fresh); }), c.error) << static_cast<int>(c.step);
    expectUntouched(fresh, {}, "");
  }
}

TEST(SaveSettings, AnErrorStopInsideTheSaveRemovesTheTemporary) {
  for (bool replacing : {true, false}) {
    MemoryFileSystem files;
    if (replacing) files.put("TELVEX.DAT", kDefaultFile);
    std::vector<std::string> during;
    // The error is raised from within a file system call instead of being returned as a
    // FileResult, so the clean-up must also run when the save is left that way. The names are
    // noted first, to prove there was a temporary to remove.
    files.duringSync = [&] {
      during = files.names();
      raiseError(kOutOfMemory);
    };
    EXPECT_EQ(errorOf([&] { saveSettings(kCustom, files); }), kOutOfMemory);
    EXPECT_EQ(during.size(), replacing ? 2u : 1u);  // the temporary was there
    expectUntouched(files, replacing ? std::vector<std::string>{"TELVEX.DAT"} : std::vector<std::string>{},
                    kDefaultFile);
  }
}

// The temporary file of a save stands beside the file it replaces, and is gone after it.
TEST(SaveSettings, ThroughALinkTheTemporaryStandsBesideTheFileItReplaces) {
  for (const bool dangling : {false, true}) {
    MemoryFileSystem files;
    files.makeDirectory("shared");
    if (!dangling) files.put("shared/real.dat", kDefaultFile, 0640);
    // A rename can't cross file systems, and the link's directory may lie on another one than its
    // target. The temporary therefore belongs in shared/, also when the target does not exist yet.
    files.symlink("TELVEX.DAT", dangling ? "shared/new.dat" : "shared/real.dat");
    saveSettings(kCustom, files);
    ASSERT_EQ(files.temporaries().size(), 1u);
    EXPECT_TRUE(files.temporaries()[0].starts_with("shared/"));
    EXPECT_FALSE(files.has(files.temporaries()[0]));
  }
}

TEST(SaveSettings, AFileThatCannotBeReplacedIsRewrittenInPlace) {
  // Old content longer than the new must be cut, or the 50 extra characters would remain after the
  // last line.
  const std::string longer = kCustomFile + std::string(50, 'x');
  struct Case {
    const char* name;
    bool hardLink;               // a second name: every name must see the new content
    FileResult createTemporary;  // how the directory answers a new file (ok: it is never asked)
  };
  const Case cases[] = {
      {"a second hard link", true, FileResult::Ok},
      {"a directory that refuses new files", false, FileResult::AccessDenied},
      {"a directory without a free inode", false, FileResult::DiskFull},
  };
  for (const Case& c : cases) {
    for (const std::string& old : {kDefaultFile, longer}) {
      SCOPED_TRACE(std::string(c.name) + (old == longer ? ", longer old content" : ""));
      MemoryFileSystem files;
      files.userId = 1000;
      files.put("TELVEX.DAT", old, 0604);
      files.entry("TELVEX.DAT").owner = 1000;
      // A rename would give TELVEX.DAT a new file and leave the alias with the old content. With
      // two links the save must therefore go straight to the rewrite, without trying a temporary.
      if (c.hardLink) files.link("TELVEX.DAT", "shared/alias.dat");
      if (c.createTemporary != FileResult::Ok) files.failAt(Step::CreateTemporary, c.createTemporary);
      saveSettings(kCustom, files);
      EXPECT_EQ(files.content("TELVEX.DAT"), kCustomFile);
      if (c.hardLink) {
        EXPECT_EQ(files.content("shared/alias.dat"), kCustomFile);
        EXPECT_EQ(files.links("TELVEX.DAT"), 2);
        EXPECT_EQ(files.calls(Step::CreateTemporary), 0);
      }
      EXPECT_EQ(files.entry("TELVEX.DAT").mode, 0604u);
      EXPECT_EQ(files.entry("TELVEX.DAT").owner, 1000u);
      EXPECT_TRUE(files.temporaries().empty());
      EXPECT_EQ(files.openFiles(), 0);
    }
  }
}

// A process killed at any point of an in-place rewrite leaves the old content, cut or whole, or the
// new one: never new bytes with the old tail after them, which would read as the new fields.
TEST(SaveSettings, AnInPlaceRewriteNeverLeavesNewBytesBeforeTheOldTail) {
  // The old content is 28 + 200 + 2 = 230 bytes. The custom settings take 28 and so shrink the
  // file, while the text with a 300-character path takes 315 and makes it grow.
  const std::string old = kDefaultFile + std::string(200, 'x') + "\r\n";
  for (const bool longer : {false, true}) {
    const Settings saved = longer ? make(1, 2, std::string(300, 'd'), "p") : kCustom;
    const std::string text = settingsText(saved);
    MemoryFileSystem files;
    files.put("TELVEX.DAT", old);
    files.link("TELVEX.DAT", "shared/alias.dat");
    std::vector<std::string> states;
    files.afterChange = [&](const std::string& content) { states.push_back(content); };
    saveSettings(saved, files);
    EXPECT_EQ(files.content("shared/alias.dat"), text);
    ASSERT_FALSE(states.empty());
    for (const std::string& state : states) {
      // Each state must be a beginning of the old or of the new text, the empty file included. New
      // bytes followed by the old tail are a beginning of neither.
      EXPECT_TRUE(old.starts_with(state) || text.starts_with(state)) << state;
    }
  }
}

TEST(SaveSettings, InPlaceAFullDiskFailsBeforeAnyByteChanges) {
  const Settings big = make(1, 2, std::string(100, 'd'), "p");
  // Room for the old file and part of the growth only.
  MemoryFileSystem files;
  files.put("TELVEX.DAT", kDefaultFile);
  files.link("TELVEX.DAT", "shared/alias.dat");
  // The new text needs 5 + 5 + 102 + 3 = 115 bytes and the disk holds 68. The missing room has to
  // be noticed while reserving, before the first write.
  files.diskSize = 28 + 40;
  EXPECT_EQ(errorOf([&] { saveSettings(big, files); }), kDiskFull);
  EXPECT_EQ(files.content("TELVEX.DAT"), kDefaultFile);
  EXPECT_EQ(files.calls(Step::Write), 0);
  EXPECT_EQ(files.openFiles(), 0);
  // Exactly the room it needs is enough.
  files.diskSize = settingsText(big).size();
  saveSettings(big, files);
  EXPECT_EQ(files.content("shared/alias.dat"), settingsText(big));

  // Each step of the rewrite stops the save with its error; before the first write nothing has changed.
  struct Case {
    Step step;
    FileResult result;
    int error;
  };
  for (const Case& c : {Case{Step::Reserve, FileResult::DiskFull, kDiskFull},
                        Case{Step::Reserve, FileResult::Failed, kPathFileAccessError},
                        Case{Step::Write, FileResult::DiskFull, kDiskFull},
                        Case{Step::Truncate, FileResult::Failed, kPathFileAccessError},
                        Case{Step::Sync, FileResult::Failed, kPathFileAccessError},
                        Case{Step::Close, FileResult::DiskFull, kDiskFull}}) {
    const std::string longer = kDefaultFile + std::string(10, 'x');  // so that the rewrite cuts it
    MemoryFileSystem failing;
    failing.put("TELVEX.DAT", longer);
    // The refused temporary sends the save down the in-place path, where the second injected
    // failure then strikes.
    failing.failAt(Step::CreateTemporary, FileResult::AccessDenied);
    failing.failAt(c.step, c.result);
    EXPECT_EQ(errorOf([&] { saveSettings(kCustom, failing); }), c.error) << static_cast<int>(c.step);
    // Reserving comes before any change, so the old content is certain only for that step. After a
    // later failure the file may already hold part or all of the new text.
    if (c.step == Step::Reserve) {
      EXPECT_EQ(failing.content("TELVEX.DAT"), longer);
    }
    EXPECT_EQ(failing.names(), std::vector<std::string>{"TELVEX.DAT"});
    EXPECT_EQ(failing.openFiles(), 0);
  }
}

TEST(SaveSettings, ThoseStepsAreTheOnlyOnesThatCanFailIt) {
  // Handing the owner on and syncing the directory are best effort.
  for (Step step : {Step::SetOwner, Step::SyncDirectory}) {
    MemoryFileSystem files;
    files.put("TELVEX.DAT", kDefaultFile);
    files.failAt(step, FileResult::Failed);
    saveSettings(kCustom, files);
    // Shows that the step was tried and did fail, so the success of the save is not due to
    // skipping it.
    EXPECT_EQ(files.calls(step), 1);
    EXPECT_EQ(files.content("TELVEX.DAT"), kCustomFile);
    EXPECT_EQ(files.names(), std::vector<std::string>{"TELVEX.DAT"});
  }
}

TEST(SaveSettings, AFullDiskLeavesTheOldFile) {
  MemoryFileSystem files;
  files.put("TELVEX.DAT", kDefaultFile);
  files.diskSize = 28 + 40;  // room for part of the new content only
  const Settings big = make(1, 2, std::string(100, 'd'), "p");
  EXPECT_EQ(errorOf([&] { saveSettings(big, files); }), kDiskFull);
  expectUntouched(files, {"TELVEX.DAT"}, kDefaultFile);
  // One temporary was made and then removed. A disk that fills up during the write ends the save,
  // unlike a refusal to create the temporary, which leads to a rewrite in place.
  EXPECT_EQ(files.temporaries().size(), 1u);
  // Content that fits is saved.
  files.diskSize = 28 + 28;
  saveSettings(kCustom, files);
  EXPECT_EQ(files.content("TELVEX.DAT"), kCustomFile);
}

TEST(SaveSettings, NoHandleIsLeftOpenOnTooManyFiles) {
  // With no handle free the first open fails. With one, the file being replaced takes it and
  // creating the temporary fails, so the save must give the first handle back; it does not turn to
  // a rewrite in place.
  for (int free : {0, 1}) {
    MemoryFileSystem files;
    files.put("TELVEX.DAT", kDefaultFile);
    files.maxOpenFiles = free;
    EXPECT_EQ(errorOf([&] { saveSettings(kCustom, files); }), kTooManyFiles) << free;
    expectUntouched(files, {"TELVEX.DAT"}, kDefaultFile);
  }
  MemoryFileSystem files;
  files.put("TELVEX.DAT", kDefaultFile);
  files.maxOpenFiles = 2;  // the lock and the new file
  saveSettings(kCustom, files);
  EXPECT_EQ(files.content("TELVEX.DAT"), kCustomFile);
}

}  // namespace
}  // namespace telvex
