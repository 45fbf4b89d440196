/*
 * Follows file paths through the application's clipboard, once as a cut and once as a copy.
 * pasteItems returns the paths to transfer and whether to copy them; its second argument forces a
 * move. The clipboard is shared by the whole process, so each test first puts its own content
 * there.
 */
#include <QApplication>
#include <QClipboard>
#include <gtest/gtest.h>

#include "Stellwick/app/FileClipboard.hpp"

namespace stellwick {
namespace {

TEST(FileClipboard, ACutMovesUntilSomethingElseIsCopied) {
    FileClipboard clipboard(*QApplication::clipboard());
    clipboard.cut({"/home/a/Docs/x.txt", "/home/a/Docs/./y.txt"});
    // Lets pending clipboard notifications arrive before the state is checked.
    QApplication::processEvents();
    // The "./" in the second path is gone: paths are normalised, so isCut finds y.txt under its
    // plain name.
    EXPECT_EQ(clipboard.readPaths(), (std::vector<std::string>{"/home/a/Docs/x.txt", "/home/a/Docs/y.txt"}));
    EXPECT_TRUE(clipboard.isCut("/home/a/Docs/y.txt"));
    auto [paths, copies] = clipboard.pasteItems("/home/a/Other", false);
    EXPECT_FALSE(copies);
    EXPECT_EQ(paths.size(), 2U);
    // Into the items' own folder a cut moves nothing, and stays current.
    std::tie(paths, copies) = clipboard.pasteItems("/home/a/Docs/", false);
    EXPECT_TRUE(paths.empty());
    EXPECT_FALSE(copies);
    EXPECT_TRUE(clipboard.isCut("/home/a/Docs/x.txt"));

    // Text copied elsewhere voids the cut without a word.
    QApplication::clipboard()->setText("some text");
    QApplication::processEvents();
    EXPECT_FALSE(clipboard.isCut("/home/a/Docs/x.txt"));
    std::tie(paths, copies) = clipboard.pasteItems("/home/a/Other", false);
    EXPECT_TRUE(paths.empty());
    // With no cut left the answer falls back to copying, here with nothing to copy.
    EXPECT_TRUE(copies);
}

TEST(FileClipboard, ACopyPastesAgainAndMoveHereMovesWhateverIsThere) {
    FileClipboard clipboard(*QApplication::clipboard());
    clipboard.copy({"/srv/a.txt", "/srv/in/b.txt"});
    QApplication::processEvents();
    EXPECT_FALSE(clipboard.isCut("/srv/a.txt"));
    auto [paths, copies] = clipboard.pasteItems("/srv", false);
    EXPECT_TRUE(copies);
    EXPECT_EQ(paths.size(), 2U);  // a copy into the own folder is allowed
    std::tie(paths, copies) = clipboard.pasteItems("/srv", true);
    EXPECT_FALSE(copies);
    // The forced move drops /srv/a.txt, which already lies in /srv, and keeps b.txt from the
    // folder below.
    EXPECT_EQ(paths, std::vector<std::string>{"/srv/in/b.txt"});
    clipboard.finishCut(true);  // no cut: the clipboard stays
    EXPECT_EQ(clipboard.readPaths().size(), 2U);

    clipboard.cut({"/srv/a.txt"});
    // After a real cut, finishing it empties the clipboard too, so the moved files cannot be
    // pasted again from their old paths.
    clipboard.finishCut(true);
    EXPECT_TRUE(clipboard.cutPaths().empty());
    EXPECT_TRUE(clipboard.readPaths().empty());
}

}  // namespace
}  // namespace stellwick
