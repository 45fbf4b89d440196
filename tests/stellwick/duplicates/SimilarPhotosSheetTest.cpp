#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Stellwick/duplicates/SimilarPhotosSheet.hpp"
#include "Stellwick/views/PreviewWindow.hpp"
#include "tests/stellwick/duplicates/SimilarPhotosFixture.hpp"
#include "tests/support/qt/Screenshot.hpp"

namespace stellwick::testing {
namespace {

using kestrune::testing::exists;
using kestrune::testing::writeFile;

QStringList visibleTexts(const QWidget& root) {
    QStringList texts;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&root) && !label->text().isEmpty()) texts << label->text();
    }
    return texts;
}

PhotoTile* tileOf(SimilarPhotosSheet& sheet, const std::string& path) {
    for (PhotoTile* tile : sheet.groupsView()->tiles()) {
        if (tile->photo().path == path) return tile;
    }
    return nullptr;
}

using SimilarPhotosSheetTest = SimilarPhotosFixture;

TEST_F(SimilarPhotosSheetTest, WithoutAScanTheSheetSaysThereAreNoSimilarPhotos) {
    AppFixture unscanned;
    auto bare = unscanned.makeModel();
    SimilarPhotosModel empty(*bare);
    SimilarPhotosSheet sheet(*bare, empty);
    sheet.show();
    EXPECT_EQ(sheet.objectName(), "similarPhotos");
    EXPECT_EQ(sheet.size(), QSize(860, 620));
    EXPECT_FALSE(empty.isRunning());
    EXPECT_TRUE(visibleTexts(sheet).contains("No Similar Photos"));
    EXPECT_EQ(sheet.footerText()->text(), "0 selected · Zero KB");
    EXPECT_FALSE(sheet.trashButton()->isEnabled());
}

TEST_F(SimilarPhotosSheetTest, TheGroupsShowAsTilesWhoseMarksFollowTheModel) {
    // A photo that no longer decodes keeps its icon; the others load.
    search();
    ASSERT_EQ(model().groups()->size(), 3u);
    const std::string broken = library->shapes[2];
    writeFile(broken, "not a picture any more");
    SimilarPhotosSheet sheet(*app, model());
    sheet.show();
    EXPECT_FALSE(model().isRunning()) << "finished groups are shown again, not searched again";
    ASSERT_EQ(sheet.states()->currentWidget(), sheet.groupsView());
    ASSERT_TRUE(waitUntil([&] {
        return sheet.thumbnails().pending() == 0 && sheet.thumbnails().hasFailed(QString::fromStdString(broken));
    }));
    EXPECT_TRUE(sheet.thumbnails().thumbnail(QString::fromStdString(library->sunset[0])).has_value());

    for (PhotoTile* tile : sheet.groupsView()->tiles()) {
        SCOPED_TRACE(tile->photo().path);
        const bool marked = model().selection().contains(tile->photo().path);
        EXPECT_EQ(tile->isMarked(), marked);
        EXPECT_EQ(tile->statusText(), marked ? "Remove" : "Keep");
        EXPECT_EQ(tile->accessibleName().endsWith(marked ? ", will be removed" : ", kept"), true);
    }
    const auto& portrait = (*model().groups())[2].photos;
    PhotoTile* keeper = tileOf(sheet, portrait[0].path);
    ASSERT_NE(keeper, nullptr);
    EXPECT_EQ(keeper->accessibleName(), "portrait-1.jpg in Trip, kept");

    // Clicking the only unmarked photo of a series changes nothing; the
    // marked one's click unmarks it.
    QTest::mouseClick(keeper, Qt::LeftButton, {}, keeper->thumbnailRect().center());
    EXPECT_FALSE(keeper->isMarked());
    PhotoTile* second = tileOf(sheet, portrait[1].path);
    QTest::mouseClick(second, Qt::LeftButton, {}, second->thumbnailRect().center());
    EXPECT_FALSE(second->isMarked());
    EXPECT_EQ(second->statusText(), "Keep");
    QTest::mouseClick(second, Qt::LeftButton, {}, second->thumbnailRect().center());
    EXPECT_TRUE(second->isMarked());

    // The tile's buttons: Preview shows the photo, the magnifier reveals it.
    QTest::mouseClick(second, Qt::LeftButton, {}, second->revealRect().center());
    ASSERT_EQ(fixture.revealed.size(), 1u);
    EXPECT_EQ(fixture.revealed[0], std::vector<std::string>{portrait[1].path});
    EXPECT_TRUE(second->isMarked()) << "the buttons leave the mark alone";
    QTest::mouseClick(second, Qt::LeftButton, {}, second->quickLookRect().center());
    PreviewWindow* preview = PreviewWindow::instance();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->windowTitle(), "portrait-2.jpg");
    preview->close();

    // The folder item names the folder's last component but keeps the whole
    // parent: Phone/Old's photo goes when Phone is kept.
    PhotoTile* phone = tileOf(sheet, library->sunset[2]);
    ASSERT_NE(phone, nullptr);
    std::unique_ptr<QMenu> menu(phone->makeContextMenu());
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_EQ(actions[0]->text(), phone->isMarked() ? "Keep This Photo" : "Remove This Photo");
    EXPECT_EQ(actions[1]->text(), "Keep Photos in “Phone”");
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->text(), "Preview");
    actions[1]->trigger();
    EXPECT_FALSE(phone->isMarked());
    EXPECT_TRUE(tileOf(sheet, library->sunset[3])->isMarked());
    EXPECT_EQ(sheet.footerText()->text(), QStringLiteral("%1 selected · %2")
                                               .arg(model().selection().size())
                                               .arg(QString::fromStdString(
                                                   kestrune::ByteFormat::string(model().selectedBytes()))));
    ASSERT_FALSE(saveScreenshot(sheet, QStringLiteral("similar-photos")).isEmpty());

    // The confirmation counts the marked photos; Cancel keeps the marks.
    const auto marks = model().selection();
    sheet.trashButton()->click();
    ASSERT_NE(sheet.confirmation(), nullptr);
    EXPECT_EQ(sheet.confirmation()->text(), QStringLiteral("Move %1 photos to the Trash?").arg(marks.size()));
    sheet.confirmation()->button(QMessageBox::Cancel)->click();
    EXPECT_EQ(model().selection(), marks);
    for (const std::string& path : marks) EXPECT_TRUE(exists(path));
}

TEST_F(SimilarPhotosSheetTest, EscapeClosesTheSheetAndStopsTheSearch) {
    SimilarPhotosSheet sheet(*app, model());
    sheet.show();
    ASSERT_TRUE(model().isRunning()) << "showing the sheet starts the search";
    EXPECT_EQ(sheet.states()->currentIndex(), 0);
    EXPECT_EQ(sheet.progressText()->text(), "Comparing 0 of 0 photos…");
    EXPECT_EQ(sheet.progressBar()->maximum(), 1);
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_FALSE(model().isRunning());
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(model().groups().has_value());
}

// How many rows the first line of text below a tile's picture (its name)
// takes, from its first inked row to the first blank row after it.
int nameLineRows(PhotoTile& tile) {
    const QImage shot = tile.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const auto inked = [&](int y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (qGray(shot.pixel(x, y)) < 200) return true;
        }
        return false;
    };
    int y = tile.thumbnailRect().bottom() + 1;
    while (y < shot.height() && !inked(y)) ++y;
    const int first = y;
    while (y < shot.height() && inked(y)) ++y;
    return y - first;
}

// An underscore lies just below the small font's rounded descent: a name
// box as tall as the font's height cut it off ("IMG 2100.JPG"). Without
// descending letters, the underscore is the only ink below the baseline.
TEST_F(SimilarPhotosSheetTest, AnUnderscoreInAPhotosNameIsDrawn) {
    SimilarPhotosSheet sheet(*app, model());
    const auto tileFor = [&](const std::string& name) {
        const kestrune::SimilarPhoto photo{library->root + "/Trip/" + name, 120'000, 0, 0.0};
        return std::make_unique<PhotoTile>(*app, model(), sheet.thumbnails(), photo,
                                           std::vector<kestrune::SimilarPhoto>{photo, photo});
    };
    const auto underscore = tileFor("IMG_2100.JPG");
    const auto hyphen = tileFor("IMG-2100.JPG");
    EXPECT_GT(nameLineRows(*underscore), nameLineRows(*hyphen));
}

// Once the last series is gone, the sheet tells what went to the Trash and
// how to get it back, not that no photos look alike.
TEST_F(SimilarPhotosSheetTest, AfterARemovalTheSheetSaysWhatWasMovedAndHowToUndoIt) {
    SimilarPhotosSheet sheet(*app, model());
    sheet.show();
    ASSERT_TRUE(waitUntil([&] { return !model().isRunning(); }, std::chrono::seconds(60)));
    ASSERT_EQ(model().selection().size(), 6u);
    sheet.confirmRemoval();
    ASSERT_TRUE(waitUntil([&] { return model().lastRemoval().has_value(); }));
    EXPECT_EQ(sheet.states()->currentWidget(), sheet.movedPage());
    const QString moved = similarPhotosRemovalText(*model().lastRemoval());
    EXPECT_TRUE(moved.startsWith(QStringLiteral("Moved 6 photos (")));
    EXPECT_TRUE(moved.contains(QStringLiteral("choose Undo")));
    EXPECT_TRUE(visibleTexts(sheet).contains(moved));
    EXPECT_FALSE(visibleTexts(sheet).join(' ').contains(QStringLiteral("No camera photos")));

    // A new search forgets it.
    sheet.findAgainButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !model().isRunning() && !app->isScanning(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(model().lastRemoval().has_value());
    EXPECT_NE(sheet.states()->currentWidget(), sheet.movedPage());
}

// Groups from before a removal and its undo would show only the kept photos:
// reopened, the sheet searches the current scan again, and Find Again
// searches at any time.
TEST_F(SimilarPhotosSheetTest, ReopenedAfterARemovalAndAnUndoTheSheetSearchesAgain) {
    search();
    const auto before = groupPaths();
    ASSERT_EQ(before.size(), 3u);
    EXPECT_FALSE(model().needsSearch());
    trashAndWait();
    ASSERT_TRUE(app->undoOffer().has_value());
    bool undone = false;
    app->acceptUndoOffer([&] { undone = true; });
    ASSERT_TRUE(waitUntil([&] { return undone; }));
    EXPECT_TRUE(model().needsSearch());

    {
        SimilarPhotosSheet sheet(*app, model());
        sheet.show();
        EXPECT_TRUE(model().isRunning());
        ASSERT_TRUE(waitUntil([&] { return !model().isRunning(); }, std::chrono::seconds(60)));
        EXPECT_EQ(groupPaths(), before);
        EXPECT_EQ(model().selection().size(), 6u);
        EXPECT_EQ(sheet.states()->currentWidget(), sheet.groupsView());
    }

    // Shown again over the same scan: the groups and marks stay as they are.
    const auto marks = model().selection();
    model().toggle(*marks.begin(), (*model().groups())[0].photos);
    const auto changedMarks = model().selection();
    SimilarPhotosSheet sheet(*app, model());
    sheet.show();
    EXPECT_FALSE(model().isRunning());
    EXPECT_EQ(model().selection(), changedMarks);
    ASSERT_TRUE(sheet.findAgainButton()->isEnabled());
    sheet.findAgainButton()->click();
    EXPECT_TRUE(model().isRunning());
    EXPECT_FALSE(sheet.findAgainButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !model().isRunning(); }, std::chrono::seconds(60)));
    EXPECT_EQ(groupPaths(), before);
    EXPECT_EQ(model().selection(), marks);
}

}  // namespace
}  // namespace stellwick::testing
