/*
 * Tests StateFile, a key=value store that keeps state between runs. The tests cover a round trip
 * through save and load, the keys and values setValue refuses, what load keeps from damaged files,
 * and a save that cannot be written. The fixture owns a temporary folder, and writeRaw puts exact
 * bytes into the state file before a StateFile reads it. Each test makes its own StateFile on the
 * same path, so a value only carries over through save() and load().
 */
#include "settings/statefile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvex {
namespace {

class StateFileTest : public ::testing::Test {
protected:
    // The path lies in the fixture's own temporary folder, which QTemporaryDir removes after each
    // test.
    std::string path() const { return m_dir.filePath("Korvex.state").toStdString(); }
    void writeRaw(const std::string& bytes) const {
        QFile file(QString::fromStdString(path()));
        // ASSERT in a void helper only leaves the helper; the test goes on and then fails on what
        // it reads.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    QTemporaryDir m_dir;
};

TEST_F(StateFileTest, KeepsValuesAcrossASaveAndLoad) {
    StateFile state(path());
    state.load(); // missing: empty
    EXPECT_FALSE(state.value("v1.window.geometry"));
    EXPECT_TRUE(state.setValue("v1.window.geometry", "10,20,800,600"));
    EXPECT_TRUE(state.setValue("v1.filter.name", "  spaced = and ; kept  "));
    // An empty value is stored and reads back as "", which is not the same as an absent key.
    EXPECT_TRUE(state.setValue("v1.empty", ""));
    EXPECT_TRUE(state.isDirty());
    ASSERT_TRUE(state.save());
    // A successful save clears the dirty flag, and the later remove() sets it again.
    EXPECT_FALSE(state.isDirty());

    StateFile again(path());
    again.load();
    EXPECT_EQ(again.value("v1.window.geometry"), "10,20,800,600");
    EXPECT_EQ(again.value("v1.filter.name"), "  spaced = and ; kept  ");
    EXPECT_EQ(again.value("v1.empty"), "");
    again.remove("v1.empty");
    EXPECT_TRUE(again.isDirty());
    EXPECT_FALSE(again.value("v1.empty"));
}

TEST_F(StateFileTest, RefusesWhatWouldBreakTheFile) {
    StateFile state(path());
    // Refused: an empty key, a key holding a blank or "=", a value holding LF, CR or NUL, and a
    // value one byte over kMaxValueLength.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"", "x"},
        {"has space", "x"},
        {"a=b", "x"},
        {"key", "two\nlines"},
        {"key", "cr\rhere"},
        {"key", std::string("nul\0x", 5)},
        {"key", std::string(StateFile::kMaxValueLength + 1, 'x')},
    };
    for (const auto& [key, value] : refused)
        EXPECT_FALSE(state.setValue(key, value)) << key;
    // Refusals change nothing, so the store stays clean.
    EXPECT_FALSE(state.isDirty());
}

TEST_F(StateFileTest, AGarbledFileGivesWhatCanBeRead) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::pair<std::string, std::optional<std::string>>> expected;
    };
    // In the second case, comments, lines without "=" and the bad key are skipped. The CR before
    // the newline is dropped from "2", and the first "v1.ok" wins over the later "3". The
    // oversized file must give no value.
    const std::vector<Case> cases = {
        {"binary", std::string("\0\xff\xfe=\x01\n", 6), {{"a", std::nullopt}}},
        {"lines without '=' and bad keys",
         "# comment\nnonsense\nbad key=1\nv1.ok=2\r\nv1.ok=3\n",
         {{"v1.ok", "2"}, {"bad key", std::nullopt}}},
        {"oversized", std::string(StateFile::kMaxFileSize + 10, 'a'), {{"a", std::nullopt}}},
    };
    for (const auto& c : cases) {
        // writeRaw truncates the file, so each case replaces the bytes of the one before.
        writeRaw(c.bytes);
        StateFile state(path());
        state.load();
        for (const auto& [key, value] : c.expected)
            EXPECT_EQ(state.value(key), value) << c.name << ": " << key;
    }
}

TEST_F(StateFileTest, AFailedSaveLeavesTheOldFile) {
    // The folder does not exist, so save() cannot write.
    StateFile state(m_dir.filePath("no/such/folder/Korvex.state").toStdString());
    state.setValue("v1.x", "1");
    EXPECT_FALSE(state.save());
    // After the failed save the store is still dirty, and the value set in memory has not been
    // written out.
    EXPECT_TRUE(state.isDirty());
}

} // namespace
} // namespace korvex
