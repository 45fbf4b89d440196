/*
 * Drives the real comparison sheet over the fixture's folders and checks what a user would see and
 * click. The sheet and the test share one model: a click on the sheet must show up in the model,
 * and a change made through the model must show up in the sheet's texts, rows and buttons. Each
 * test adds locations, compares, adjusts the ticks or the kept location, and may then move copies
 * to the Trash. Comparing and removing finish later, so the tests wait for the model before
 * reading the result.
 */
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/duplicates/CompareLocationsSheet.hpp"
#include "tests/stellwick/duplicates/CrossLocationFixture.hpp"
#include "tests/support/qt/Screenshot.hpp"

namespace stellwick::testing {
namespace {

using kestrune::testing::exists;
using kestrune::testing::removeTree;
using kestrune::testing::writeFile;

// Adds a shown sheet to the fixture's application, plus helpers that read its visible texts and
// click its rows.
class CompareLocationsSheetTest : public CrossLocationFixture {
protected:
    // The base comes first because it makes the application and model the sheet is built on. The
    // sheet is shown so that its rows are laid out and can take mouse clicks.
    void SetUp() override {
        CrossLocationFixture::SetUp();
        sheet = std::make_unique<CompareLocationsSheet>(*app, model());
        sheet->show();
    }
    void TearDown() override {
        // The sheet was built on the application and its model, so it goes before the base
        // destroys them.
        sheet.reset();
        CrossLocationFixture::TearDown();
    }

    [[nodiscard]] bool shows(const QString& text) const { return sheet->visibleTexts().contains(text); }
    [[nodiscard]] bool showsStartingWith(const QString& start) const {
        for (const QString& text : sheet->visibleTexts()) {
            if (text.startsWith(start)) return true;
        }
        return false;
    }
    // Gives an invalid index for a path that is not listed, which a test can use to check that a
    // row is gone.
    [[nodiscard]] QModelIndex rowOf(const std::string& path) const {
        auto* rows = static_cast<ComparedFilesItemModel*>(sheet->filesList()->model());
        return rows->index(rows->rowOf(path));
    }
    // Clicks a copy's checkbox as a user would.
    void clickCheckbox(const std::string& path) {
        const QModelIndex index = rowOf(path);
        ASSERT_TRUE(index.isValid()) << path;
        // visualRect is in viewport coordinates and depends on the scroll position, so scrolling
        // has to come first; otherwise the click could land outside the visible part.
        sheet->filesList()->scrollTo(index);
        const QRect box = ComparedFileDelegate::checkboxRect(sheet->filesList()->visualRect(index));
        QTest::mouseClick(sheet->filesList()->viewport(), Qt::LeftButton, {}, box.center());
    }
    [[nodiscard]] QStringList skippedLines() const {
        QStringList lines;
        for (const QLabel* label : sheet->findChildren<QLabel*>(QStringLiteral("skippedCopy"))) {
            // Visibility is judged relative to the sheet, so a hidden label is left out even
            // though findChildren still returns it.
            if (label->isVisibleTo(sheet.get())) lines << label->text();
        }
        return lines;
    }

    std::unique_ptr<CompareLocationsSheet> sheet;
};

TEST_F(CompareLocationsSheetTest, TheSetupFollowsTheLocations) {
    EXPECT_EQ(sheet->objectName(), "compareLocations");
    EXPECT_EQ(sheet->size(), QSize(680, 600));
    EXPECT_TRUE(shows("No locations yet"));
    EXPECT_EQ(sheet->blocks()->currentIndex(), 1) << "the setup block";
    EXPECT_FALSE(sheet->compareButton()->isEnabled());
    EXPECT_FALSE(sheet->keepPicker()->isVisibleTo(sheet.get()));

    add(photos);
    EXPECT_FALSE(shows("No locations yet"));
    EXPECT_FALSE(sheet->compareButton()->isEnabled());
    EXPECT_FALSE(sheet->keepPicker()->isVisibleTo(sheet.get()));

    add(backup);
    // Trip lies inside Photos and is rejected, so two locations remain. The picker then has three
    // entries: the oldest copy at index 0, Photos at 1 and Backup at 2.
    add(trip);
    EXPECT_TRUE(sheet->compareButton()->isEnabled());
    ASSERT_TRUE(sheet->keepPicker()->isVisibleTo(sheet.get()));
    EXPECT_EQ(sheet->keepPicker()->currentText(), "Keep the oldest copy");
    EXPECT_EQ(sheet->keepPicker()->count(), 3);
    EXPECT_EQ(sheet->keepPicker()->itemText(2), "Keep copies here; remove matching copies elsewhere: Backup");
    EXPECT_TRUE(shows("“Trip” wasn’t added. It’s inside “Photos”, which is already selected."));

    // Names are plain text, marks and all.
    const std::string odd = kestrune::testing::makeFolders(at("Tom & <b>Jerry<i>"));
    // The first add is accepted and the second is rejected as a duplicate. Its markup must appear
    // literally in the rejection line. Removing the last location afterwards leaves Photos and
    // Backup for the steps below.
    add(odd);
    add(odd);
    EXPECT_TRUE(shows("“Tom & <b>Jerry<i>” wasn’t added. It’s already selected."));
    model().remove(model().locations().back());

    // Choosing the backup marks its row; removing that row forgets the choice
    // and the rejection line.
    sheet->keepPicker()->setCurrentIndex(2);
    emit sheet->keepPicker()->activated(2);
    EXPECT_EQ(model().keepLocation(), backup);
    ASSERT_EQ(sheet->findChildren<QWidget*>(QStringLiteral("keepHere")).size(), 1);
    // Rows follow the order of adding, so item 1 is Backup.
    QWidget* backupRow = sheet->locationList()->itemWidget(sheet->locationList()->item(1));
    auto* remove = backupRow->findChild<QToolButton*>();
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->accessibleName(), "Remove Backup");
    remove->click();
    EXPECT_EQ(model().keepLocation(), std::nullopt);
    EXPECT_EQ(sheet->locationList()->count(), 1);
    EXPECT_FALSE(showsStartingWith("“Trip” wasn’t added."));
    EXPECT_FALSE(sheet->compareButton()->isEnabled());
}

TEST_F(CompareLocationsSheetTest, TheResultListsEveryCopyWithItsTickAndTheRemovalReportsBack) {
    // Set before the comparison, so the backup's notes are protected from the first plan on.
    app->settings().setProtectedFolders({backup + "/Notes"});
    add(photos);
    add(backup);
    add(trip);
    sheet->compareButton()->click();
    EXPECT_EQ(sheet->blocks()->currentIndex(), 0) << "the progress block";
    // The first progress report may already have replaced the opening text, so either state is
    // accepted.
    EXPECT_TRUE(shows("Scanning locations…") || model().progress().has_value());
    ASSERT_TRUE(waitUntil([&] { return !model().isRunning(); }));
    ASSERT_EQ(sheet->blocks()->currentIndex(), 2) << "the result block";

    // Keep the photos: the backup's beach copy goes, its protected notes stay.
    sheet->keepPicker()->setCurrentIndex(1);
    emit sheet->keepPicker()->activated(1);
    // Of the two backup copies only the beach picture is ticked: originals[3] lies in the
    // protected folder and stays out of the selection.
    EXPECT_EQ(model().selection(), (std::set<std::string>{originals[2]}));
    const QModelIndex notes = rowOf(originals[3]);
    EXPECT_EQ(notes.data(ComparedFilesItemModel::detailRole).toString(),
              "Always kept: it’s in a protected folder or managed by an app");
    EXPECT_FALSE(notes.data(ComparedFilesItemModel::checkEnabledRole).toBool());
    EXPECT_EQ(notes.data(Qt::AccessibleTextRole).toString(), "Move notes.txt in ~/Backup/Notes to the Trash");
    EXPECT_EQ(notes.data(Qt::DisplayRole).toString(), "~/Backup/Notes/notes.txt");

    // The last unticked copy of a group cannot be ticked; unticking always works.
    const QModelIndex beach = rowOf(originals[0]);
    EXPECT_FALSE(beach.data(ComparedFilesItemModel::checkEnabledRole).toBool());
    clickCheckbox(originals[0]);
    EXPECT_EQ(model().selection(), (std::set<std::string>{originals[2]}));
    clickCheckbox(originals[2]);
    EXPECT_TRUE(model().selection().empty());
    EXPECT_FALSE(sheet->reviewButton()->isEnabled());
    clickCheckbox(originals[0]);
    EXPECT_EQ(model().selection(), (std::set<std::string>{originals[0]}));
    EXPECT_FALSE(rowOf(originals[2]).data(ComparedFilesItemModel::checkEnabledRole).toBool());
    clickCheckbox(originals[0]);
    clickCheckbox(originals[2]);
    EXPECT_TRUE(sheet->reviewButton()->isEnabled());
    EXPECT_TRUE(shows("Duplicate groups"));
    EXPECT_TRUE(shows("2"));
    // Just the ticked beach copy counts, 30,000 bytes; the 5,000 bytes of protected notes are not
    // included.
    EXPECT_TRUE(shows("30 KB"));
    ASSERT_FALSE(saveScreenshot(*sheet, QStringLiteral("compare-locations")).isEmpty());

    sheet->reviewButton()->click();
    ASSERT_NE(sheet->confirmation(), nullptr);
    EXPECT_TRUE(sheet->confirmation()->isVisible());
    EXPECT_EQ(sheet->confirmation()->text(), "Move 1 Duplicate to the Trash?");
    EXPECT_EQ(sheet->confirmation()->defaultButton(), sheet->confirmation()->button(QMessageBox::Cancel));
    sheet->confirmation()->button(QMessageBox::Cancel)->click();
    EXPECT_TRUE(exists(originals[2])) << "Cancel moves nothing";

    sheet->reviewButton()->click();
    // The confirmation is fetched again after the second click, so nothing depends on the earlier,
    // cancelled box still being there.
    auto* move = sheet->confirmation()->findChild<QPushButton*>(QStringLiteral("confirmComparedTrash"));
    ASSERT_NE(move, nullptr);
    move->click();
    // The outcome alone is not enough: the button and texts are checked once the model has also
    // stopped trashing.
    ASSERT_TRUE(waitUntil([&] { return model().lastOutcome().has_value() && !model().isTrashing(); }));
    EXPECT_FALSE(exists(originals[2]));
    EXPECT_TRUE(shows("Moved 1 file to the Trash."));
    EXPECT_FALSE(shows("Stopped Removing Duplicates"));
    EXPECT_FALSE(sheet->reviewButton()->isEnabled());
    EXPECT_EQ(rowOf(originals[2]), QModelIndex()) << "the moved copy leaves the list";
    // One group is left, and its label says so: "1 Duplicate group".
    EXPECT_TRUE(shows("Duplicate group"));
    EXPECT_FALSE(shows("Duplicate groups"));
}

TEST_F(CompareLocationsSheetTest, AStopIsShownInsteadOfTheSkipsAndAtMostFourSkipsAreListed) {
    // Six more groups whose backup copies change after the comparison.
    std::vector<std::string> changing;
    for (int index = 0; index < 6; ++index) {
        // Sizes run from 1000 to 1005 bytes, each filled with its own letter, so every pair forms
        // a group of its own.
        const std::string content(1000 + index, static_cast<char>('A' + index));
        const std::string name = "copy" + std::to_string(index) + ".txt";
        // Only the Photos copy is dated back to 1970. The backup copy keeps its current time, is
        // therefore the newer one, and gets ticked for removal.
        setModified(writeFile(photos + "/" + name, content), 1'000'000);
        changing.push_back(writeFile(backup + "/" + name, content));
    }
    add(photos);
    add(backup);
    compareAndWait();
    // Six new groups plus the fixture's beach and notes pairs make eight, each with its backup
    // copy ticked.
    ASSERT_EQ(model().result()->scan.groups.size(), 8u);
    ASSERT_EQ(model().selection().size(), 8u);
    // Seven bytes replace at least 1000, so these six no longer match what was compared. The two
    // untouched backup copies can still go.
    for (const std::string& path : changing) writeFile(path, "changed");
    trashAndWait();
    EXPECT_EQ(model().lastOutcome()->skipped.size(), 6u);
    EXPECT_FALSE(model().lastOutcome()->stoppedReason.has_value());
    EXPECT_TRUE(shows("Some Duplicates Were Skipped"));
    const QStringList lines = skippedLines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith("• ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(": Changed or missing since the duplicate scan")) << lines[0].toStdString();

    // The kept copy gone: the run stops, and only the stop is shown.
    writeFile(originals[2], std::string(30'000, 'b'));
    compareAndWait();
    ASSERT_FALSE(model().result()->scan.groups.empty());
    // Keeping Backup puts the Photos copy up for removal. Deleting Backup afterwards leaves that
    // removal without the copy it relies on.
    model().setKeepLocation(backup);
    removeTree(backup);
    trashAndWait();
    ASSERT_TRUE(model().lastOutcome()->stoppedReason.has_value());
    EXPECT_FALSE(model().lastOutcome()->skipped.empty());
    EXPECT_TRUE(shows("Stopped Removing Duplicates"));
    EXPECT_TRUE(shows(QString::fromStdString(*model().lastOutcome()->stoppedReason)));
    EXPECT_TRUE(shows("The files that weren’t removed are still where they were. Reconnect the drive and compare "
                      "again."));
    EXPECT_FALSE(shows("Some Duplicates Were Skipped"));
    EXPECT_TRUE(skippedLines().isEmpty());
    // With no kept copy to verify, the last beach picture must stay in place.
    EXPECT_TRUE(exists(originals[0]));
}

TEST_F(CompareLocationsSheetTest, AComparisonWithoutDuplicatesSaysHowManyFilesWereChecked) {
    // Without these two, Backup holds just lone.txt. It has the same 7,000 bytes in size as
    // Photos' other.txt but other content, so equal size alone must not make a group.
    removeTree(originals[2]);
    removeTree(originals[3]);
    add(photos);
    add(backup);
    compareAndWait();
    ASSERT_TRUE(model().result().has_value());
    EXPECT_TRUE(shows("No Duplicates Found"));
    // Photos' three files and Backup's one, also those of a size only one holds.
    EXPECT_TRUE(shows("Checked 4 files. No byte-identical copies were found across these locations."));
    EXPECT_TRUE(sheet->compareAgainButton()->isVisibleTo(sheet.get()));
    EXPECT_FALSE(sheet->filesList()->isVisibleTo(sheet.get()));
}

}  // namespace
}  // namespace stellwick::testing
