/*
 * Checks that gameWorkingDirectory keeps everything up to and including the last '/', '\\' or ':'
 * in a path, and gives an empty string when none of the three occurs.
 */
#include "game/gamepath.h"

#include <gtest/gtest.h>

#include <string>

namespace korvex {
namespace {

struct FolderCase {
    std::string path;
    std::string folder;
};

TEST(GamePathTest, FolderEndsAtTheLastSlashBackslashOrColon) {
    const FolderCase cases[] = {
        {"/usr/games/trevane/trevane", "/usr/games/trevane/"},
        {"/trevane", "/"},
        {"trevane", ""},
        {"", ""},
        {"games/trevane", "games/"},
        {"C:\\Games\\Trevane\\Trevane.exe", "C:\\Games\\Trevane\\"},
        {"C:Trevane.exe", "C:"},
        {"/opt/a:b/trevane", "/opt/a:b/"},         // a colon before the last slash stays
        {"/opt/games/x:trevane", "/opt/games/x:"}, // the last of the three wins
        {"/opt/mixed\\dir/game", "/opt/mixed\\dir/"},
        {"/opt/games/", "/opt/games/"},
        {"\\\\host\\share\\game.exe", "\\\\host\\share\\"},
    };
    // The path is streamed into the failure message so that a failing row of the table names
    // itself.
    for (const auto& c : cases)
        EXPECT_EQ(gameWorkingDirectory(c.path), c.folder) << c.path;
}

} // namespace
} // namespace korvex
