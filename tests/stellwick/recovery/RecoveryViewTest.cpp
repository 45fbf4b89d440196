/*
 * Checks the recovery screen from its texts up to the whole window. The first tests feed hand-made
 * items to free functions and delegates and compare sentences, badge styles, painted pixels and
 * cut names. The RecoveryViewTest cases run real file operations in a work folder, so that the
 * journal behind the app fills up, then open a RecoveryView and drive it with clicks, keys and
 * changes to the shared recovery() state. That state carries the selection, the search text, the
 * pending restore and the outcomes: the preview sheet follows the pending restore and the result
 * sheet follows the outcomes. Loads, restores and the closing of sheets finish through the event
 * loop, so those steps are waited for before they are checked.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "Stellwick/recovery/RecoveryItemModel.hpp"
#include "Stellwick/recovery/RecoveryRowDelegate.hpp"
#include "Stellwick/recovery/RecoveryView.hpp"
#include "Stellwick/recovery/RestoreSheets.hpp"
#include "Stellwick/recovery/StatusBadge.hpp"
#include "tests/stellwick/recovery/RecoveryFixture.hpp"
#include "tests/support/qt/Screenshot.hpp"

namespace stellwick::testing {
namespace {

using kestrune::FileOperationKind;
using kestrune::RecoveryStatus;
using Clock = kestrune::FileOperationRecord::Clock;
using kestrune::testing::writeFile;

// Keeps the menu's own order, so a comparison with the result checks both which actions are there
// and how they are arranged.
QStringList actionTexts(const QMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions()) texts << action->text();
    return texts;
}

// Builds an item in memory, with no file or journal entry behind it. The status is given by the
// caller instead of being worked out from the disk, so a test can ask for any case directly. The
// random id keeps items with equal paths apart, and the fields not set here, such as
// destinationInTrash, keep their defaults until the test changes them.
RecoveryItem pendingItem(FileOperationKind kind, RecoveryStatus status, std::string source,
                         std::optional<std::string> destination = std::nullopt) {
    RecoveryItem item;
    item.record.id = kestrune::Uuid::random();
    item.record.kind = kind;
    item.record.sourcePath = std::move(source);
    item.record.destinationPath = std::move(destination);
    item.status = status;
    return item;
}

// Adds two helpers to the shared fixture. The order in which a test calls them matters: a journal
// made before openScreen() is part of the first load, while one made afterwards needs another load
// before the screen can show it.
class RecoveryViewTest : public RecoveryFixture {
protected:
    // Opens the screen and waits for its first load.
    std::unique_ptr<RecoveryView> openScreen() {
        // The view is built on *app, and the caller holds it in a local variable, so it is
        // destroyed at the end of the test body, before the fixture is torn down.
        auto screen = std::make_unique<RecoveryView>(*app);
        screen->resize(1100, 720);
        screen->show();
        waitUntil([&] { return !recovery().isLoading(); });
        return screen;
    }

    // A journal with every kind of entry a user meets: a batch of three
    // items moved to the Trash (one since emptied from it), a move whose
    // original name is taken now, a copy, a rename already undone, a new
    // folder and a failed move.
    struct Journal {
        // Kept so that a test can find a row by its record's id, whatever order the screen lists
        // the entries in.
        kestrune::FileOperationRecord emptied, occupied, copied, undone, folder, failed;
    };
    // Adds up to six batches and eight entries: three trashed files in one batch, then five
    // operations that stand alone. Tests count these rows, so a new operation here changes their
    // expected numbers.
    Journal makeJournal() {
        Journal journal;
        for (const char* name : {"Holiday.mov", "Budget 2025.xlsx", "old-notes.txt"}) writeFile(at(name), name);
        // One call with three requests gives the three records a common batch; three separate
        // calls would give three batches of one.
        const auto batch = service().performBatch(
            {{kestrune::FileOperationRequest::Trash{at("Holiday.mov")}},
             {kestrune::FileOperationRequest::Trash{at("Budget 2025.xlsx")}},
             {kestrune::FileOperationRequest::Trash{at("old-notes.txt")}}},
            {});
        EXPECT_EQ(batch.succeededOutcomes().size(), 3u);
        // The last outcome's file is unlinked at the place in the Trash that its record names. The
        // record itself stays, which is what makes the entry unrecoverable while the other two of
        // the batch can still be restored.
        journal.emptied = *batch.outcomes.back().record;
        ::unlink(journal.emptied.destinationPath->c_str());

        // The order is what makes the original name taken: the first file is written and moved to
        // Archive, and then a second one is written at the path it left. Writing both before the
        // move would only overwrite the first and leave the name free afterwards.
        writeFile(at("Report.pdf"), "report");
        kestrune::testing::makeFolders(at("Archive"));
        journal.occupied = *service().move(at("Report.pdf"), at("Archive"), kestrune::CollisionPolicy::fail);
        writeFile(at("Report.pdf"), "a newer report");

        writeFile(at("photo.jpg"), "jpg");
        journal.copied = *service().copy(at("photo.jpg"), at("Archive"), kestrune::CollisionPolicy::fail);
        writeFile(at("draft.txt"), "draft");
        journal.undone = *service().rename(at("draft.txt"), "final.txt");
        // The rename is undone through the service, so its entry stays in the journal and shows as
        // already restored.
        EXPECT_TRUE(service().undo(journal.undone, false));
        journal.folder = *service().createFolder("Projects", work());

        // No locked.dat is ever created. The record is made by hand and then stored with its
        // failed status and message, because the screen reads these from the journal. The id stays
        // the same throughout, and the tests count a single entry for it.
        journal.failed = writeRecord(at("locked.dat"), at("Archive/locked.dat"), Clock::now());
        journal.failed.status = kestrune::FileOperationStatus::failed;
        journal.failed.isReversible = false;
        journal.failed.message = "“locked.dat” couldn’t be moved because you don’t have permission.";
        app->store().record(journal.failed);
        return journal;
    }
};

// --- Sentences and titles ---------------------------------------------------------------------

TEST(RestoreSheetTexts, ConsequenceSentencesFollowStatusChoiceAndKind) {
    // One row of the table: the item, the new-name choice and the sentence both should give. The
    // name goes into the failure message, since the rows share one loop.
    struct Case {
        const char* name;
        RecoveryItem item;
        bool withNewName;
        QString expected;
    };
    // itemMissing together with destinationInTrash reads as permanently deleted. The same status
    // without the flag gives the more general sentence that the item is no longer where the
    // operation left it.
    RecoveryItem emptied = pendingItem(FileOperationKind::trash, RecoveryStatus::itemMissing, "/w/a.txt",
                                       "/d/Trash/files/a.txt");
    emptied.destinationInTrash = true;
    // The first two rows differ in the new-name choice alone, which turns a skip into a restore.
    // The copy and rename rows show which path is named: undoing a copy removes the file at the
    // destination, /x/a.txt, while undoing a rename names the source, /w/a.txt, as the place the
    // file returns to.
    const Case cases[] = {
        {"occupied, new name", pendingItem(FileOperationKind::move, RecoveryStatus::originalOccupied, "/w/a.txt"), true,
         QStringLiteral("Something else is at /w/a.txt; this goes next to it under a new name.")},
        {"occupied, no new name", pendingItem(FileOperationKind::move, RecoveryStatus::originalOccupied, "/w/a.txt"),
         false, QStringLiteral("Skipped: something else is at /w/a.txt.")},
        {"new folder", pendingItem(FileOperationKind::createFolder, RecoveryStatus::available, "/w/New", "/w/New"),
         false, QStringLiteral("The new folder goes to the Trash.")},
        {"copy", pendingItem(FileOperationKind::copy, RecoveryStatus::available, "/w/a.txt", "/x/a.txt"), true,
         QStringLiteral("The copy at /x/a.txt goes to the Trash.")},
        {"rename", pendingItem(FileOperationKind::rename, RecoveryStatus::available, "/w/a.txt", "/w/b.txt"), false,
         QStringLiteral("Moves back to /w/a.txt")},
        {"emptied from the Trash", emptied, true,
         QStringLiteral("Skipped: it was permanently deleted from the Trash.")},
        {"already restored", pendingItem(FileOperationKind::move, RecoveryStatus::alreadyUndone, "/w/a.txt"), true,
         QStringLiteral("Skipped: it was not completed or has already been undone.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(consequenceSentence(c.item, c.withNewName), c.expected);
    }

    // The four values are the item, the path it went to, whether it got a new name, and an error
    // message. With the third value true the path is the folder, here /w, and otherwise it is the
    // full path of the file.
    RestoreOutcome renamed{pendingItem(FileOperationKind::move, RecoveryStatus::available, "/w/a.txt"), "/w", true, {}};
    RestoreOutcome back{pendingItem(FileOperationKind::move, RecoveryStatus::available, "/w/a.txt"), "/w/a.txt", false,
                        {}};
    // With no path and no message the item went to the Trash, which is how undoing a copy
    // succeeds. A message marks a failure and is shown as it stands.
    RestoreOutcome trashed{pendingItem(FileOperationKind::copy, RecoveryStatus::available, "/w/a.txt"), {}, false, {}};
    RestoreOutcome failed{pendingItem(FileOperationKind::move, RecoveryStatus::available, "/w/a.txt"), {}, false,
                          QStringLiteral("“a.txt” no longer exists.")};
    EXPECT_EQ(outcomeSentence(renamed), QStringLiteral("Put back in /w under a new name."));
    EXPECT_EQ(outcomeSentence(back), QStringLiteral("Put back at /w/a.txt."));
    EXPECT_EQ(outcomeSentence(trashed), QStringLiteral("Moved to the Trash."));
    EXPECT_EQ(outcomeSentence(failed), QStringLiteral("“a.txt” no longer exists."));
    // The title counts outcomes without a message. Here that is two out of three, so the total is
    // named as well; with no failure among them the shorter form is used.
    EXPECT_EQ(resultTitle({renamed, back, failed}), QStringLiteral("2 of 3 Restored"));
    EXPECT_EQ(resultTitle({renamed, back}), QStringLiteral("Restored 2 Items"));
}

// The second argument says that the operation itself failed, and it wins over the status: an
// available item passed with true reads Failed in red. Tooltips give a reason for items that can't
// be restored, so they are empty for an available item and also for an occupied one, which can
// still go back under a new name.
TEST(RecoveryBadges, TextColourAndTooltipFollowTheStatus) {
    RecoveryItem emptied = pendingItem(FileOperationKind::trash, RecoveryStatus::itemMissing, "/w/a");
    emptied.destinationInTrash = true;
    const auto available = pendingItem(FileOperationKind::move, RecoveryStatus::available, "/w/a");
    const auto occupied = pendingItem(FileOperationKind::move, RecoveryStatus::originalOccupied, "/w/a");
    const auto replaced = pendingItem(FileOperationKind::move, RecoveryStatus::itemReplaced, "/w/a");
    EXPECT_EQ(statusBadgeStyle(available, false), (StatusBadgeStyle{QStringLiteral("Available"), recoveryGreen()}));
    EXPECT_EQ(statusBadgeStyle(occupied, false),
              (StatusBadgeStyle{QStringLiteral("Original name taken"), recoveryOrange()}));
    EXPECT_EQ(statusBadgeStyle(available, true), (StatusBadgeStyle{QStringLiteral("Failed"), recoveryRed()}));
    EXPECT_EQ(statusBadgeStyle(emptied, false),
              (StatusBadgeStyle{QStringLiteral("Permanently deleted from Trash"), secondaryTextColor()}));
    EXPECT_EQ(recoveryRowToolTip(emptied), QStringLiteral("it was permanently deleted from the Trash"));
    EXPECT_EQ(recoveryRowToolTip(replaced), QStringLiteral("a different item is now where the operation left it"));
    EXPECT_TRUE(recoveryRowToolTip(available).isEmpty());
    EXPECT_TRUE(recoveryRowToolTip(occupied).isEmpty());
}

// --- Names drawn whole ------------------------------------------------------------------------

// An entry row as the list paints it, on white.
QImage paintedRow(const RecoveryItem& item, int width) {
    // The delegate reads from a model, so even a single entry has to be wrapped in a batch and put
    // into one.
    RecoveryItemModel rows;
    RecoveryBatch batch;
    batch.id = QStringLiteral("batch");
    batch.items = {item};
    rows.setBatches({batch});
    RecoveryRowDelegate delegate(rows);
    // Row 0 is the header of the batch, so its first entry is row 1.
    const QModelIndex index = rows.index(1, 0);
    QStyleOptionViewItem option;
    option.font = QApplication::font();
    option.palette = QApplication::palette();
    option.state = QStyle::State_Enabled;
    // The height of 100 is a placeholder. sizeHint() is asked with the wanted width in place, and
    // its answer then replaces the height, so the image is exactly as tall as the row and text
    // outside the row is lost, as it would be in the list.
    option.rect = QRect(0, 0, width, 100);
    option.rect.setHeight(delegate.sizeHint(option, index).height());
    QImage image(option.rect.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    delegate.paint(&painter, option, index);
    return image;
}

// The bands of rows in which two pictures differ clearly, top to bottom.
int differingBands(const QImage& one, const QImage& other) {
    // A difference in size is reported here, and the loops below stop at the smaller picture so
    // that no pixel outside either one is read.
    EXPECT_EQ(one.size(), other.size());
    int bands = 0;
    bool inBand = false;
    for (int y = 0; y < std::min(one.height(), other.height()); ++y) {
        bool differs = false;
        for (int x = 0; x < std::min(one.width(), other.width()) && !differs; ++x) {
            // Grey values run from 0 to 255. A gap of more than 64 is needed, so faint differences
            // at the edges of letters don't count.
            differs = std::abs(qGray(one.pixel(x, y)) - qGray(other.pixel(x, y))) > 64;
        }
        // A band is counted on the step from an equal row to a differing one. Rows that go equal,
        // differing, differing, equal, differing therefore make two bands, not three.
        if (differs && !inBand) ++bands;
        inBand = differs;
    }
    return bands;
}

// An underscore sits below the baseline: a line drawn in a box of its own
// height clipped it, so "libstdc++_symbols" read as "libstdc++ symbols".
// Swapping it for a space must change the row where the name is drawn.
TEST(RecoveryNames, EveryUnderscoreOfANameAndAPathIsDrawn) {
    const auto row = [](const std::string& path) {
        return paintedRow(pendingItem(FileOperationKind::trash, RecoveryStatus::available, path), 900);
    };
    // Last in the name, so that nothing after it moves: the rows differ only
    // where the underscore is drawn, at the foot of the heading and of the path.
    EXPECT_EQ(differingBands(row("/home/me/libstdc++_"), row("/home/me/libstdc++ ")), 2);
}

// The heading cuts a long name in its middle: its start and its extension stay.
TEST(RecoveryNames, ALongNameIsCutInTheMiddle) {
    // The name has 80 letters before its ending, far too wide for the 300 pixels given below, so
    // the heading has to be cut.
    const RecoveryItem item = pendingItem(FileOperationKind::trash, RecoveryStatus::available,
                                          "/w/" + std::string(80, 'x') + "_symbols.txt.amd64");
    const QFontMetrics metrics(QApplication::font());
    const QString heading = recoveryRowHeading(item, metrics, 300);
    // The limit covers the whole heading, with the words for the operation in front of the name,
    // and is measured with the same metrics that were used for the cut.
    EXPECT_LE(metrics.horizontalAdvance(heading), 300);
    EXPECT_TRUE(heading.startsWith("Move to Trash: xxx")) << heading.toStdString();
    EXPECT_TRUE(heading.endsWith("s.txt.amd64")) << heading.toStdString();
    // 0x2026 is the single ellipsis character, which marks the place of the cut; three full stops
    // would not pass.
    EXPECT_TRUE(heading.contains(QChar(0x2026)));
}

// The Restore question never splits a name across lines: the path it names
// stays on one line, cut in its middle only when wider than the line.
TEST(RecoveryNames, TheRestoreQuestionKeepsThePathOnOneLine) {
    const std::string path = "/home/me/projects/debian/libstdc++_symbols.txt.amd64";
    const RecoveryItem item = pendingItem(FileOperationKind::trash, RecoveryStatus::available, path);
    // A plain item model with the sheet's roles is enough here, because the delegate gets what it
    // lays out from the index.
    QStandardItemModel rows;
    auto* row = new QStandardItem(QStringLiteral("libstdc++_symbols.txt.amd64"));
    row->setData(consequenceSentence(item, false), SheetRowDelegate::sentenceRole);
    // The sentence may take up to two lines. The path is also given in a role of its own, so the
    // delegate knows which part of the sentence has to stay together.
    row->setData(2, SheetRowDelegate::sentenceLinesRole);
    row->setData(QString::fromStdString(path), SheetRowDelegate::sentencePathRole);
    rows.appendRow(row);
    SheetRowDelegate delegate;
    QStyleOptionViewItem option;
    option.font = QApplication::font();
    // The sheet's rows are some 500 points wide; narrower ones still keep the path whole.
    for (int width = 240; width <= 620; width += 7) {
        // Steps of 7 from 240 try 55 widths, the last being 618, so the change between one line
        // and two is met at some of them without naming the exact width, which depends on the
        // font.
        SCOPED_TRACE(width);
        option.rect = QRect(0, 0, width, 40);
        const QStringList lines = delegate.sentenceLines(option, rows.index(0, 0));
        ASSERT_FALSE(lines.isEmpty());
        ASSERT_LE(lines.size(), 2);
        const QString start = QStringLiteral("Moves back to ");
        // If there are two lines, the break must fall right before the path. The first line then
        // holds the opening words without their trailing space, which is why the expected text is
        // trimmed.
        if (lines.size() == 2) {
            EXPECT_EQ(lines.front(), start.trimmed()) << lines.join(" / ").toStdString();
        }
        // On a single line the path follows the 14 characters of the opening words, so these are
        // skipped; on two lines the second one is the path alone.
        const QString shown = lines.size() == 2 ? lines[1] : lines.front().mid(start.size());
        // A path that was cut must still begin at the root and end with its extension, so that the
        // place and the type of the file can be told.
        EXPECT_TRUE(shown == QString::fromStdString(path) ||
                    (shown.startsWith("/") && shown.contains(QChar(0x2026)) && shown.endsWith("amd64")))
            << shown.toStdString();
        const QString name = delegate.nameLine(option, rows.index(0, 0));
        EXPECT_TRUE(name == "libstdc++_symbols.txt.amd64" || (name.contains(QChar(0x2026)) && name.endsWith("amd64")))
            << name.toStdString();
    }
}

// --- The screen --------------------------------------------------------------------------------

TEST_F(RecoveryViewTest, ShowsTheJournalInBatchesWithBadgesAndWritesItsScreenshot) {
    const Journal journal = makeJournal();
    auto screen = openScreen();
    ASSERT_EQ(screen->content(), RecoveryView::Content::list);
    // This refers to the model's own batches, and the checks below compare addresses with it. They
    // hold as long as no new load replaces the batches, so the restore comes after them.
    const auto& batches = screen->itemModel()->batches();
    ASSERT_EQ(batches.size(), 6u);  // the three trashed items share one
    const auto trashBatch = std::find_if(batches.begin(), batches.end(), [](const auto& b) { return b.items.size() == 3; });
    ASSERT_NE(trashBatch, batches.end());
    EXPECT_EQ(batchCountText(*trashBatch), QStringLiteral("· 3 items"));
    // The batch can still be restored as a whole although one of its three items is gone.
    EXPECT_TRUE(offersRestoreBatch(*trashBatch));
    // The batch of three is found by address, not by value. The other batches have one entry and
    // so show no count.
    EXPECT_TRUE(std::all_of(batches.begin(), batches.end(), [&](const RecoveryBatch& b) {
        return &b == &*trashBatch || batchCountText(b).isEmpty();
    }));

    // One list: each batch's header row, not selectable, then its entries.
    QStringList badges;
    const auto* model = screen->itemModel();
    // Six headers and eight entries share one flat list of rows.
    ASSERT_EQ(model->rowCount(), 6 + 8);
    // Walks the rows in the order they should have. A batch of three at the top would take row 0
    // for its header and rows 1 to 3 for its entries, and the next header would be row 4. Each
    // lookup is tested in both directions: from a position to the batch or item, and from the
    // batch number or id back to the position.
    int row = 0;
    for (std::size_t batch = 0; batch < batches.size(); ++batch) {
        const QModelIndex header = model->index(row++, 0);
        EXPECT_EQ(model->headerIndex(batch), header);
        EXPECT_EQ(model->batchAt(header), &batches[batch]);
        EXPECT_EQ(model->batchNumberAt(header), static_cast<int>(batch));
        EXPECT_FALSE(model->flags(header) & Qt::ItemIsSelectable);
        for (const RecoveryItem& entry : batches[batch].items) {
            const QModelIndex index = model->index(row++, 0);
            const RecoveryItem* item = model->itemAt(index);
            ASSERT_EQ(item, &entry);
            EXPECT_EQ(model->indexOf(item->id()), index);
            EXPECT_TRUE(model->flags(index) & Qt::ItemIsSelectable);
            // The failed flag is not part of the recovery status, so it is taken from the record.
            badges << statusBadgeStyle(*item, item->record.status == kestrune::FileOperationStatus::failed).text;
        }
    }
    for (const char* badge : {"Failed", "Permanently deleted from Trash", "Original name taken", "Available",
                              "Already restored"}) {
        EXPECT_TRUE(badges.contains(QString::fromUtf8(badge))) << badge;
    }
    EXPECT_TRUE(screen->clearMissingButton()->isVisibleTo(screen.get()));
    // The one item counted is the file that was unlinked in the Trash. The failed move is not
    // included, though it can't be restored either.
    EXPECT_EQ(screen->clearMissingButton()->text(), QStringLiteral("Clear 1 Unrecoverable"));
    EXPECT_FALSE(screen->progressIndicator()->isVisibleTo(screen.get()));

    // The failed record's message is shown; a failed row has no destination
    // line only when both paths are equal.
    const RecoveryItem* failed = model->itemAt(model->indexOf(journal.failed.id));
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(recoveryRowMessage(*failed), QString::fromStdString(*journal.failed.message));
    const RecoveryItem* folder = model->itemAt(model->indexOf(journal.folder.id));
    ASSERT_NE(folder, nullptr);
    EXPECT_FALSE(showsDestination(*folder));

    // One of these two has its original name taken, which is what makes the new-name toggle appear
    // in the preview. The title counts both, so the new-name choice is on at this point.
    recovery().setSelection({journal.occupied.id, journal.copied.id});
    ASSERT_FALSE(saveScreenshot(*screen, QStringLiteral("recovery")).isEmpty());

    // The preview of the selection, with the new-name toggle, then the result.
    screen->restoreButton()->click();
    // The preview is there as soon as the click returns, so no wait is needed before it is used.
    RestorePreviewSheet* preview = screen->previewSheet();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->titleLabel()->text(), QStringLiteral("Restore 2 Items?"));
    EXPECT_TRUE(preview->newNameToggle()->isVisibleTo(preview));
    ASSERT_FALSE(saveScreenshot(*preview, QStringLiteral("recovery-preview")).isEmpty());
    preview->restoreButton()->click();
    // The restore ends later, and the list is loaded again after it. Waiting for both keeps the
    // load from running on into the checks that follow.
    ASSERT_TRUE(waitUntil([&] { return screen->resultSheet() != nullptr && !recovery().isLoading(); }));
    EXPECT_TRUE(waitUntil([&] { return screen->previewSheet() == nullptr; }));
    RestoreResultSheet* result = screen->resultSheet();
    EXPECT_EQ(result->titleLabel()->text(), QStringLiteral("Restored 2 Items"));
    ASSERT_FALSE(saveScreenshot(*result, QStringLiteral("recovery-result")).isEmpty());
    result->doneButton()->click();
    // Done clears the outcomes at once, while the sheet itself goes away later through the event
    // loop, hence the wait in the next check.
    EXPECT_FALSE(recovery().outcomes());
    EXPECT_TRUE(waitUntil([&] { return screen->resultSheet() == nullptr; }));
}

// Takes one screen through its contents in turn: empty, list, no results, list while loading, and
// error. Each step builds on the one before, so the order can't be changed freely.
TEST_F(RecoveryViewTest, ContentIsTheEmptyPlaceholderNoResultsOrOnlyTheErrorPlaceholder) {
    auto screen = openScreen();
    EXPECT_EQ(screen->content(), RecoveryView::Content::empty);
    EXPECT_FALSE(screen->clearMissingButton()->isVisibleTo(screen.get()));

    writeFile(at("a.txt"), "a");
    ASSERT_TRUE(service().rename(at("a.txt"), "b.txt"));
    ASSERT_TRUE(load());
    EXPECT_EQ(screen->content(), RecoveryView::Content::list);
    // Typing goes straight to the shared search text and filters what is already loaded, so the
    // result can be checked without a wait.
    screen->searchField()->setText(QStringLiteral("no such path"));
    EXPECT_EQ(recovery().searchText(), QStringLiteral("no such path"));
    EXPECT_EQ(screen->content(), RecoveryView::Content::noResults);
    recovery().reload();  // while a reload runs, the (empty) list
    EXPECT_EQ(screen->content(), RecoveryView::Content::list);
    ASSERT_TRUE(waitUntil([&] { return !recovery().isLoading(); }));

    // A second connection renames the table that the store reads, so the next load fails while the
    // file stays a valid database. The connection is closed before the load starts.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(app->databasePath().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "ALTER TABLE operations RENAME TO away", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    // True here means that the load ended, not that it succeeded. The failure shows in the
    // content, which is now the error although the search text still matches nothing.
    ASSERT_TRUE(load());
    EXPECT_EQ(screen->content(), RecoveryView::Content::error);
    EXPECT_FALSE(screen->errorDescription()->text().isEmpty());
    // The item from the last good load is kept, and items() counts it although the search text
    // hides it from the list.
    EXPECT_EQ(recovery().items().size(), 1u);  // held, but not shown
}

// A wrapped description must get the height its lines need at the width it
// was given, at every window width.
TEST_F(RecoveryViewTest, PlaceholderDescriptionsAreNotCutOff) {
    auto screen = openScreen();
    // Finds a label by its object name and compares its height with what its wrapped text needs at
    // its present width. A label that is missing or hidden gives false, so a renamed object fails
    // the test instead of passing unnoticed.
    const auto wholeText = [&](const char* name) {
        const auto* label = screen->findChild<QLabel*>(QString::fromLatin1(name));
        return label && label->isVisible() && label->height() >= label->heightForWidth(label->width());
    };
    for (int width : {700, 1100, 1600}) {
        screen->resize(width, 720);
        // The layout takes up the new size when events are processed; measured before that, the
        // labels would still have their old width.
        QApplication::processEvents();
        EXPECT_TRUE(wholeText("recovery.empty.description")) << width;
    }
    // One entry and a search text that doesn't match it bring up the other placeholder.
    writeFile(at("a.txt"), "a");
    ASSERT_TRUE(service().rename(at("a.txt"), "b.txt"));
    ASSERT_TRUE(load());
    screen->searchField()->setText(QStringLiteral("no such path"));
    for (int width : {700, 1100, 1600}) {
        screen->resize(width, 720);
        QApplication::processEvents();
        EXPECT_TRUE(wholeText("recovery.noResults.description")) << width;
    }
}

TEST_F(RecoveryViewTest, FooterCountsRestorableItemsOfTheWholeSelectionAndMenusFollowIt) {
    writeFile(at("kept.txt"), "k");
    writeFile(at("lost.txt"), "l");
    kestrune::testing::makeFolders(at("into"));
    // Both files are moved, and lost.txt is then deleted from the folder it went to. That leaves
    // one item that can be restored and one that can't, the pair that the counts and menus below
    // tell apart.
    const auto kept = service().move(at("kept.txt"), at("into"), kestrune::CollisionPolicy::fail);
    const auto lost = service().move(at("lost.txt"), at("into"), kestrune::CollisionPolicy::fail);
    ASSERT_TRUE(kept && lost);
    ::unlink(at("into/lost.txt").c_str());
    auto screen = openScreen();
    EXPECT_EQ(screen->restoreButton()->text(), QStringLiteral("Restore…"));
    EXPECT_FALSE(screen->restoreButton()->isEnabled());

    // Selecting in the list selects in the model.
    const QModelIndex keptRow = screen->itemModel()->indexOf(kept->id);
    const QModelIndex lostRow = screen->itemModel()->indexOf(lost->id);
    // Select without a clear adds to the selection, so the second call keeps the first row.
    screen->list()->selectionModel()->select(keptRow, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    screen->list()->selectionModel()->select(lostRow, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(recovery().selection(), (std::set<kestrune::Uuid>{kept->id, lost->id}));
    // Two items are selected, but the button counts the one that can be restored. Its text and its
    // enabled state follow that number, not the size of the selection.
    EXPECT_EQ(screen->restoreButton()->text(), QStringLiteral("Restore 1 Item…"));
    EXPECT_TRUE(screen->restoreButton()->isEnabled());

    // A filter that hides one keeps it counted.
    recovery().setSearchText(QStringLiteral("kept"));
    EXPECT_EQ(recovery().selection().size(), 2u);
    EXPECT_EQ(screen->restoreButton()->text(), QStringLiteral("Restore 1 Item…"));
    recovery().setSearchText(QString());

    // The caller owns the menu. The row is looked up again by id because the search text has
    // changed the rows since the earlier index was taken.
    std::unique_ptr<QMenu> both(screen->makeContextMenu(screen->itemModel()->indexOf(kept->id)));
    ASSERT_TRUE(both);
    EXPECT_EQ(actionTexts(*both), QStringList{QStringLiteral("Restore…")});  // two rows: no reveal
    // With the selection cleared, the menu is about the row it was asked for. The deleted file has
    // nothing to reveal, and its Restore action is there but disabled.
    recovery().setSelection({});
    std::unique_ptr<QMenu> gone(screen->makeContextMenu(screen->itemModel()->indexOf(lost->id)));
    EXPECT_EQ(actionTexts(*gone), QStringList{QStringLiteral("Restore…")});
    EXPECT_FALSE(gone->actions().front()->isEnabled());
    std::unique_ptr<QMenu> one(screen->makeContextMenu(screen->itemModel()->indexOf(kept->id)));
    EXPECT_EQ(actionTexts(*one), (QStringList{QStringLiteral("Restore…"), QStringLiteral("Reveal in File Manager")}));
    one->actions().at(1)->trigger();
    ASSERT_EQ(fixture.revealed.size(), 1u);
    // Reveal points to where the file is now, the destination of the move, and not to its original
    // path. The fixture notes the paths instead of opening a file manager.
    EXPECT_EQ(fixture.revealed.front(), std::vector<std::string>{at("into/kept.txt")});
    EXPECT_EQ(screen->makeContextMenu(screen->itemModel()->index(0, 0)), nullptr);  // a batch header

    recovery().setSelection({kept->id, lost->id});
    screen->restoreButton()->click();
    ASSERT_TRUE(recovery().pendingRestore());
    EXPECT_EQ(recovery().pendingRestore()->size(), 2u);  // the unrestorable one is shown as skipped
    RestorePreviewSheet* preview = screen->previewSheet();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->list()->model()->rowCount(), 2);
    // Neither item has its original name taken, so there is no choice to offer and the toggle
    // stays hidden.
    EXPECT_FALSE(preview->newNameToggle()->isVisibleTo(preview));
    preview->cancelButton()->click();
    EXPECT_FALSE(recovery().pendingRestore());
    EXPECT_TRUE(waitUntil([&] { return screen->previewSheet() == nullptr; }));
}

// The outcomes are set before a screen exists, so the screen can't learn of them from a change
// while it is open and has to look for them when it is shown.
TEST_F(RecoveryViewTest, OutcomesOfARestoreThatEndedElsewhereOpenTheResultWhenTheScreenIsShown) {
    recovery().setOutcomes(std::vector<RestoreOutcome>{
        {pendingItem(FileOperationKind::copy, RecoveryStatus::available, at("a.txt")), {}, false, {}}});
    auto screen = openScreen();
    ASSERT_TRUE(waitUntil([&] { return screen->resultSheet() != nullptr; }));
    EXPECT_EQ(screen->resultSheet()->titleLabel()->text(), QStringLiteral("Restored 1 Item"));
    // Closing the sheet this way must clear the outcomes just as Done does; otherwise the next
    // screen would show the same result again.
    screen->resultSheet()->reject();
    EXPECT_FALSE(recovery().outcomes());
}

// A click as the list's viewport receives it.
void clickAt(QWidget* viewport, const QPoint& point) {
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, point, viewport->mapToGlobal(point), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }
}

TEST_F(RecoveryViewTest, OperationsElsewhereAppearAndTheRowButtonsAnswerClicks) {
    auto screen = openScreen();
    ASSERT_EQ(screen->content(), RecoveryView::Content::empty);
    for (const char* name : {"one.txt", "two.txt"}) writeFile(at(name), name);
    // The callback writes to this variable by reference, so the test has to stay here until it has
    // run; the wait below sees to that.
    bool done = false;
    app->performBatch({{kestrune::FileOperationRequest::Trash{at("one.txt")}},
                       {kestrune::FileOperationRequest::Trash{at("two.txt")}}},
                      {}, false, [&](const kestrune::BatchOperationResult&) { done = true; });
    // The application's recent operations change, and the screen loads again.
    ASSERT_TRUE(waitUntil([&] { return done && recovery().items().size() == 2 && !recovery().isLoading(); }));
    ASSERT_EQ(screen->itemModel()->batches().size(), 1u);
    // Lets the list lay out its new rows, since the rectangles taken from it next are used as
    // click positions.
    QApplication::processEvents();

    QListView* list = screen->list();
    // The link and the button are painted by the delegate and are not widgets. The option is
    // filled with the list's font and the rectangle of the row, so the delegate works out the
    // places where they are drawn in this list.
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.font = list->font();
    const QModelIndex header = screen->itemModel()->index(0, 0);
    option.rect = list->visualRect(header);
    const QRect link = screen->delegate()->restoreBatchRect(option, screen->itemModel()->batches().front());
    ASSERT_FALSE(link.isEmpty());
    clickAt(list->viewport(), link.center());
    ASSERT_TRUE(recovery().pendingRestore());
    EXPECT_EQ(recovery().pendingRestore()->size(), 2u);
    // Ends the pending restore before the click on the next row, so that the second half of the
    // test starts without an open question.
    recovery().setPendingRestore(std::nullopt);

    const QModelIndex row = screen->itemModel()->index(1, 0);  // the batch's first entry
    const RecoveryItem* item = screen->itemModel()->itemAt(row);
    option.rect = list->visualRect(row);
    const QRect reveal = screen->delegate()->revealButtonRect(option, *item);
    ASSERT_FALSE(reveal.isEmpty());
    clickAt(list->viewport(), reveal.center());
    ASSERT_EQ(fixture.revealed.size(), 1u);
    // For a trashed file the destination is its place in the Trash, so that is what gets revealed.
    EXPECT_EQ(fixture.revealed.front(), std::vector<std::string>{*item->record.destinationPath});
    EXPECT_TRUE(recovery().selection().empty());  // the button selects nothing
}

// Keys go to the list itself, unlike clicks, which go to its viewport. A press without a release
// is enough to move the selection.
void pressKey(QWidget* list, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(list, &event);
}

// Rows lie end to end across the list at the height their lines need, at
// every width: a header, an entry, one with a destination line, one whose
// message wraps only when the list is narrow. Clicks and arrow keys select
// entries, never a header, and an entry out of sight can be scrolled to.
TEST_F(RecoveryViewTest, RowsLieEndToEndAtTheHeightTheirLinesNeedAtEveryWidth) {
    const Journal journal = makeJournal();
    // A second failed record, alike but for a message too long for the narrow list. Comparing it
    // with the short message of the journal's failed entry shows that the extra height comes from
    // wrapping.
    auto wrapped = writeRecord(at("stuck.dat"), at("Archive/stuck.dat"), Clock::now());
    wrapped.status = kestrune::FileOperationStatus::failed;
    wrapped.isReversible = false;
    wrapped.message = "“stuck.dat” couldn’t be moved because the folder it was going to was taken away by another "
                      "application while the move ran, and nothing was changed.";
    app->store().record(wrapped);
    auto screen = openScreen();
    QListView* list = screen->list();
    const RecoveryItemModel* model = screen->itemModel();
    ASSERT_NE(model->indexOf(wrapped.id), QModelIndex());

    // Heights by list width, kept beyond the loop because the last comparison is between the two
    // widths.
    std::map<int, int> wrappedHeights, shortHeights;
    for (int width : {1600, 800}) {
        SCOPED_TRACE(width);
        screen->resize(width, 720);
        QApplication::processEvents();
        // Starts at the place of the first row, and each row's end then gives the next row's
        // expected top. QRect::bottom() is the last row of pixels inside, so one is added: a row
        // from 0 with height 30 has its bottom at 29, and the next starts at 30.
        int top = list->visualRect(model->index(0, 0)).top();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QRect rect = list->visualRect(model->index(row, 0));
            EXPECT_EQ(rect.top(), top) << row;
            EXPECT_EQ(rect.left(), 0) << row;
            EXPECT_EQ(rect.width(), list->viewport()->width()) << row;
            top = rect.bottom() + 1;
        }
        const auto height = [&](const kestrune::Uuid& id) { return list->visualRect(model->indexOf(id)).height(); };
        const int header = list->visualRect(model->index(0, 0)).height();
        // The lines add up: a header is lower than an entry, the new folder has no destination
        // line, the move has one, and the failed move has a message line as well.
        EXPECT_LT(header, height(journal.folder.id));
        EXPECT_LT(height(journal.folder.id), height(journal.occupied.id));  // the destination line
        EXPECT_LT(height(journal.occupied.id), height(journal.failed.id));  // the message line
        wrappedHeights[width] = height(wrapped.id);
        shortHeights[width] = height(journal.failed.id);
    }
    // The long message takes a second line at the narrow width; a short one never does.
    EXPECT_GT(wrappedHeights[800], wrappedHeights[1600]);
    EXPECT_EQ(shortHeights[800], shortHeights[1600]);

    // A click on a header selects nothing; arrow keys move from entry to entry.
    const auto trashBatch = std::find_if(model->batches().begin(), model->batches().end(),
                                         [](const RecoveryBatch& b) { return b.items.size() == 3; });
    ASSERT_NE(trashBatch, model->batches().end());
    const QModelIndex header = model->headerIndex(static_cast<std::size_t>(trashBatch - model->batches().begin()));
    const std::vector<RecoveryItem>& trashed = trashBatch->items;
    clickAt(list->viewport(), list->visualRect(header).center());
    EXPECT_TRUE(recovery().selection().empty());
    // The entry right below the header is the batch's first, so the selection can be compared with
    // trashed[0].
    clickAt(list->viewport(), list->visualRect(model->index(header.row() + 1, 0)).center());
    EXPECT_EQ(recovery().selection(), std::set<kestrune::Uuid>{trashed[0].id()});
    pressKey(list, Qt::Key_Down);
    EXPECT_EQ(recovery().selection(), std::set<kestrune::Uuid>{trashed[1].id()});
    // Shift extends from the entry selected before, so the second and third are selected together.
    // The plain Up after it starts from the third and leaves the second alone.
    pressKey(list, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(recovery().selection(), (std::set<kestrune::Uuid>{trashed[1].id(), trashed[2].id()}));
    pressKey(list, Qt::Key_Up);
    EXPECT_EQ(recovery().selection(), std::set<kestrune::Uuid>{trashed[1].id()});

    const QModelIndex last = model->index(model->rowCount() - 1, 0);
    // Scrolls to the top first, because the clicks and keys above may have moved the list. The
    // check that follows makes sure the last row really is out of sight, or the final one would
    // prove nothing.
    list->scrollTo(model->index(0, 0));
    ASSERT_FALSE(list->viewport()->rect().contains(list->visualRect(last)));  // the list is longer than its view
    list->scrollTo(last);
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualRect(last)));
}

// The items are made up and are not in the journal: the preview shows what the pending restore
// holds. Two have their original name taken and one is missing, so the count can be 0 or 2 of the
// three, depending on the choice.
TEST_F(RecoveryViewTest, PreviewCountsWhatWillBeRestoredAsTheNewNameChoiceChanges) {
    auto screen = openScreen();
    const std::vector<RecoveryItem> occupiedOnly = {
        pendingItem(FileOperationKind::move, RecoveryStatus::originalOccupied, "/w/a.txt"),
        pendingItem(FileOperationKind::move, RecoveryStatus::originalOccupied, "/w/b.txt"),
        pendingItem(FileOperationKind::move, RecoveryStatus::itemMissing, "/w/c.txt"),
    };
    // The choice is set before the restore is pending, so the preview opens with it already off.
    recovery().setRestoreWithNewName(false);
    recovery().setPendingRestore(occupiedOnly);
    RestorePreviewSheet* preview = screen->previewSheet();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->titleLabel()->text(), QStringLiteral("Restore 0 Items?"));
    EXPECT_FALSE(preview->restoreButton()->isEnabled());
    // Names the two items the choice affects; the missing one is left out, as a new name wouldn't
    // bring it back.
    EXPECT_EQ(preview->newNameToggle()->text(),
              QStringLiteral("Put back 2 items under a new name where the original name is taken"));
    // Reads the row afresh at each call, so the same helper gives the sentences before and after
    // the toggle is clicked.
    const auto sentence = [&](int row) {
        return preview->list()->model()->index(row, 0).data(SheetRowDelegate::sentenceRole).toString();
    };
    EXPECT_EQ(sentence(0), QStringLiteral("Skipped: something else is at /w/a.txt."));

    // The click changes the shared choice, and the open sheet follows at once: the title goes from
    // 0 to 2, the button is enabled and the sentences are replaced. The missing item stays
    // skipped.
    preview->newNameToggle()->click();
    EXPECT_TRUE(recovery().restoreWithNewName());
    EXPECT_EQ(preview->titleLabel()->text(), QStringLiteral("Restore 2 Items?"));
    EXPECT_TRUE(preview->restoreButton()->isEnabled());
    EXPECT_EQ(sentence(1), QStringLiteral("Something else is at /w/b.txt; this goes next to it under a new name."));
    EXPECT_EQ(sentence(2), QStringLiteral("Skipped: the item is no longer where the operation left it."));
    preview->reject();  // Escape or closing the sheet
    EXPECT_FALSE(recovery().pendingRestore());
}

}  // namespace
}  // namespace stellwick::testing
