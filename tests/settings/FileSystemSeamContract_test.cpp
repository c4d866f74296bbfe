// The behaviours every file system behind the seam shares: its directories, entries and open files.
#include "settings/FileSystemContract.h"

#include <algorithm>
#include <string>
#include <vector>

namespace telvex::testing {
namespace {

using Names = std::vector<std::string>;

// Reads until read gives 0, which marks the end. A short read is no end: only the n bytes
// delivered are appended. The chunk must be at least 1, for reading nothing would look like the
// end at once.
std::string readAll(InputFile& file, std::size_t chunk) {
  std::string result(chunk, '\0');
  std::string all;
  while (const std::size_t n = file.read(result.data(), chunk)) all.append(result, 0, n);
  return all;
}

TEST_P(FileSystemContract, ReadingGivesTheBytesAndThenNothing) {
  // Line ends and the byte 1A must come through as plain data. The 13 + 10000 bytes read in chunks
  // of 7 make 1430 full chunks and a last one of 3, so a short read is covered as well.
  const std::string bytes = "hello\r\nworld\x1a" + std::string(10000, 'x');
  place().put("a.dat", bytes);
  std::unique_ptr<InputFile> file;
  ASSERT_EQ(current(files())->openForReading("a.dat", file), FileResult::Ok);
  EXPECT_EQ(readAll(*file, 7), bytes);
  char c;
  // Reading on after the end gives 0 again.
  EXPECT_EQ(file->read(&c, 1), 0u);
  // Only the file is counted: the directory it was opened from was a temporary and is closed
  // already.
  EXPECT_EQ(place().openFiles(), 1);
  file.reset();
  EXPECT_EQ(place().openFiles(), 0);
}

// An open file is the file that was opened: a name later given to another file does not change it.
TEST_P(FileSystemContract, AnOpenFileTellsWhatItIsAfterItsNameGoesToAnother) {
  place().put("a.dat", "mine", 0640);
  const std::unique_ptr<Directory> here = current(files());
  std::unique_ptr<InputFile> file;
  ASSERT_EQ(here->openForReading("a.dat", file), FileResult::Ok);
  // One is filled by looking up the name and the other from the open file, so the two can part
  // once the name moves.
  FileInfo named, info;
  ASSERT_EQ(here->linkInfo("a.dat", named), FileResult::Ok);
  ASSERT_EQ(file->info(info), FileResult::Ok);
  EXPECT_EQ(info.kind, FileInfo::Kind::Regular);
  EXPECT_EQ(info.mode, 0640u);
  EXPECT_EQ(info.owner, files().user());
  EXPECT_EQ(info.group, named.group);
  EXPECT_EQ(info.links, 1u);
  EXPECT_EQ(info.size, 4u);

  place().put("b.dat", "theirs", 0604);
  // The rename takes the only name of the open file, whose bytes must last until its handle goes.
  ASSERT_EQ(here->rename("b.dat", "a.dat"), FileResult::Ok);
  ASSERT_EQ(file->info(info), FileResult::Ok);
  EXPECT_EQ(info.mode, 0640u);
  EXPECT_EQ(info.links, 0u);  // no name is left to it
  EXPECT_EQ(readAll(*file, 16), "mine");
  // Looked up by name, a.dat is now the other file with mode 0604.
  ASSERT_EQ(here->linkInfo("a.dat", named), FileResult::Ok);
  EXPECT_EQ(named.mode, 0604u);
}

// Every open takes the entry itself: a symbolic link in its place is refused, whatever it leads to.
TEST_P(FileSystemContract, OnlyTheEntryItselfOpensAndNeverThroughALink) {
  place().makeDirectory("dir");
  place().put("real.dat", "real");
  place().symlink("nowhere", "gone.dat");
  place().symlink("file", "real.dat");
  place().symlink("up", "dir");
  const std::unique_ptr<Directory> here = current(files());
  std::unique_ptr<InputFile> in;
  std::unique_ptr<OutputFile> out;
  std::unique_ptr<Directory> directory;
  EXPECT_EQ(here->openForReading("missing", in), FileResult::NotFound);
  EXPECT_EQ(here->openForReading("dir", in), FileResult::IsDirectory);
  EXPECT_EQ(here->lockForWriting("missing", out), FileResult::NotFound);
  EXPECT_EQ(here->lockForWriting("dir", out), FileResult::IsDirectory);
  EXPECT_EQ(here->openDirectory("missing", directory), FileResult::NotFound);
  // A regular file opened as a directory is NotFound, whereas a directory opened as a file is
  // IsDirectory.
  EXPECT_EQ(here->openDirectory("real.dat", directory), FileResult::NotFound);
  // One link leads to nothing, one to a file and one to a directory; the result must not depend on
  // the target.
  for (const char* link : {"nowhere", "file", "up"}) {
    SCOPED_TRACE(link);
    // Failed rather than NotFound lets a caller tell a link in the way from a missing entry.
    EXPECT_EQ(here->openForReading(link, in), FileResult::Failed);
    EXPECT_EQ(here->lockForWriting(link, out), FileResult::Failed);
    EXPECT_EQ(here->openDirectory(link, directory), FileResult::Failed);
  }
  // A failed open leaves the caller's pointer empty.
  EXPECT_EQ(in, nullptr);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(directory, nullptr);
  EXPECT_EQ(place().content("real.dat"), "real");
  EXPECT_EQ(place().openFiles(), 1);  // the directory
}

TEST_P(FileSystemContract, ALockedFileIsWrittenFromItsStartAndKeepsASecondLockOut) {
  place().put("a.dat", "abcdef", 0640);
  const std::unique_ptr<Directory> here = current(files());
  std::unique_ptr<OutputFile> file;
  ASSERT_EQ(here->lockForWriting("a.dat", file), FileResult::Ok);
  EXPECT_EQ(place().content("a.dat"), "abcdef");  // locking changes nothing
  FileInfo info;
  ASSERT_EQ(file->info(info), FileResult::Ok);
  EXPECT_EQ(info.size, 6u);
  std::unique_ptr<OutputFile> second;
  // The lock also works against a second open by the same file system, not just against another
  // program.
  EXPECT_EQ(here->lockForWriting("a.dat", second), FileResult::Locked);
  EXPECT_EQ(file->write("XY"), FileResult::Ok);
  // Writing starts at offset 0 and replaces only the bytes it covers: "abcdef" becomes "XYcdef".
  EXPECT_EQ(place().content("a.dat"), "XYcdef");
  EXPECT_EQ(file->reserve(100), FileResult::Ok);
  EXPECT_EQ(place().content("a.dat"), "XYcdef");  // neither bytes nor length change
  // The position is still 2 after reserve, so this gives "XYZdef", and the cut to 4 leaves "XYZd".
  EXPECT_EQ(file->write("Z"), FileResult::Ok);
  EXPECT_EQ(file->truncate(4), FileResult::Ok);
  EXPECT_EQ(place().content("a.dat"), "XYZd");
  EXPECT_EQ(file->truncate(2), FileResult::Ok);
  EXPECT_EQ(file->write("W"), FileResult::Ok);  // the position stays after a cut
  // The position was 3 and the length 2, so W lands at offset 3 and byte 2 becomes a gap. Only the
  // text from offset 3 is compared.
  EXPECT_EQ(place().content("a.dat").substr(3), "W");
  EXPECT_EQ(file->setMode(0604), FileResult::Ok);
  EXPECT_EQ(place().mode("a.dat"), 0604u);
  EXPECT_EQ(file->sync(), FileResult::Ok);
  EXPECT_EQ(file->close(), FileResult::Ok);
  EXPECT_EQ(file->write("more"), FileResult::Failed);  // closed
  EXPECT_EQ(place().openFiles(), 1);                   // the directory
  file.reset();
  ASSERT_EQ(here->lockForWriting("a.dat", second), FileResult::Ok);  // the lock went with the close
  // The comma runs the reset first: the program's own lock must be gone before someone else can
  // take one.
  const std::shared_ptr<void> held = (second.reset(), place().lockElsewhere("a.dat"));
  EXPECT_EQ(here->lockForWriting("a.dat", second), FileResult::Locked);
  // The refused lock leaves no handle open; the one counted is the directory.
  EXPECT_EQ(place().openFiles(), 1);
}

// Entries are looked at themselves, and a directory opened stays the one it was: names on the way
// that change afterwards do not move it.
TEST_P(FileSystemContract, EntriesAreLookedAtOneDirectoryAtATime) {
  place().put("shared/real.dat", "real");
  place().symlink("shared/next", "real.dat");
  place().symlink("first", "shared/next");
  // A hard link, not a symbolic one: it shows up as a regular file, and the file then counts two
  // names.
  place().link("shared/real.dat", "alias.dat");
  const std::unique_ptr<Directory> here = current(files());
  FileInfo info;
  ASSERT_EQ(here->linkInfo("first", info), FileResult::Ok);
  // linkInfo describes the link, not the file at the end of the chain.
  EXPECT_EQ(info.kind, FileInfo::Kind::Link);
  ASSERT_EQ(here->linkInfo("alias.dat", info), FileResult::Ok);
  EXPECT_EQ(info.kind, FileInfo::Kind::Regular);
  EXPECT_EQ(info.links, 2u);
  EXPECT_EQ(info.size, 4u);
  ASSERT_EQ(here->linkInfo("shared", info), FileResult::Ok);
  EXPECT_EQ(info.kind, FileInfo::Kind::Directory);
  EXPECT_EQ(here->linkInfo("missing", info), FileResult::NotFound);
  std::string target;
  EXPECT_EQ(here->readLink("first", target), FileResult::Ok);
  EXPECT_EQ(target, "shared/next");  // the text as it is held
  EXPECT_EQ(here->readLink("alias.dat", target), FileResult::Failed);  // no link

  const std::unique_ptr<Directory> shared = opened(*here, "shared");
  ASSERT_NE(shared, nullptr);
  // The holder of a link is opened first and its target read there, one step at a time; this is
  // how a caller follows a chain itself.
  EXPECT_EQ(shared->readLink("next", target), FileResult::Ok);
  EXPECT_EQ(target, "real.dat");
  EXPECT_EQ(listed(*shared), (Names{"next", "real.dat"}));
  // The parent is reached from the open handle, and finding "first" in it proves that it is the
  // starting directory.
  const std::unique_ptr<Directory> back = opened(*shared, "..");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->linkInfo("first", info), FileResult::Ok);
  EXPECT_EQ(opened(*shared, ".")->linkInfo("real.dat", info), FileResult::Ok);

  // The name goes to another directory: the one open is still the first.
  ASSERT_EQ(here->rename("shared", "moved"), FileResult::Ok);
  place().makeDirectory("shared");
  // The new shared/ is empty, so these two entries can only come from the directory now called
  // moved.
  EXPECT_EQ(listed(*shared), (Names{"next", "real.dat"}));
  std::string name;
  std::unique_ptr<OutputFile> file;
  ASSERT_EQ(shared->createTemporary(name, file), FileResult::Ok);
  // Creating through the old handle also lands in the renamed directory, not in the one that took
  // its name.
  EXPECT_EQ(place().content("moved/" + name), "");
  file.reset();
  EXPECT_EQ(shared->remove(name), FileResult::Ok);
  FileInfo holder;
  ASSERT_EQ(shared->info(holder), FileResult::Ok);
  EXPECT_EQ(holder.kind, FileInfo::Kind::Directory);
}

TEST_P(FileSystemContract, ListingGivesEveryEntryOfTheDirectoryOnly) {
  for (const char* name : {"b.dat", "TELVEX.DAT", "telvex.dat"}) place().put(name, "x");
  place().makeDirectory("d");
  place().symlink("l", "gone");
  const Names names = listed(*current(files()));
  // Capitals sort before small letters. Directories and dangling links are listed too, but not "."
  // and "..", nor what lies inside d.
  EXPECT_EQ(names, (Names{"TELVEX.DAT", "b.dat", "d", "l", "telvex.dat"}));
  EXPECT_EQ(place().names(), names);
}

TEST_P(FileSystemContract, ATemporaryFileStandsInItsDirectoryAndARenameReplacesInOneStep) {
  place().put("shared/x.dat", "old", 0640);
  place().put("shared/secret.dat", "secret", 0600);
  place().symlink("shared/l.dat", "secret.dat");
  const std::unique_ptr<Directory> shared = opened(*current(files()), "shared");
  std::string name;
  std::unique_ptr<OutputFile> file;
  ASSERT_EQ(shared->createTemporary(name, file), FileResult::Ok);
  // A bare name, so it can be handed to rename and remove on the same directory.
  EXPECT_EQ(name.find('/'), std::string::npos) << name;
  EXPECT_EQ(place().content("shared/" + name), "");
  FileInfo info;
  ASSERT_EQ(shared->linkInfo(name, info), FileResult::Ok);
  EXPECT_EQ(info.owner, files().user());
  // The content is written and closed before the rename, so x.dat goes from "old" straight to
  // "new" and is never seen half written.
  EXPECT_EQ(file->write("new"), FileResult::Ok);
  EXPECT_EQ(file->close(), FileResult::Ok);
  EXPECT_EQ(shared->rename(name, "x.dat"), FileResult::Ok);
  EXPECT_EQ(place().content("shared/x.dat"), "new");
  // The temporary name is gone; it became x.dat.
  EXPECT_EQ(place().allNames(), (Names{"shared/l.dat", "shared/secret.dat", "shared/x.dat"}));
  EXPECT_EQ(shared->sync(), FileResult::Ok);
  // A link in the way is replaced itself; what it leads to stays.
  ASSERT_EQ(shared->createTemporary(name, file), FileResult::Ok);
  EXPECT_EQ(file->write("over"), FileResult::Ok);
  EXPECT_EQ(file->close(), FileResult::Ok);
  EXPECT_EQ(shared->rename(name, "l.dat"), FileResult::Ok);
  EXPECT_FALSE(place().isSymlink("shared/l.dat"));
  EXPECT_EQ(place().content("shared/l.dat"), "over");
  // Writing through the link would have changed this file.
  EXPECT_EQ(place().content("shared/secret.dat"), "secret");

  place().makeDirectory("shared/dir");
  EXPECT_EQ(shared->rename("missing", "y"), FileResult::NotFound);
  // A file does not replace a directory, and remove does not take one either, though dir is empty.
  EXPECT_EQ(shared->rename("x.dat", "dir"), FileResult::IsDirectory);
  EXPECT_EQ(shared->remove("missing"), FileResult::NotFound);
  EXPECT_EQ(shared->remove("dir"), FileResult::IsDirectory);
  EXPECT_EQ(shared->remove("x.dat"), FileResult::Ok);
  EXPECT_EQ(shared->remove("l.dat"), FileResult::Ok);
  EXPECT_EQ(place().allNames(), (Names{"shared/dir", "shared/secret.dat"}));
  // Only that a handle is given is checked; it is dropped again at the end of the statement.
  EXPECT_NE(files().holdFatalSignals(), nullptr);
}

TEST_P(FileSystemContract, TheRootIsWhereAbsolutePathsStart) {
  std::unique_ptr<Directory> root;
  ASSERT_EQ(files().openRoot(root), FileResult::Ok);
  FileInfo info;
  // The root has an entry ".." like any other directory, so a path that climbs too far still finds
  // one.
  ASSERT_EQ(root->linkInfo("..", info), FileResult::Ok);
  EXPECT_EQ(info.kind, FileInfo::Kind::Directory);
  const std::unique_ptr<Directory> up = opened(*root, "..");  // the root's parent is the root
  ASSERT_NE(up, nullptr);
  // Equal listings show that climbing from the root stays at the root.
  EXPECT_EQ(listed(*up), listed(*root));
}

}  // namespace
}  // namespace telvex::testing
