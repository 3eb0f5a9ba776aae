/*
 * Tests IniFile against real files in a fresh temporary folder for each test. The read cases pin
 * down the parsing rules: names ignore case, blanks are trimmed, CRLF and BOM are accepted, the
 * first match wins, and comments and malformed lines are skipped. The write cases require a write
 * to rewrite only the one affected line, or insert one new line, keeping every other byte. Further
 * tests cover refused names and values, failed writes that must leave the old file and no
 * temporary file, and rewriting through a symlink while keeping permissions.
 */
#include "settings/inifile.h"
#include "testfiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <unistd.h>

namespace korvex {
namespace {

using testing::countEntries;
using testing::readBytes;
using testing::writeBytes;

class IniFileTest : public ::testing::Test {
protected:
    // Every path below is built inside this folder, so a folder that could not be created aborts
    // the test before any file is touched.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    std::string dir() const { return m_dir.path().toStdString(); }
    std::string iniPath() const { return dir() + "/Korvex.ini"; }

    // The fixture owns the folder, so it and everything written into it are removed when each test
    // ends.
    QTemporaryDir m_dir;
};

// One read scenario: the raw file content, the section and key asked for, and the expected string;
// "<default>" means the lookup must fall through to the default.
struct ReadCase {
    const char* name;
    std::string content;
    std::string section;
    std::string key;
    std::string expected;
};

class IniReadTest : public IniFileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(IniReadTest, ReadsValue) {
    const ReadCase& c = GetParam();
    writeBytes(iniPath(), c.content);
    // A new IniFile for each read means the parse sees exactly the bytes just written.
    EXPECT_EQ(IniFile(iniPath()).readString(c.section, c.key, "<default>"), c.expected);
}

// DuplicateSectionsSearchedInOrder needs every header matching the name, here [A] and then [a],
// searched in turn, so y is found in the second one; UnclosedHeaderIsNoSection needs "[B" to leave
// section A still open.
const ReadCase kReadCases[] = {
    {"Plain", "[Servers]\nKorvex.Port=27097\n", "Servers", "Korvex.Port", "27097"},
    {"NamesIgnoreCase", "[SERVERS]\nkorvex.PORT=1\n", "servers", "Korvex.Port", "1"},
    {"BlanksAroundNamesAndValue", "  [ Servers ]  \n\t Korvex.Port \t=  2  \n", "Servers",
     "Korvex.Port", "2"},
    {"CrLf", "[A]\r\nk=v\r\n[B]\r\nk=w\r\n", "B", "k", "w"},
    {"Bom", "\xEF\xBB\xBF[A]\nk=v\n", "A", "k", "v"},
    {"NoFinalLineEnd", "[A]\nk=last", "A", "k", "last"},
    {"PresentButEmpty", "[A]\nk=\n", "A", "k", ""},
    {"EqualsInValue", "[A]\nk=a=b\n", "A", "k", "a=b"},
    {"FirstDuplicateKeyWins", "[A]\nk=1\nk=2\n", "A", "k", "1"},
    {"DuplicateSectionsSearchedInOrder", "[A]\nx=1\n[B]\ny=0\n[a]\nx=2\ny=3\n", "A", "y", "3"},
    {"AbsentKey", "[A]\nk=v\n", "A", "other", "<default>"},
    {"AbsentSection", "[A]\nk=v\n", "B", "k", "<default>"},
    {"KeyInOtherSection", "[A]\nk=v\n[B]\n", "B", "k", "<default>"},
    {"KeyBeforeAnySection", "k=v\n[A]\n", "A", "k", "<default>"},
    {"CommentsAreNotKeys", "[A]\n;k=1\n# k=2\nk=3\n", "A", "k", "3"},
    {"LineWithoutEquals", "[A]\njunk line\nk=v\n", "A", "k", "v"},
    {"UnclosedHeaderIsNoSection", "[A]\n[B\nk=v\n", "A", "k", "v"},
    {"EmptyFile", "", "A", "k", "<default>"},
    {"BytesKept", "[A]\nk=\xe4\x01\xff\n", "A", "k", "\xe4\x01\xff"},
};

// The generator turns each case's name into its test name, so names must be unique and valid gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, IniReadTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IniFileTest, UnreadableSourcesGiveTheDefault) {
    EXPECT_EQ(IniFile(iniPath()).readString("A", "k", "d"), "d"); // no file
    // Opening a folder as the file must fail to read and fall back exactly like a missing file.
    EXPECT_EQ(IniFile(dir()).readString("A", "k", "d"), "d");     // a folder
    std::string huge = "[A]\nk=v\n";
    // kMaxFileSize semicolons on top of the 8 header bytes push the file past the limit, so the
    // whole file is rejected even though the key sits at its start.
    huge.append(IniFile::kMaxFileSize, ';');
    writeBytes(iniPath(), huge);
    EXPECT_EQ(IniFile(iniPath()).readString("A", "k", "d"), "d");
}

TEST_F(IniFileTest, LongValuesAreCut) {
    const std::string value(3000, 'x');
    writeBytes(iniPath(), "[A]\nk=" + value + "\n");
    // A 3000 character value comes back as its first 2047 characters.
    EXPECT_EQ(IniFile(iniPath()).readString("A", "k", ""), value.substr(0, 2047));
    // A written long value is stored whole; only the read is cut.
    ASSERT_TRUE(IniFile(iniPath()).writeString("A", "j", value));
    // Finding "j=", the full value and a newline together shows the write side did not cut
    // anything.
    EXPECT_NE(readBytes(iniPath()).find("j=" + value + "\n"), std::string::npos);
}

// One write scenario: the file before, the section, key and value written, and the exact bytes
// required afterwards.
struct WriteCase {
    const char* name;
    std::string before;
    std::string section;
    std::string key;
    std::string value;
    std::string after;
};

class IniWriteTest : public IniFileTest, public ::testing::WithParamInterface<WriteCase> {};

// Only the changed line differs; everything else stays byte for byte.
TEST_P(IniWriteTest, ChangesOnlyWhatItMust) {
    const WriteCase& c = GetParam();
    writeBytes(iniPath(), c.before);
    ASSERT_TRUE(IniFile(iniPath()).writeString(c.section, c.key, c.value));
    // The comparison is byte for byte, so any change to line ends, blanks, comments or order
    // outside the target line fails.
    EXPECT_EQ(readBytes(iniPath()), c.after);
    // Reading back through a fresh IniFile checks that the written line parses to the same value.
    EXPECT_EQ(IniFile(iniPath()).readString(c.section, c.key, "<default>"), c.value);
}

// In ReplaceKeepsLayout only "old" becomes "new": the blanks around key and value, the stored case
// of the key and the CRLF endings all stay. A new key goes after the last key line of the first
// matching section, before any blank and comment lines. A new section is appended using the file's
// line ending, and a last line without an end first gets one.
const WriteCase kWriteCases[] = {
    {"ReplaceKeepsLayout", "; top\r\n[S]\r\n; c\r\n Key = old  \r\nother=1\r\n\r\n[T]\r\nz=1\r\n",
     "s", "KEY", "new", "; top\r\n[S]\r\n; c\r\n Key = new  \r\nother=1\r\n\r\n[T]\r\nz=1\r\n"},
    {"ReplaceEmptyValue", "[S]\na=\nb=2\n", "S", "a", "x", "[S]\na=x\nb=2\n"},
    {"ReplaceWithEmpty", "[S]\na=1\n", "S", "a", "", "[S]\na=\n"},
    {"ReplaceFirstDuplicate", "[S]\na=1\na=2\n", "S", "a", "3", "[S]\na=3\na=2\n"},
    {"NewKeyAfterLastKeyOfSection", "[S]\na=1\n\n; about T\n[T]\nz=1\n", "S", "b", "2",
     "[S]\na=1\nb=2\n\n; about T\n[T]\nz=1\n"},
    {"NewKeyInEmptySection", "[S]\n[T]\nz=1\n", "S", "b", "2", "[S]\nb=2\n[T]\nz=1\n"},
    {"NewKeyInFirstOfDuplicateSections", "[S]\na=1\n[T]\n[S]\nc=3\n", "S", "b", "2",
     "[S]\na=1\nb=2\n[T]\n[S]\nc=3\n"},
    {"NewKeyAfterHeaderWithoutLineEnd", "[S]", "S", "a", "1", "[S]\na=1\n"},
    {"NewSectionKeepsCrLf", "[S]\r\na=1\r\n", "T", "k", "v", "[S]\r\na=1\r\n[T]\r\nk=v\r\n"},
    {"NewSectionAfterLastLineWithoutEnd", "[S]\na=1", "T", "k", "v", "[S]\na=1\n[T]\nk=v\n"},
    {"BomKept", "\xEF\xBB\xBF[S]\r\na=1\r\n", "S", "a", "2", "\xEF\xBB\xBF[S]\r\na=2\r\n"},
    {"LinesWithoutEqualsKept", "[S]\nfree text\na=1\n", "S", "a", "2", "[S]\nfree text\na=2\n"},
    {"EmptyFile", "", "S", "a", "1", "[S]\na=1\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, IniWriteTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IniFileTest, WritesCreateTheFileInOrderAndEachCallSeesTheLast) {
    // The reader is made before the file exists and is kept across writes, yet it must see the
    // first write, so each read has to go back to the file.
    IniFile writer(iniPath());
    const IniFile reader(iniPath());
    ASSERT_TRUE(writer.writeString("Servers", "Korvex.Adress", "host"));
    EXPECT_EQ(reader.readString("servers", "korvex.adress", ""), "host");
    ASSERT_TRUE(writer.writeString("Servers", "Korvex.Port", "1"));
    ASSERT_TRUE(writer.writeString("Profile", "Nick.Primary", "me"));
    ASSERT_TRUE(writer.writeString("Game", "ExePath", "/games/trevane.exe"));
    ASSERT_TRUE(writer.writeString("Servers", "Korvex.Port", "2"));
    // The file starts out absent, so sections appear in first-write order, the second Port write
    // replaces its line in place, and only "\n" endings are used.
    EXPECT_EQ(readBytes(iniPath()),
              "[Servers]\nKorvex.Adress=host\nKorvex.Port=2\n"
              "[Profile]\nNick.Primary=me\n[Game]\nExePath=/games/trevane.exe\n");
}

TEST_F(IniFileTest, RefusesWhatWouldBreakTheLayout) {
    const std::string before = "[S]\na=1\n";
    writeBytes(iniPath(), before);
    IniFile ini(iniPath());
    // Each refused call would change how the file parses: a line break in a value, "=" in a key,
    // an empty key or one starting a comment, "]" in a section name, or a blank section name.
    EXPECT_FALSE(ini.writeString("S", "a", "two\nlines"));
    EXPECT_FALSE(ini.writeString("S", "a", "cr\r"));
    EXPECT_FALSE(ini.writeString("S", "a=b", "1"));
    EXPECT_FALSE(ini.writeString("S", "", "1"));
    EXPECT_FALSE(ini.writeString("S", ";a", "1"));
    EXPECT_FALSE(ini.writeString("S]x", "a", "1"));
    EXPECT_FALSE(ini.writeString(" ", "a", "1"));
    // None of the refused calls may touch the file.
    EXPECT_EQ(readBytes(iniPath()), before);
}

TEST_F(IniFileTest, FailedWritesLeaveNothingBehind) {
    const std::string missingFolder = dir() + "/no/such/folder/Korvex.ini";
    // The write must not create the missing parent folders.
    EXPECT_FALSE(IniFile(missingFolder).writeString("S", "a", "1"));
    EXPECT_FALSE(std::filesystem::exists(dir() + "/no"));

    EXPECT_FALSE(IniFile(dir()).writeString("S", "a", "1")); // the path is a folder
    EXPECT_TRUE(std::filesystem::is_directory(dir()));

    std::string huge = "[S]\na=1\n";
    huge.append(IniFile::kMaxFileSize, ';');
    writeBytes(iniPath(), huge);
    EXPECT_FALSE(IniFile(iniPath()).writeString("S", "a", "2"));
    EXPECT_EQ(readBytes(iniPath()), huge);
    // Only Korvex.ini may remain in the folder, so no temporary file outlives a failed write.
    EXPECT_EQ(countEntries(dir()), 1u);
}

// A disk that fills up during the write: the file size limit makes write() fail with EFBIG
// (like ENOSPC) even for root, so the old file must survive whole.
TEST_F(IniFileTest, FullDiskKeepsTheOldFile) {
    // The padding makes the file about 4 KB, well over the 1000 byte limit set below, so rewriting
    // it must hit the limit.
    std::string before = "[S]\r\n; keep me\r\na=1\r\n";
    before.append(4000, ';');
    before.append("\r\n");
    writeBytes(iniPath(), before);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, going over the size limit makes the write fail instead of killing the
    // test process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool written = IniFile(iniPath()).writeString("S", "a", "2");
    // The limit is restored right after the one call, so the file checks below and any later tests
    // run without it.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(readBytes(iniPath()), before);
    EXPECT_EQ(countEntries(dir()), 1u) << "temporary file left behind";
}

TEST_F(IniFileTest, ReplacingKeepsPermissionsAndFollowsSymlinks) {
    const std::string target = dir() + "/real.ini";
    writeBytes(target, "[S]\na=1\n");
    // A distinct mode is set so the check below can see whether the rewritten target kept it.
    std::filesystem::permissions(target, std::filesystem::perms(0640));
    std::filesystem::create_symlink(target, iniPath());

    ASSERT_TRUE(IniFile(iniPath()).writeString("S", "a", "2"));
    EXPECT_TRUE(std::filesystem::is_symlink(iniPath()));
    EXPECT_EQ(readBytes(target), "[S]\na=2\n");
    EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0640));
    // Two entries, the link and its target, show the write went through the link rather than
    // replacing it with a plain file, and left no temporary file.
    EXPECT_EQ(countEntries(dir()), 2u);
}

} // namespace
} // namespace korvex
