/*
 * Pins down how a settings file is read, changed and written back, and how a file on disk is
 * replaced. The first tests stay in memory: Parse takes bytes, Set edits one line, and Bytes gives
 * back the rest unchanged. The later ones use a temporary folder to check loading, saving and what
 * happens with links, folders and read-only files. A table of targets then goes through both
 * writers, WriteFileAtomically and CreateFileReplacing, whose results must agree with what
 * OutputFileProblem says beforehand.
 */
#include "base/ini_file.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/utf8_path.h"
#include "temp_folder.h"

namespace korvex {
namespace {

TEST(IniFile, ReadsKeysOfTheirOwnSection) {
  // Blanks and tabs round key and value are dropped, and the BOM must not hide the first section.
  const auto ini = IniFile::Parse(
      "\xEF\xBB\xBF[A]\r\n key \t=\t value \r\n;comment = no\r\nEmpty =\r\n[B]\r\nkey = other\r\n");
  EXPECT_EQ(ini.Get("A", "key"), "value");
  EXPECT_EQ(ini.Get("B", "key"), "other");
  // A key with nothing after the equals sign exists and is empty; a missing key gives nullopt.
  // Callers can tell the two apart.
  EXPECT_EQ(ini.Get("A", "Empty"), "");
  EXPECT_EQ(ini.Get("A", ";comment"), std::nullopt);
  EXPECT_EQ(ini.Get("A", "KEY"), std::nullopt);  // keys are case-sensitive
  EXPECT_EQ(ini.Get("C", "key"), std::nullopt);
  EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"A", "B"}));
}

TEST(IniFile, UnchangedFileWritesBackByteForByte) {
  // The junk case needs its explicit length, because it starts with a zero byte at which a plain C
  // string would end.
  const std::string cases[] = {
      "\xEF\xBB\xBF[A]\r\nx = 1\r\n; note\r\n\r\n[B]\r\ny=2",
      "[A]\nx = 1\n",                                          // LF only, no BOM
      "[A]\r\nx = 1\nmixed\r\n",                               // mixed endings
      std::string("\0\x01\xFF[A\r\n=\r\n==\r\n\x80\x81", 15),  // junk
      "",
  };
  for (const auto& bytes : cases) EXPECT_EQ(IniFile::Parse(bytes).Bytes(), bytes);
}

TEST(IniFile, SetChangesOnlyItsLine) {
  auto ini = IniFile::Parse(
      "\xEF\xBB\xBF[Settings]\r\nPort = COM1\r\nX=1\r\n; keep me\r\n[Other]\r\nPort = B\r\n");
  // Only the Port of [Settings] may change; the one in [Other] has the same name and must stay B.
  ini.Set("Settings", "Port", "/dev/ttyUSB0");
  ini.Set("Settings", "X", "1");  // same value: the line keeps its own spelling
  EXPECT_EQ(ini.Bytes(),
            "\xEF\xBB\xBF[Settings]\r\nPort = /dev/ttyUSB0\r\nX=1\r\n; keep me\r\n[Other]\r\nPort "
            "= B\r\n");
}

// Shows where a new line goes: after the last key of the section, ahead of the blank line before
// the next one. A last line without an end, as in "z = 0", first gets one. The line end follows
// the file, and an empty file gets CR LF. If the section occurs twice, the first takes the key.
TEST(IniFile, SetAddsMissingKeysAndSections) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  } cases[] = {
      {"after the section's last key", "[S]\r\na = 1\r\n\r\n[T]\r\n",
       "[S]\r\na = 1\r\nk = v\r\n\r\n[T]\r\n"},
      {"into an empty section", "[S]\r\n[T]\r\n", "[S]\r\nk = v\r\n[T]\r\n"},
      {"new section at the end", "[T]\r\nz = 0", "[T]\r\nz = 0\r\n[S]\r\nk = v\r\n"},
      {"keeps LF files LF", "[S]\na = 1\n", "[S]\na = 1\nk = v\n"},
      {"empty file", "", "[S]\r\nk = v\r\n"},
      {"duplicate section: first one", "[S]\r\na=1\r\n[T]\r\n[S]\r\nb=2\r\n",
       "[S]\r\na=1\r\nk = v\r\n[T]\r\n[S]\r\nb=2\r\n"},
  };
  for (const auto& c : cases) {
    auto ini = IniFile::Parse(c.before);
    ini.Set("S", "k", "v");
    EXPECT_EQ(ini.Bytes(), c.after) << c.name;
  }
}

// A file whose last line ends in a lone CR: a key added after it must stay a line of its own,
// and the line before keeps every byte (its CR is followed by an LF, not replaced by one).
TEST(IniFile, ALoneCrAtTheEndDoesNotJoinTheNextLine) {
  // With "[S]\nValue3 = 1\r" only an LF is added before the new key, so the old CR becomes part of
  // a CR LF. In the case of lone CRs no section S is recognised, since a lone CR ends no line, and
  // so a new one is appended.
  struct Case {
    const char* name;
    std::string before;
    std::string after;
    const char* section;  // and key of the last line, which must read as before
    const char* key;
  } cases[] = {
      {"key into the section", "[S]\r\nValue3 =\r", "[S]\r\nValue3 =\r\nValue4 = RPM\r\n", "S",
       "Value3"},
      {"new section", "[T]\r\nz = 0\r", "[T]\r\nz = 0\r\n[S]\r\nValue4 = RPM\r\n", "T", "z"},
      {"nothing but lone CRs", "[S]\ra = 1\r", "[S]\ra = 1\r\n[S]\r\nValue4 = RPM\r\n", "S", "a"},
      // Found by fuzz_settings_file: in a file of LF line ends, the CR before the end of the
      // last line belonged to its value.
      {"LF file, two CRs", "[S]\nValue3 = x\r\r", "[S]\nValue3 = x\r\r\nValue4 = RPM\n", "S",
       "Value3"},
      {"LF file", "[S]\nValue3 = 1\r", "[S]\nValue3 = 1\r\nValue4 = RPM\n", "S", "Value3"},
  };
  for (const auto& c : cases) {
    auto ini = IniFile::Parse(c.before);
    ini.Set("S", "Value4", "RPM");
    EXPECT_EQ(ini.Bytes(), c.after) << c.name;
    // Parsed again because the next start of the program reads the bytes, not this object.
    const auto reloaded = IniFile::Parse(ini.Bytes());
    EXPECT_EQ(reloaded.Get("S", "Value4"), "RPM") << c.name;
    // Compares with a parse of the original bytes, so the old last key must neither gain nor lose
    // a character of its value.
    EXPECT_EQ(reloaded.Get(c.section, c.key), IniFile::Parse(c.before).Get(c.section, c.key))
        << c.name;
  }
}

TEST(IniFile, ValueWithLineBreakCannotAddLines) {
  auto ini = IniFile::Parse("[S]\r\n");
  // The value carries a whole section header and a key; written as it is, it would become lines of
  // its own at the next load.
  ini.Set("S", "Port", "x\r\n[Evil]\r\nLanguage = y");
  EXPECT_EQ(ini.Sections(), std::vector<std::string>{"S"});
  EXPECT_EQ(ini.Get("S", "Language"), std::nullopt);
}

TEST(IniFile, DuplicateKeysReadTheFirst) {
  // Sections of the same name read as one: k comes from the first of three places, and j is found
  // although only the second [S] has it.
  const auto ini = IniFile::Parse("[S]\nk = 1\nk = 2\n[S]\nk = 3\nj = 4\n");
  EXPECT_EQ(ini.Get("S", "k"), "1");
  EXPECT_EQ(ini.Get("S", "j"), "4");
}

TEST(IniFile, LongLinesAreKept) {
  // 102400 characters, to rule out any fixed line length in the parser.
  const std::string longValue(100 * 1024, 'x');
  const std::string bytes = "[S]\r\nk = " + longValue + "\r\n";
  const auto ini = IniFile::Parse(bytes);
  EXPECT_EQ(ini.Get("S", "k"), longValue);
  EXPECT_EQ(ini.Bytes(), bytes);
}

TEST(IniFile, LoadFailsOnMissingFileAndFolder) {
  testing::TempFolder dir;
  EXPECT_FALSE(IniFile::Load(dir.File("missing.ini")));
  // Tried apart from the missing file because on Posix a folder can be opened for reading and
  // fails only later.
  std::filesystem::create_directory(dir.File("folder.ini"));
  EXPECT_FALSE(IniFile::Load(dir.File("folder.ini")));
}

TEST(IniFile, FailedWriteKeepsTheOldFile) {
  testing::TempFolder dir;
  const std::string path = dir.Write("s.ini", "[S]\r\nk = old\r\n");
  // The file loses its write permission but the folder keeps it. A rename over the file would
  // therefore succeed, and the save has to refuse on account of the file itself.
  std::filesystem::permissions(
      path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  auto ini = *IniFile::Load(path);
  ini.Set("S", "k", "new");
  EXPECT_FALSE(ini.Save(path));
  EXPECT_EQ(ReadFileBytes(path), "[S]\r\nk = old\r\n");
  // A failed save must not leave its temporary file behind either.
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

  std::filesystem::create_directory(dir.File("folder.ini"));
  EXPECT_FALSE(ini.Save(dir.File("folder.ini")));
}

TEST(IniFile, ASaveWritesThroughASymbolicLink) {
  testing::TempFolder dir;
  std::filesystem::create_directory(dir.File("real"));
  const std::string real = dir.Write("real/korvex.ini", "[S]\r\nk = old\r\n");
  const std::string link = dir.File("korvex.ini");
  std::error_code ec;
  // The target is relative, so it counts from the folder of the link and not from the working
  // directory.
  std::filesystem::create_symlink("real/korvex.ini", link, ec);
  // MinGW's C++ library does not make them; Windows itself only with a privilege.
  if (ec) GTEST_SKIP() << "no symbolic link can be made here: " << ec.message();
  auto ini = *IniFile::Load(link);
  ini.Set("S", "k", "new");
  ASSERT_TRUE(ini.Save(link));
  // symlink_status looks at the link itself, where status would follow it. A rename onto the
  // link's name would have turned it into a regular file and left the real one with the old text.
  EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(link)));
  EXPECT_EQ(ReadFileBytes(real), "[S]\r\nk = new\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("korvex.ini.tmp")));
}

// A folder that takes no new file still lets the file there be written in place.
TEST(IniFile, WithoutRoomForATemporaryFileTheFileIsWrittenInPlace) {
  testing::TempFolder dir;
  const std::string path = dir.Write("s.ini", "[S]\r\nk = old\r\n");
  namespace fs = std::filesystem;
  // Without write permission the folder takes no new name; execute stays so that the file inside
  // can still be reached.
  fs::permissions(dir.Folder(), fs::perms::owner_read | fs::perms::owner_exec);
  // Where permissions do not bind, the save would take the usual way and the test would prove
  // nothing.
  if (FolderTakesNewFile(dir.Folder()))
    GTEST_SKIP() << "a read-only folder takes files here (root, Windows)";
  auto ini = *IniFile::Load(path);
  ini.Set("S", "k", "new");
  ASSERT_TRUE(ini.Save(path));
  EXPECT_EQ(ReadFileBytes(path), "[S]\r\nk = new\r\n");
  // Nothing to write in place: no file is made there either.
  EXPECT_FALSE(WriteFileAtomically(dir.File("new.ini"), "x"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("new.ini")));
}

// What lies under a name that is to be written, and what becomes of it. The checks name the
// folder's files; nothing else may be left there.
struct OutputCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  // Sets up the fresh folder.
  std::function<std::string(const testing::TempFolder&)> prepare;  // the name to write
  // kFollow writes to the file a link leads to; kReplace puts a new file in the place of the link.
  LinkRule rule;
  // Whether the write must succeed. The same flag decides whether OutputFileProblem and the error
  // text must be empty.
  bool written;
  // Runs after success and failure alike, and once for each writer.
  std::function<void(const testing::TempFolder&, const std::string& path)> check;
};

// GoogleTest finds this by its name and prints the case with it, instead of the raw bytes of the
// struct.
void PrintTo(const OutputCase& c, std::ostream* os) {
  *os << c.name;
}

// Sorted because a directory iterator promises no order, while the checks compare whole lists.
std::vector<std::string> FolderEntries(const testing::TempFolder& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(PathFromUtf8(dir.Folder()))) {
    names.push_back(PathToUtf8(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

#ifndef _WIN32
// Reports failure instead of throwing. The target need not exist, which the loop of links relies
// on.
bool MakeLink(const std::string& target, const std::string& link) {
  std::error_code ec;
  std::filesystem::create_symlink(PathFromUtf8(target), PathFromUtf8(link), ec);
  return !ec;
}
#endif

const OutputCase kOutputCases[] = {
    {"ANewFile", [](const testing::TempFolder& d) { return d.File("new.txt"); }, LinkRule::kFollow,
     true,
     [](const testing::TempFolder& d, const std::string&) {
       // Comparing the whole listing also catches a temporary file left beside the new one.
       EXPECT_EQ(FolderEntries(d), std::vector<std::string>{"new.txt"});
     }},
    {"AFolder",
     [](const testing::TempFolder& d) {
       std::filesystem::create_directory(PathFromUtf8(d.File("dir")));
       return d.File("dir");
     },
     LinkRule::kFollow, false,
     [](const testing::TempFolder& d, const std::string&) {
       EXPECT_EQ(FolderEntries(d), std::vector<std::string>{"dir"});
     }},
    {"AMissingFolder", [](const testing::TempFolder& d) { return d.File("missing/new.txt"); },
     LinkRule::kFollow, false,
     [](const testing::TempFolder& d, const std::string&) {
       // The missing parent folder must not be created on the way.
       EXPECT_TRUE(FolderEntries(d).empty());
     }},
#ifndef _WIN32
    {"TheModeOfTheFileBefore",
     [](const testing::TempFolder& d) {
       const std::string path = d.Write("old.txt", "old");
       // Narrower than the mode a new file usually gets, so the check shows that the replacement
       // took over the mode of the old file.
       std::filesystem::permissions(
           path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
       return path;
     },
     LinkRule::kFollow, true,
     [](const testing::TempFolder& d, const std::string& path) {
       EXPECT_EQ(std::filesystem::status(path).permissions(),
                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
       EXPECT_EQ(FolderEntries(d), std::vector<std::string>{"old.txt"});
     }},
    {"AFifo",
     [](const testing::TempFolder& d) {
       // Opening a FIFO for writing can block until somebody reads, so it has to be recognised
       // before it is opened.
       EXPECT_EQ(mkfifo(d.File("fifo").c_str(), 0644), 0);
       return d.File("fifo");
     },
     LinkRule::kFollow, false,
     [](const testing::TempFolder& d, const std::string& path) {
       EXPECT_TRUE(std::filesystem::is_fifo(path));
       EXPECT_EQ(FolderEntries(d), std::vector<std::string>{"fifo"});
     }},
    {"ALinkToADevice",
     [](const testing::TempFolder& d) {
       // The rule follows the link, but the end of it is a device and no regular file, so the
       // write is refused and the link stays.
       EXPECT_TRUE(MakeLink("/dev/null", d.File("out.txt")));
       return d.File("out.txt");
     },
     LinkRule::kFollow, false,
     [](const testing::TempFolder& d, const std::string& path) {
       EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(path)));
       EXPECT_EQ(FolderEntries(d), std::vector<std::string>{"out.txt"});
     }},
    {"ALinkToAFileTheUserNamed",
     [](const testing::TempFolder& d) {
       d.Write("real.txt", "old");
       EXPECT_TRUE(MakeLink("real.txt", d.File("out.txt")));
       return d.File("out.txt");
     },
     LinkRule::kFollow, true,
     [](const testing::TempFolder& d, const std::string& path) {
       // The link survives and the text arrives in the file it names.
       EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(path)));
       EXPECT_EQ(ReadFileBytes(d.File("real.txt")), "written");
     }},
    {"ALinkPlantedUnderANameOfTheProgram",
     [](const testing::TempFolder& d) {
       d.Write("victim.txt", "someone's");
       EXPECT_TRUE(MakeLink(d.File("victim.txt"), d.File("korvex_20260101_000000.log")));
       return d.File("korvex_20260101_000000.log");
     },
     LinkRule::kReplace, true,
     [](const testing::TempFolder& d, const std::string& path) {
       // Under kReplace the name itself becomes a regular file, and the file the link pointed to
       // keeps its text.
       EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(path)));
       EXPECT_EQ(ReadFileBytes(d.File("victim.txt")), "someone's");
     }},
    {"ALoopOfLinks",
     [](const testing::TempFolder& d) {
       // The first link points to a name that does not exist yet; the second closes the circle a,
       // b, a, which has no file at its end.
       EXPECT_TRUE(MakeLink(d.File("b"), d.File("a")));
       EXPECT_TRUE(MakeLink(d.File("a"), d.File("b")));
       return d.File("a");
     },
     LinkRule::kFollow, false,
     [](const testing::TempFolder& d, const std::string&) {
       EXPECT_EQ(FolderEntries(d), (std::vector<std::string>{"a", "b"}));
     }},
#endif
};

class OutputFileTest : public ::testing::TestWithParam<OutputCase> {};

TEST_P(OutputFileTest, OnlyARegularFileOrANewNameIsWrittenThroughAFileOfItsOwn) {
  const OutputCase& c = GetParam();
  // Both ways of writing must treat a target alike. Each round gets its own folder, so the second
  // does not find the file of the first.
  for (const bool growing : {false, true}) {
    SCOPED_TRACE(growing ? "a log that grows" : "a whole file at once");
    testing::TempFolder dir;
    const std::string path = c.prepare(dir);
    // Asked before anything is written, as its answer has to predict the result of the writer
    // below.
    EXPECT_EQ(OutputFileProblem(path, c.rule).empty(), c.written)
        << OutputFileProblem(path, c.rule);
    std::string error;
    if (growing) {
      std::FILE* file = CreateFileReplacing(path, c.rule, &error);
      EXPECT_EQ(file != nullptr, c.written) << error;
      if (file) {
        // The same seven bytes as in the other branch, so that one check fits both.
        EXPECT_EQ(std::fwrite("written", 1, 7, file), 7u);
        EXPECT_EQ(std::fclose(file), 0);
      }
    } else {
      EXPECT_EQ(WriteFileAtomically(path, "written", &error, c.rule), c.written) << error;
    }
    // An error text must be there exactly when the write failed.
    EXPECT_EQ(error.empty(), c.written) << error;
    if (c.written) {
      // Reading follows links, so this holds whether the link was followed or replaced.
      EXPECT_EQ(ReadFileBytes(path), "written");
    }
    c.check(dir, path);
  }
}

#ifndef _WIN32
// As the kernel's protected_symlinks has it: in a sticky folder that everyone may write (/tmp),
// a link of another user leads nowhere, one's own does.
TEST(OutputFile, ALinkSomeoneElsePutIntoASharedFolderIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a link that belongs to someone else";
  testing::TempFolder dir;
  const std::string shared = dir.File("shared");
  std::filesystem::create_directory(shared);
  // 01777 is the sticky bit plus write permission for everyone. It is set with chmod because the
  // umask takes bits away when a folder is created.
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string victim = dir.Write("victim.txt", "root's");
  const std::string link = shared + "/report.txt";
  ASSERT_TRUE(MakeLink(victim, link));
  // Checked while the link still belongs to the user running the test, so that the refusal below
  // can only come from the change of owner.
  EXPECT_TRUE(OutputFileProblem(link).empty()) << "one's own link is followed";
  // lchown changes the owner of the link itself; chown would follow it to the victim.
  ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
  EXPECT_NE(OutputFileProblem(link).find("someone else"), std::string::npos);
  EXPECT_FALSE(WriteFileAtomically(link, "planted"));
  // The refusal has to come before the target is opened for writing, or its text would already be
  // gone.
  EXPECT_EQ(ReadFileBytes(victim), "root's");
}
#endif

// One test for each row; on Windows the table ends before the rows that need links, modes or a
// FIFO.
INSTANTIATE_TEST_SUITE_P(Cases, OutputFileTest, ::testing::ValuesIn(kOutputCases),
                         [](const ::testing::TestParamInfo<OutputCase>& c) {
                           return std::string(c.param.name);
                         });

}  // namespace
}  // namespace korvex
