#include "game/launchcommand.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korvex {
namespace {

using Words = std::vector<std::string>;

struct SplitCase {
    const char* text;
    std::optional<Words> words;
};

TEST(LaunchCommandTest, SplitsByShellRules) {
    const std::vector<SplitCase> cases = {
        {"", Words{}},
        {"  \t ", Words{}},
        {"wine game.exe", Words{"wine", "game.exe"}},
        {"  a   b  ", Words{"a", "b"}},
        {R"("/path/fake wine" --fullscreen)", Words{"/path/fake wine", "--fullscreen"}},
        {R"('it''s' x)", Words{"its", "x"}},
        {R"('a "b" \c')", Words{R"(a "b" \c)"}},
        {R"("a \"b\" \\ \$ \x")", Words{R"(a "b" \ $ \x)"}},
        {R"(a\ b c\"d)", Words{"a b", "c\"d"}},
        {R"("" '' x)", Words{"", "", "x"}},
        {"a\\\nb", Words{"ab"}},
        {"pre\"mid dle\"post", Words{"premid dlepost"}},
        {R"("open)", std::nullopt},
        {R"('open)", std::nullopt},
        {R"(trailing\)", std::nullopt},
        {R"("escaped end\")", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitCommandLine(c.text), c.words) << "text: " << c.text;
}

LaunchContext linuxWith(std::string wine) {
    return {false, [wine](const std::string& name) { return name == "wine" ? wine : ""; }};
}

struct PlanCase {
    const char* launchWith;
    const char* gamePath;
    LaunchPlan plan;
};

TEST(LaunchCommandTest, PlansWhatToStart) {
    using Env = std::vector<std::pair<std::string, std::string>>;
    const std::vector<PlanCase> cases = {
        {"", "/games/trevane", {"/games/trevane", {}, {}}},
        {R"("/path/fake wine" --fullscreen %command% -skipintro)",
         "/g/Trevane.exe",
         {"/path/fake wine", {"--fullscreen", "/g/Trevane.exe", "-skipintro"}, {}}},
        // Without %command% the path is the last argument.
        {"gamemoderun", "/g/t", {"gamemoderun", {"/g/t"}, {}}},
        // The path stays one argument, whatever it holds.
        {"run %command%", "/g/my game %command%", {"run", {"/g/my game %command%"}, {}}},
        {"run --exe=%command%", "/g/t", {"run", {"--exe=/g/t"}, {}}},
        {"WINEDEBUG=-all WINEPREFIX='/home/a/my prefix' wine %command%",
         "/g/T.exe",
         {"wine", {"/g/T.exe"}, Env{{"WINEDEBUG", "-all"}, {"WINEPREFIX", "/home/a/my prefix"}}}},
        // Only leading words are assignments; a word that merely holds "=" later is an argument.
        {"env A=1", "/g/t", {"env", {"A=1", "/g/t"}, {}}},
        {"1A=x prog", "/g/t", {"1A=x", {"prog", "/g/t"}, {}}},
        // Only assignments: the game itself, with them set.
        {"DXVK_HUD=1", "/g/t", {"/g/t", {}, Env{{"DXVK_HUD", "1"}}}},
        // A Windows game with no command of its own goes through wine.
        {"", "/g/Trevane.EXE", {"/usr/bin/wine", {"/g/Trevane.EXE"}, {}}},
    };
    for (const auto& c : cases) {
        const auto result = planLaunch(c.launchWith, c.gamePath, linuxWith("/usr/bin/wine"));
        ASSERT_TRUE(std::holds_alternative<LaunchPlan>(result)) << c.launchWith;
        const auto& plan = std::get<LaunchPlan>(result);
        EXPECT_EQ(plan.program, c.plan.program) << c.launchWith;
        EXPECT_EQ(plan.arguments, c.plan.arguments) << c.launchWith;
        EXPECT_EQ(plan.environment, c.plan.environment) << c.launchWith;
    }
}

TEST(LaunchCommandTest, RefusesWhatCannotBeStarted) {
    // An open quote starts nothing.
    auto result = planLaunch(R"(wine "%command%)", "/g/T.exe", linuxWith("/usr/bin/wine"));
    ASSERT_TRUE(std::holds_alternative<LaunchPlanError>(result));
    EXPECT_NE(std::get<LaunchPlanError>(result).message.find("open quote"), std::string::npos);

    // A Windows game without wine and without a command: say how to set one.
    result = planLaunch("", "/g/T.exe", linuxWith(""));
    ASSERT_TRUE(std::holds_alternative<LaunchPlanError>(result));
    EXPECT_NE(std::get<LaunchPlanError>(result).message.find("launch command"), std::string::npos);

    // On Windows an .exe is started as it is.
    result = planLaunch("", "C:\\g\\T.exe", LaunchContext{true, {}});
    ASSERT_TRUE(std::holds_alternative<LaunchPlan>(result));
    EXPECT_EQ(std::get<LaunchPlan>(result).program, "C:\\g\\T.exe");
}

TEST(LaunchCommandTest, KnowsWindowsExecutables) {
    EXPECT_TRUE(isWindowsExecutable("a.exe"));
    EXPECT_TRUE(isWindowsExecutable("/x/T.ExE"));
    EXPECT_FALSE(isWindowsExecutable(".ex"));
    EXPECT_FALSE(isWindowsExecutable("/x/trevane"));
    EXPECT_FALSE(isWindowsExecutable("/x/t.exe.sh"));
}

} // namespace
} // namespace korvex
