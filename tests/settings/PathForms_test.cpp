// Every path that the path forms take reads back the same from the file: the quoted form where the
// plain line would lose something, UTF-8 beyond the PC set kept as it stands in the file.
#include <gtest/gtest.h>

#include <string>

#include "settings/SettingsFile.h"
#include "settings/SettingsFormat.h"
#include "support/MemoryFileSystem.h"

namespace telvex {
namespace {

const std::string kNumbers = " 11 \r\n 0 \r\n";

Settings withDownload(std::string path) {
  Settings s;
  s.downloadPath = std::move(path);
  return s;
}

Settings loaded(const std::string& file, bool utf8) {
  MemoryFileSystem files;
  files.put("TELVEX.DAT", file);
  Settings s;
  loadSettings(s, files, utf8);
  return s;
}

TEST(PathForms, EachTextIsWrittenInAFormThatReadsItBack) {
  struct Case {
    const char* what;
    std::string path;
    std::string line;  // "": the file cannot hold it
  };
  const Case cases[] = {
      {"plain", "/srv/in/", "/srv/in/"},
      {"empty", "", ""},
      {"a comma", "/srv/in/a,b/", "\"/srv/in/a,b/\""},
      {"leading and trailing blanks", "  /srv/x/  ", "\"  /srv/x/  \""},
      {"a leading tab", "\t/srv/", "\"\t/srv/\""},
      {"a trailing tab stays plain", "/srv/\t", "/srv/\t"},
      {"a quote inside", "/srv/a\"b/", "/srv/a\"b/"},
      {"a line feed", "/a\nb/", "\"/a\nb/\""},
      {"a quote and a comma", "/srv/a\"b,c/", ""},
      {"a quote and a leading blank", " a\"b", ""},
      {"a leading quote", "\"/srv/", ""},
      {"a byte 0", std::string("/a\0b", 4), ""},
      {"the end mark", "/a\x1a", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool held = !c.line.empty() || c.path.empty();
    EXPECT_EQ(fileCanHold(c.path), held);
    if (!held) continue;
    const Settings s = withDownload(c.path);
    const std::string file = settingsText(s);
    EXPECT_EQ(file, kNumbers + c.line + "\r\nc:\\pcplus\\\r\n");
    for (const bool utf8 : {false, true}) {
      const Settings back = loaded(file, utf8);
      EXPECT_EQ(back.downloadPath, c.path);
      EXPECT_EQ(back.programPath, "c:\\pcplus\\") << "the fields after it stay in place";
    }
  }
}

// UTF-8 with characters the PC set lacks is read, used and saved as the file has it; other texts
// as before.
TEST(PathForms, Utf8BeyondThePcSetIsKeptByteForByte) {
  struct Case {
    const char* what;
    std::string inFile;
    bool verbatim;     // in a UTF-8 locale
    std::string read;   // the value in a UTF-8 locale
    std::string saved;  // how a save writes it back there, "": as it was
  };
  const Case cases[] = {
      {"CJK", "/srv/\xe6\x97\xa5\xe6\x9c\xac/", true, "/srv/\xe6\x97\xa5\xe6\x9c\xac/", ""},
      {"a euro sign beside an e acute", "/srv/\xe2\x82\xac-\xc3\xa9/", true, "/srv/\xe2\x82\xac-\xc3\xa9/", ""},
      {"quoted, with a comma", "\"/srv/\xe6\x97\xa5,\xe6\x9c\xac/\"", true, "/srv/\xe6\x97\xa5,\xe6\x9c\xac/", ""},
      {"only PC characters: PC bytes", "/srv/jos\xc3\xa9/", false, "/srv/jos\x82/", ""},
      {"PC bytes, no valid UTF-8, saved in UTF-8 as before", "/srv/jos\x82/", false, "/srv/jos\x82/",
       "/srv/jos\xc3\xa9/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = kNumbers + c.inFile + "\r\nc:\\pcplus\\\r\n";
    const Settings s = loaded(file, true);
    EXPECT_EQ(s.downloadPath, c.read);
    EXPECT_EQ(s.downloadPathVerbatim, c.verbatim);
    EXPECT_FALSE(s.programPathVerbatim);
    // Saved without an edit: the same bytes.
    EXPECT_EQ(settingsText(s, true), c.saved.empty() ? file : kNumbers + c.saved + "\r\nc:\\pcplus\\\r\n");
    // Without a UTF-8 locale every text is its bytes.
    const Settings plain = loaded(file, false);
    EXPECT_FALSE(plain.downloadPathVerbatim);
    EXPECT_EQ(settingsText(plain, false), file);
  }
}

TEST(PathForms, AnInPlaceRewriteHoldsTheEndingSignalsOverTheNewBytesAndTheCut) {
  MemoryFileSystem files;
  files.put("TELVEX.DAT", kNumbers + std::string(200, 'x') + "\r\nc:\\\r\n");
  files.link("TELVEX.DAT", "shared/alias.dat");
  saveSettings(withDownload("/srv/in,new/"), files);
  EXPECT_EQ(files.content("shared/alias.dat"), kNumbers + "\"/srv/in,new/\"\r\nc:\\pcplus\\\r\n");
  EXPECT_EQ(files.changesHeld, 2);  // the write and the cut
  EXPECT_EQ(files.holding, 0);
}

}  // namespace
}  // namespace telvex
