/*
 * Checks that ServerMarks keeps favourite and hidden server addresses as mutually exclusive sets,
 * writes them to a file and reads them back. It also checks that ServerMarks stays within its
 * limits whatever it is given. The first test goes through load, edits, save and a second load on
 * a temporary path. The second feeds it malformed addresses, a full set and a damaged file.
 */
#include "browser/servermarks.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace korvex {
namespace {

TEST(ServerMarksTest, FavouritesAndHiddenSurviveASave) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("servers.txt").toStdString();
    ServerMarks marks;
    EXPECT_TRUE(marks.load(path)); // missing file: nothing marked
    EXPECT_TRUE(marks.setFavourite("10.0.0.1:5000", true));
    EXPECT_TRUE(marks.setHidden("10.0.0.2:5000", true));
    EXPECT_TRUE(marks.setHidden("10.0.0.3:5001", true));
    // One kind at a time: hiding a favourite ends its favour.
    EXPECT_TRUE(marks.setHidden("10.0.0.1:5000", true));
    EXPECT_FALSE(marks.isFavourite("10.0.0.1:5000"));
    EXPECT_TRUE(marks.setFavourite("10.0.0.1:5000", true));
    EXPECT_FALSE(marks.isHidden("10.0.0.1:5000"));
    ASSERT_TRUE(marks.save(path));

    ServerMarks again;
    ASSERT_TRUE(again.load(path));
    EXPECT_TRUE(again.isFavourite("10.0.0.1:5000"));
    EXPECT_TRUE(again.isHidden("10.0.0.2:5000"));
    // hiddenSorted lists the hidden addresses in sorted order, whatever order they were added in.
    EXPECT_EQ(again.hiddenSorted(), (std::vector<std::string>{"10.0.0.2:5000", "10.0.0.3:5001"}));
    EXPECT_TRUE(again.setHidden("10.0.0.2:5000", false));
    EXPECT_EQ(again.hiddenCount(), 1u);
}

TEST(ServerMarksTest, BoundedAndSafeAgainstAnyFile) {
    ServerMarks marks;
    // Empty text, blanks, tabs, a control byte and a line break are each refused as an address.
    for (const char* bad : {"", "has space:1", "tab\t:1", "\x7f", "x\n:1"})
        EXPECT_FALSE(marks.setFavourite(bad, true)) << bad;
    EXPECT_FALSE(marks.setHidden(std::string(ServerMarks::kMaxAddressLength + 1, '1'), true));

    for (std::size_t i = 0; i < ServerMarks::kMaxPerKind; ++i)
        ASSERT_TRUE(marks.setFavourite("10.0.0.1:" + std::to_string(i), true));
    // At the cap a new address is refused, but setting one that is already present still succeeds.
    EXPECT_FALSE(marks.setFavourite("10.0.0.2:1", true));
    EXPECT_TRUE(marks.setFavourite("10.0.0.1:0", true)); // already there
    EXPECT_EQ(marks.favouriteCount(), ServerMarks::kMaxPerKind);

    QTemporaryDir dir;
    const QString path = dir.filePath("servers.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file mixes a CRLF line, lines with no address or an unknown kind, and raw bytes
    // including a NUL before the valid lines; load still succeeds and keeps each valid entry it
    // reads.
    std::string garbage = "favourite 1.2.3.4:5\r\nhidden\nhidden  \nfoo bar\n";
    garbage += std::string("\xff\xfe\0\n", 4);
    garbage += "hidden 5.6.7.8:9\n";
    // Far more hidden lines than the cap; the count stops at kMaxPerKind rather than failing the
    // load.
    for (int i = 0; i < 30'000; ++i)
        garbage += "hidden 9.9.9.9:" + std::to_string(i) + "\n";
    file.write(garbage.data(), static_cast<qint64>(garbage.size()));
    file.close();
    ServerMarks loaded;
    ASSERT_TRUE(loaded.load(path.toStdString()));
    EXPECT_TRUE(loaded.isFavourite("1.2.3.4:5"));
    EXPECT_TRUE(loaded.isHidden("5.6.7.8:9"));
    EXPECT_EQ(loaded.hiddenCount(), ServerMarks::kMaxPerKind);
}

} // namespace
} // namespace korvex
