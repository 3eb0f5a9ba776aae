/*
 * Checks how chooseSettingsLocation picks the folders for the settings and data files, and how
 * paths are joined onto a folder. Each case gives its facts and the expected pair of folders. A
 * writable first folder, or an ini already beside it, is used for both paths. Empty user folders
 * also fall back to that folder. Otherwise the two user folders are used, and the case with the
 * extra trailing flag keeps them even though the first folder is writable.
 */
#include "settings/settingspaths.h"

#include <gtest/gtest.h>

namespace korvex {
namespace {

struct PathCase {
    const char* name;
    SettingsPathFacts facts;
    SettingsLocation expected;
};

class ChooseLocationTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(ChooseLocationTest, Chooses) {
    EXPECT_EQ(chooseSettingsLocation(GetParam().facts), GetParam().expected);
}

const PathCase kPathCases[] = {
    {"WritableExeFolder",
     {"/opt/korvex", true, false, "/h/.config/Korvex", "/h/.local/Korvex"},
     {"/opt/korvex", "/opt/korvex"}},
    {"InstalledUsesUserFolders",
     {"/usr/local/bin", false, false, "/h/.config/Korvex", "/h/.local/Korvex"},
     {"/h/.config/Korvex", "/h/.local/Korvex"}},
    {"PackagedRunByRootUsesUserFolders",
     {"/usr/bin", true, false, "/root/.config/Korvex", "/root/.local/Korvex", true},
     {"/root/.config/Korvex", "/root/.local/Korvex"}},
    {"IniBesideExeWins",
     {"/usr/local/bin", false, true, "/h/.config/Korvex", "/h/.local/Korvex"},
     {"/usr/local/bin", "/usr/local/bin"}},
    {"NoUserFolders",
     {"/usr/local/bin", false, false, "", ""},
     {"/usr/local/bin", "/usr/local/bin"}},
};

// The generator turns each case's name into the test's name, so a failure reads as, for example,
// Cases/ChooseLocationTest.Chooses/IniBesideExeWins.
INSTANTIATE_TEST_SUITE_P(Cases, ChooseLocationTest, ::testing::ValuesIn(kPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsPathsTest, IniPathJoinsOnce) {
    EXPECT_EQ((SettingsLocation{"/opt/k", "/x"}).iniPath(), "/opt/k/Korvex.ini");
    // A trailing slash on the folder is not doubled: both "/opt/k" and "/opt/k/" give
    // "/opt/k/Korvex.ini".
    EXPECT_EQ((SettingsLocation{"/opt/k/", "/x"}).iniPath(), "/opt/k/Korvex.ini");
    // The file name is taken as it is, so a leading "#" stays part of the name.
    EXPECT_EQ(fileInFolder("/logs", "#Korvex.log"), "/logs/#Korvex.log");
}

} // namespace
} // namespace korvex
