/*
 * Checks the duplicate finder from its pure rules up to clicks in a real window. The first tests
 * feed tables of facts to static functions; the later ones write small files into a temporary
 * documents folder, scan and search them, and then read the widgets and the model side by side. A
 * search fills the result, the result fills the group list, the chosen group fills the detail
 * pane, and the ticked copies decide what the review sheet moves to the Trash. Much of this
 * finishes in the event loop, so the tests wait for a condition or process events before they
 * look. An ASSERT guards what later lines dereference or index.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

#include "Kestrune/foundation/ByteFormat.hpp"

#include "Stellwick/app/AppLook.hpp"

#include "Stellwick/duplicates/CompareLocationsSheet.hpp"
#include "Stellwick/duplicates/CrossLocationModel.hpp"
#include "Stellwick/duplicates/DuplicateFinderView.hpp"
#include "Stellwick/duplicates/DuplicateGroupViews.hpp"
#include "Stellwick/duplicates/DuplicateOptionsControls.hpp"
#include "Stellwick/duplicates/DuplicateReviewSheet.hpp"
#include "Stellwick/duplicates/SimilarPhotosModel.hpp"
#include "Stellwick/duplicates/SimilarPhotosSheet.hpp"
#include "Stellwick/shell/MainWindow.hpp"
#include "Stellwick/views/ElidedLabel.hpp"
#include "Stellwick/views/SharedViews.hpp"
#include "tests/stellwick/duplicates/DuplicatesFixture.hpp"
#include "tests/support/qt/Screenshot.hpp"

namespace stellwick::testing {
namespace {

using Content = DuplicateFinderView::Content;
using kestrune::FileCategory;
using kestrune::testing::exists;
using kestrune::testing::readFile;

// Rows set facts of later rules as well, so they prove precedence and not just the single rule.
// With every fact true the pending scan wins; with no tree, a running search, a result and groups
// still give chooseFolder. Restoring matters only without a tree: the row with both a tree and
// restoring gives start.
TEST(DuplicateFinderRules, TheFirstContentThatHoldsIsShown) {
    using Facts = DuplicateFinderView::ContentFacts;
    struct Case {
        const char* name;
        Facts facts;
        Content content;
    };
    // pendingScope, scanning, hasTree, restoring, running, hasResult, hasGroups
    const Case cases[] = {
        {"a pending folder being scanned", {true, true, true, true, true, true, true}, Content::pendingScan},
        {"a pending folder without a scan falls through", {true, false, false, false, false, false, false},
         Content::chooseFolder},
        {"restoring without a tree", {false, true, false, true, false, false, false}, Content::loadingScan},
        {"no tree", {false, false, false, false, true, true, true}, Content::chooseFolder},
        {"a search over an old result", {false, false, true, false, true, true, true}, Content::progress},
        {"no result yet", {false, false, true, true, false, false, false}, Content::start},
        {"a result without groups", {false, false, true, false, false, true, false}, Content::noGroups},
        {"groups", {false, true, true, false, false, true, true}, Content::results},
    };
    for (const Case& c : cases) {
        // Puts the row's name into a failure message, since every row fails on the same line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DuplicateFinderView::contentFor(c.facts), c.content);
    }
}

// Each output depends on its own inputs in these rows: saving follows differ, the title follows
// hasResult, and finding needs changed without running. The row where only the types changed has
// differ false and changed true, so it can search again but has nothing to save.
TEST(DuplicateFinderRules, TheOptionButtonsFollowTheirRules) {
    struct Case {
        const char* name;
        bool differ, hasResult, running, changed;
        bool saveEnabled;
        const char* title;
        bool findEnabled;
    };
    const Case cases[] = {
        {"first search", false, false, false, true, false, "Find Duplicates", true},
        {"first search while one runs", true, false, true, true, true, "Find Duplicates", false},
        {"after a search, nothing changed", false, true, false, false, false, "Apply and Find Again", false},
        {"after a search, only the types changed", false, true, false, true, false, "Apply and Find Again", true},
        {"a saved option changed", true, true, false, true, true, "Apply and Find Again", true},
        {"changed while searching", true, true, true, true, true, "Apply and Find Again", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto buttons = DuplicateFinderView::optionButtons(c.differ, c.hasResult, c.running, c.changed);
        EXPECT_EQ(buttons.saveEnabled, c.saveEnabled);
        EXPECT_EQ(buttons.findTitle, c.title);
        EXPECT_EQ(buttons.findEnabled, c.findEnabled);
    }
    // No folder gives a general word, the root keeps its slash because it has no last component,
    // and any other path gives its last component untouched, with ampersand, tags and percent
    // marks left as they are.
    EXPECT_EQ(DuplicateFinderView::displayName(std::nullopt), "Folder");
    EXPECT_EQ(DuplicateFinderView::displayName("/"), "/");
    EXPECT_EQ(DuplicateFinderView::displayName("/home/me/Photos & <b>%1 %2"), "Photos & <b>%1 %2");
}

TEST(DuplicateOptions, FileTypesSummaryAndToggles) {
    using Set = std::set<FileCategory>;
    // No filter at all stands for every type. One type is named, while two or more are counted, so
    // the text stays short on the button.
    EXPECT_EQ(DuplicateOptionsControls::categoriesSummary(std::nullopt), "All types");
    EXPECT_EQ(DuplicateOptionsControls::categoriesSummary(Set{FileCategory::image}), "Images");
    EXPECT_EQ(DuplicateOptionsControls::categoriesSummary(Set{FileCategory::image, FileCategory::video}), "2 types");
    // Ticking a type while there is no filter starts a set with that type alone; it does not mean
    // all types plus one.
    auto filter = DuplicateOptionsControls::toggledCategory(std::nullopt, FileCategory::image, true);
    EXPECT_EQ(filter, Set{FileCategory::image});
    // The filter goes from image to image and video, then to video, then to nothing. Taking out
    // the last type must give no filter again, because an empty set would be a different value
    // from the "all types" one.
    filter = DuplicateOptionsControls::toggledCategory(filter, FileCategory::video, true);
    filter = DuplicateOptionsControls::toggledCategory(filter, FileCategory::image, false);
    filter = DuplicateOptionsControls::toggledCategory(filter, FileCategory::video, false);
    EXPECT_EQ(filter, std::nullopt);
}

using DuplicateFinderViewTest = DuplicatesFixture;

// The share of a picture's pixels in the accent's hue, saturated as the accent.
double accentShare(const QImage& image) {
    const QColor accent = accentColor();
    qsizetype matching = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Grey pixels have no saturation and a hue of -1 in Qt, so the saturation test drops
            // them before the hue counts. The hue may differ by less than 15 degrees, which keeps
            // shades of the fill and leaves out other colours.
            if (pixel.hsvSaturation() > 128 && std::abs(pixel.hsvHue() - accent.hsvHue()) < 15) ++matching;
        }
    }
    // An empty image has no pixels; the divisor of at least 1 turns that into a share of 0 instead
    // of a division by zero.
    return static_cast<double>(matching) / static_cast<double>(std::max<qsizetype>(1, image.width() * image.height()));
}

TEST_F(DuplicateFinderViewTest, OptionsControlsEditTheWorkingOptionsOrTheSavedDefaults) {
    auto& duplicates = finder();
    // The first flag brings in the file types button, the second makes changes go to the saved
    // defaults. This instance edits only the options of the current search.
    DuplicateOptionsControls working(duplicates, true, false);
    auto* types = working.findChild<QToolButton*>("duplicateFileTypes");
    ASSERT_NE(types, nullptr);
    QAction* all = types->menu()->findChild<QAction*>("fileType.all");
    QAction* images = types->menu()->findChild<QAction*>("fileType.image");
    // The menu offers no entry for applications, though the category exists.
    EXPECT_EQ(types->menu()->findChild<QAction*>("fileType.application"), nullptr);
    EXPECT_TRUE(all->isChecked());
    all->trigger();  // switching it off changes nothing
    EXPECT_TRUE(all->isChecked());
    EXPECT_FALSE(duplicates.options().categories.has_value());
    images->trigger();
    // The tick in the menu, the option in the model and the text on the button are three separate
    // states, and one trigger has to move them together.
    EXPECT_EQ(duplicates.options().categories, std::set<FileCategory>{FileCategory::image});
    EXPECT_EQ(types->text(), "Images");
    EXPECT_FALSE(all->isChecked());
    EXPECT_FALSE(duplicates.optionsDifferFromDefaults()) << "file types are never saved as defaults";

    // The settings form: no file types, and a change is saved at once.
    DuplicateOptionsControls global(duplicates, false, true);
    EXPECT_EQ(global.findChild<QToolButton*>("duplicateFileTypes"), nullptr);
    auto* minimum = global.findChild<QComboBox*>("duplicateMinimumSize");
    // Setting the index from code does not emit activated, which Qt keeps for a choice made by the
    // user. The test therefore emits it by hand, with the same index.
    minimum->setCurrentIndex(2);
    emit minimum->activated(2);
    EXPECT_EQ(model->preferences().integerValue("duplicates.minimumSize"), 1'000'000);
    EXPECT_EQ(duplicates.options().minimumSize, 1'000'000);
    // The new default size also reaches the current options, but it must not wipe the image filter
    // chosen through the other instance.
    EXPECT_EQ(duplicates.options().categories, std::set<FileCategory>{FileCategory::image});
}

// Both comparison sheets open from the toolbar, over the application's own models.
// Counted texts take their singular: "1 additional hard link shares…".
TEST_F(DuplicateFinderViewTest, CountedTextsTakeTheirSingular) {
    // The two files exist on disk, but the group is put together by hand with a made-up hash, so
    // no scan or search is needed to fill the detail pane.
    const std::string a = write("a/report.pdf", "report");
    const std::string b = write("b/report.pdf", "report");
    kestrune::DuplicateGroup group;
    group.hash = std::string(64, 'a');
    group.size = 6;
    group.files = {kestrune::DuplicateCandidate{a, 6}, kestrune::DuplicateCandidate{b, 6}};
    DuplicateGroupDetail detail(*model, finder());
    struct Case {
        std::vector<std::string> links;
        const char* text;
    };
    // The number changes the noun and both verbs: "link shares … was" for one path, "links share …
    // were" for two. The link paths are never written to disk, so the sentence has to come from
    // the group's list.
    const Case cases[] = {
        {{documents + "/c/link.pdf"}, "1 additional hard link shares storage with these files and was not counted."},
        {{documents + "/c/link.pdf", documents + "/d/link.pdf"},
         "2 additional hard links share storage with these files and were not counted."},
    };
    for (const Case& c : cases) {
        group.hardLinkedPaths = c.links;
        // The same detail pane takes both groups in turn, so the second text also shows that a new
        // group with the same hash replaces the old sentence.
        detail.setGroup(group);
        EXPECT_EQ(detail.findChild<QLabel*>("duplicateHardLinks")->text(), c.text);
    }
}

// The summary's labels name their figures: "1 Duplicate group", "1 Extra copy".
TEST_F(DuplicateFinderViewTest, TheSummaryLabelsTakeTheNumberOfTheirFigures) {
    struct Case {
        const char* folder;
        std::vector<int> copies;  // copies of each group
        QStringList labels;
    };
    // Extra copies are those beyond the first of each group. One group of 3 gives 3 - 1 = 2, so
    // the group label is singular and the copies label plural; two groups of 2 give 1 + 1 = 2, so
    // both are plural.
    const Case cases[] = {
        {"one", {2}, {"Duplicate group", "Extra copy"}},
        {"three", {3}, {"Duplicate group", "Extra copies"}},
        {"two", {2, 2}, {"Duplicate groups", "Extra copies"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        for (std::size_t g = 0; g < c.copies.size(); ++g) {
            for (int copy = 0; copy < c.copies[g]; ++copy) {
                // Each copy gets its own numbered folder, as in two/0/1.bin and two/1/1.bin. Size
                // and letter depend on the group, so group 0 is 5,000 times "a" and group 1 is
                // 6,000 times "b", and the groups can't run into each other.
                write(std::string(c.folder) + "/" + std::to_string(copy) + "/" + std::to_string(g) + ".bin",
                      std::string(5'000 + 1'000 * g, static_cast<char>('a' + g)));
            }
        }
        // Only the folder of this row is scanned. Files of earlier rows are still on disk and
        // would otherwise add to the counts.
        ASSERT_TRUE(scanAndSearch(documents + "/" + c.folder));
        DuplicateFinderView screen(*model);
        screen.resize(1100, 700);
        screen.show();
        ASSERT_EQ(screen.content(), Content::results);
        QStringList labels;
        for (const Metric* metric : screen.findChildren<Metric*>()) labels << metric->label();
        // The labels are looked up by content and not by position, so other figures in the summary
        // don't disturb the test.
        for (const QString& label : c.labels) EXPECT_TRUE(labels.contains(label)) << labels.join(", ").toStdString();
    }
}

// A name holding a line break stands on one line, the break marked, as in
// every other list of names.
TEST_F(DuplicateFinderViewTest, ALineBreakInAGroupsNameIsMarked) {
    // The last argument orders the copies by age: the higher number is the newer file.
    write("a/two\nlines.txt", std::string(5'000, 'l'), 0);
    write("b/two\nlines.txt", std::string(5'000, 'l'), 10);
    ASSERT_TRUE(scanAndSearch());
    DuplicateFinderView screen(*model);
    screen.resize(1100, 700);
    screen.show();
    ASSERT_EQ(screen.content(), Content::results);
    // The return sign U+23CE takes the place of the line break, without spaces around it.
    const QString shown = QStringLiteral("two\u23CElines.txt");
    // The name reaches the screen by three ways, the group list, the heading of the detail and the
    // table of copies, and each has to mark the break.
    EXPECT_EQ(screen.groupList()->model()->index(0, 0).data().toString(), shown);
    EXPECT_EQ(screen.groupDetail()->findChild<QLabel*>("duplicateGroupName")->text(), shown);
    const QAbstractItemModel* copies = screen.groupDetail()->copiesTable()->model();
    EXPECT_EQ(copies->index(0, DuplicateCopiesModel::nameColumn).data().toString(), shown);
}

TEST_F(DuplicateFinderViewTest, TheToolbarOpensCompareLocationsAndSimilarPhotos) {
    write("Photos/a.jpg", std::string(5'000, 'a'));
    const std::string photos = documents + "/Photos";
    ASSERT_TRUE(scanAndSearch());
    MainWindow window(*model);
    window.resize(1280, 800);
    window.show();
    model->setSelection(SidebarSection::duplicates);
    // The screen is found through the window, which built it; the sheets further down are looked
    // up as children of the screen.
    auto* screen = window.findChild<DuplicateFinderView*>("duplicates");
    ASSERT_NE(screen, nullptr);

    auto* compare = window.findChild<QToolButton*>("compareLocationsButton");
    ASSERT_NE(compare, nullptr);
    QTest::mouseClick(compare, Qt::LeftButton);
    auto* locations = screen->findChild<CompareLocationsSheet*>("compareLocations");
    ASSERT_NE(locations, nullptr);
    EXPECT_TRUE(locations->isVisible());
    EXPECT_TRUE(locations->isModal());
    // The cast to a reference throws if the section holds another kind of model, so a wrong
    // pairing fails here and not later.
    auto& cross = dynamic_cast<CrossLocationModel&>(model->sectionModel(SectionModelKind::crossLocation));
    // The folder is queued before add() asks for one; the fixture answers the folder panel from
    // this queue.
    fixture.chosenFolders.push_back(photos);
    cross.add();
    ASSERT_TRUE(waitUntil([&] { return locations->locationList()->count() == 1; }));
    EXPECT_EQ(cross.locations().front().path, photos);
    locations->close();
    // Closing has to remove the sheet from the screen's children, not just hide it. The wait lets
    // the event loop get that far before the next sheet opens.
    ASSERT_TRUE(waitUntil([&] { return screen->findChild<CompareLocationsSheet*>() == nullptr; }));

    auto* similar = window.findChild<QToolButton*>("similarPhotosButton");
    ASSERT_NE(similar, nullptr);
    QTest::mouseClick(similar, Qt::LeftButton);
    auto* photosSheet = screen->findChild<SimilarPhotosSheet*>("similarPhotos");
    ASSERT_NE(photosSheet, nullptr);
    EXPECT_TRUE(photosSheet->isVisible());
    auto& alike = dynamic_cast<SimilarPhotosModel&>(model->sectionModel(SectionModelKind::similarPhotos));
    // Only the presence of an answer is checked. The file is 5,000 letters and no real picture, so
    // a finished search without groups is enough.
    EXPECT_TRUE(waitUntil([&] { return alike.groups().has_value(); })) << "opening the sheet searches the scan";
    photosSheet->close();
}

// The whole road through the real widgets: search, pick a group, tick a
// copy, review, move to the Trash, undo from the bar.
TEST_F(DuplicateFinderViewTest, ReviewAndMoveToTrashThenUndoFromTheBar) {
    const std::string photo(30'000, 'p');
    const std::string a = write("Trips/beach.jpg", photo, 0);
    const std::string b = write("Backup/beach.jpg", photo, 10);
    // The ampersand would become a shortcut mark, the tag would be read as rich text and the
    // percent marks would be filled in by QString::arg, if the name went through any of them
    // unprotected.
    const std::string odd = "R&D <b>%1 %2.txt";
    const std::string notes(8'000, 'n');
    const std::string c = write("Trips/" + odd, notes, 0);
    const std::string d = write("Backup/" + odd, notes, 10);
    const std::string e = write("Old/" + odd, notes, 20);

    MainWindow window(*model);
    window.resize(1280, 800);
    window.show();
    model->setSelection(SidebarSection::duplicates);
    auto* screen = window.findChild<DuplicateFinderView*>("duplicates");
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->content(), Content::chooseFolder);

    // Queued before the click, because the button asks for the folder at once. The one wait below
    // covers both the scan and the search that follows it.
    fixture.chosenFolders.push_back(documents);
    auto* choose = screen->findChild<QWidget*>("duplicates.chooseFolder")->findChild<QPushButton*>("chooseDuplicateFolder");
    ASSERT_NE(choose, nullptr);
    QTest::mouseClick(choose, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen->content() == Content::results; }));
    EXPECT_EQ(fixture.panelRequests.back().prompt, "Find Duplicates");
    EXPECT_NE(window.findChild<QWidget*>("duplicateOptionsButton"), nullptr);

    // Two groups, the larger first and chosen; the odd name shows as written.
    QListView* list = screen->groupList();
    ASSERT_EQ(list->model()->rowCount(), 2);
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), "beach.jpg");
    EXPECT_EQ(list->model()->index(1, 0).data().toString(), QString::fromStdString(odd));
    // The search selects the extra copies by itself and keeps the oldest of each group: a and c
    // carry age 0 and stay out of the set.
    EXPECT_EQ(finder().selection(), (std::set<std::string>{b, d, e}));

    // An item view takes the mouse on its viewport, and visualRect is given in the viewport's
    // coordinates, so the click has to go there and not to the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
    // The row in the list and the index in the result name the same group, so row 1 must select
    // groups[1].
    ASSERT_EQ(finder().selectedGroupID(), finder().result()->groups[1].hash);
    DuplicateGroupDetail* detail = screen->groupDetail();
    ASSERT_NE(detail->findChild<QLabel*>("duplicateGroupName"), nullptr);
    EXPECT_EQ(detail->findChild<QLabel*>("duplicateGroupName")->text(), QString::fromStdString(odd));
    QTableView* copies = detail->copiesTable();
    ASSERT_EQ(copies->model()->rowCount(), 3);
    // The digest is too long for the pane and is cut, with an ellipsis to show it.
    EXPECT_TRUE(detail->findChild<QLabel*>("duplicateDigest")->text().endsWith("…"));

    // Untick the newest copy in the table: only one of the notes goes.
    const QModelIndex oldCheck = copies->model()->index(1, DuplicateCopiesModel::removeColumn);  // Old/
    // All three copies share this name, so it can't tell which one the row holds. The selection
    // after unticking does: e has gone from it, and c was never in it.
    ASSERT_EQ(copies->model()->index(1, DuplicateCopiesModel::nameColumn).data().toString(), QString::fromStdString(odd));
    ASSERT_EQ(oldCheck.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(oldCheck.data(Qt::AccessibleTextRole).toString(), QString::fromStdString("Remove " + odd));
    // Goes through the model as a click on the check box would, so the change has to travel from
    // the table to the finder's selection.
    copies->model()->setData(oldCheck, Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(finder().selection(), (std::set<std::string>{b, d}));
    ASSERT_NE(window.findChild<QLabel*>("duplicateSelectionText"), nullptr);
    // The photo with 30,000 bytes and one copy of the notes with 8,000 make 38,000. The review
    // sheet must show the same total.
    EXPECT_EQ(window.findChild<QLabel*>("duplicateSelectionText")->text(),
              "2 selected · " + QString::fromStdString(kestrune::ByteFormat::string(38'000)));

    auto* review = screen->findChild<QPushButton*>("reviewDuplicates");
    ASSERT_NE(review, nullptr);
    ASSERT_TRUE(review->isEnabled());
    {
        // With nothing selected the button can't be clicked and looks it: the
        // accent that fills it while enabled is gone, as on any disabled button.
        const QImage enabled = review->grab().toImage();
        // Kept so that it can be put back below: the review further down relies on exactly these
        // two copies.
        const std::set<std::string> chosen = finder().selection();
        finder().setSelection({});
        // Lets the button take its new state before it is read and painted into an image.
        QCoreApplication::processEvents();
        ASSERT_FALSE(review->isEnabled());
        const QImage disabled = review->grab().toImage();
        // The limits lie far apart, over a quarter of the pixels against under a fiftieth, so
        // text, rounded corners and smoothing at the edges don't decide the result.
        EXPECT_GT(accentShare(enabled), 0.25);
        EXPECT_LT(accentShare(disabled), 0.02);
        finder().setSelection(chosen);
        QCoreApplication::processEvents();
        ASSERT_TRUE(review->isEnabled());
    }
    ASSERT_TRUE(saveScreenshot(window, QStringLiteral("duplicates")).size() > 0);
    {
        // What the picture shows: the list and the detail side by side,
        // with the table's rows painted.
        const QImage shot = window.grab().toImage();
        EXPECT_FALSE(shot.isNull());
        // Both rectangles are moved into the window's coordinates; the widgets have different
        // parents, and their own positions could not be compared.
        const QRect listRect(list->mapTo(&window, QPoint(0, 0)), list->size());
        const QRect tableRect(copies->mapTo(&window, QPoint(0, 0)), copies->size());
        EXPECT_GT(listRect.width(), 250);
        EXPECT_GT(tableRect.width(), 400);
        EXPECT_LE(listRect.right(), tableRect.left());
        EXPECT_TRUE(window.rect().contains(review->mapTo(&window, review->rect().bottomRight())));
    }

    QTest::mouseClick(review, Qt::LeftButton);
    DuplicateReviewSheet* sheet = screen->reviewSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([&] { return sheet->isVisible(); }));
    EXPECT_EQ(sheet->findChild<QLabel*>("reviewTitle")->text(), "Move 2 Duplicates to the Trash?");
    EXPECT_EQ(sheet->findChild<QLabel*>("reviewTotal")->text(),
              QString::fromStdString(kestrune::ByteFormat::string(38'000)));
    // isVisibleTo asks whether the label would show along with the sheet, so it tells a label
    // hidden on purpose from one whose window is not on screen.
    EXPECT_FALSE(sheet->findChild<QLabel*>("reviewOutsideWarning")->isVisibleTo(sheet));
    ASSERT_FALSE(saveScreenshot(*sheet, QStringLiteral("duplicates-review")).isEmpty());

    // The sheet may be deleted once it is confirmed. The guarded pointer then becomes null, and
    // the wait below never reads a dead object.
    QPointer<DuplicateReviewSheet> watched(sheet);
    QTest::mouseClick(sheet->findChild<QPushButton*>("confirmDuplicateTrash"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return watched.isNull() || !watched->isVisible(); }));
    // The files on disk are the proof here: the ticked copies are gone, while the kept ones and
    // the unticked e are still there.
    EXPECT_FALSE(exists(b) || exists(d));
    EXPECT_TRUE(exists(a) && exists(c) && exists(e));
    // The photo's group fell to one copy; the notes keep two.
    ASSERT_TRUE(waitUntil([&] { return list->model()->rowCount() == 1; }));

    auto* undo = window.findChild<QPushButton*>("undoOfferButton");
    ASSERT_NE(undo, nullptr);
    ASSERT_TRUE(waitUntil([&] { return undo->isVisible(); }));
    {
        // The bar floats over the screen's bottom edge: the selection's
        // buttons stay clear of it.
        QCoreApplication::processEvents();
        const QWidget* bar = undo->parentWidget();
        // Climbs from the button to the bar that holds it. The walk ends at the bar, at a direct
        // child of the central widget or at a widget without a parent, so it can't run past the
        // top.
        while (bar->parentWidget() && bar->parentWidget() != window.centralWidget() &&
               !bar->inherits("stellwick::UndoOfferBar")) {
            bar = bar->parentWidget();
        }
        const QRect barRect(bar->mapTo(&window, QPoint(0, 0)), bar->size());
        for (const char* name : {"clearDuplicateSelection", "applyAutoSelect", "reviewDuplicates"}) {
            SCOPED_TRACE(name);
            const auto* button = screen->findChild<QPushButton*>(name);
            ASSERT_NE(button, nullptr);
            const QRect buttonRect(button->mapTo(&window, QPoint(0, 0)), button->size());
            EXPECT_FALSE(buttonRect.intersects(barRect));
        }
    }
    QTest::mouseClick(undo, Qt::LeftButton);
    // Both files have to be back before they are read, and undo works on after the click. The
    // contents are then compared in full, since a file of the right name alone would prove little.
    ASSERT_TRUE(waitUntil([&] { return exists(b) && exists(d); }));
    EXPECT_EQ(readFile(b), photo);
    EXPECT_EQ(readFile(d), notes);
}

// After a removal the keyboard goes on in the group list, on the group after
// the one that went: the next arrow key moves there, never into the sidebar.
TEST_F(DuplicateFinderViewTest, AfterARemovalTheKeyboardStaysInTheGroupListOnTheNextGroup) {
    // Three groups, largest first: big, middle, small.
    write("a/big.bin", std::string(30'000, 'b'), 0);
    write("b/big.bin", std::string(30'000, 'b'), 10);
    write("a/middle.bin", std::string(20'000, 'm'), 0);
    const std::string middleCopy = write("b/middle.bin", std::string(20'000, 'm'), 10);
    write("a/small.bin", std::string(10'000, 's'), 0);
    write("b/small.bin", std::string(10'000, 's'), 10);
    ASSERT_TRUE(scanAndSearch());
    MainWindow window(*model);
    window.resize(1280, 800);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    model->setSelection(SidebarSection::duplicates);
    auto* screen = window.findChild<DuplicateFinderView*>("duplicates");
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->content(), Content::results);
    QListView* list = screen->groupList();
    ASSERT_EQ(list->model()->rowCount(), 3);
    const std::string big = finder().result()->groups[0].hash;
    const std::string middle = finder().result()->groups[1].hash;
    const std::string small = finder().result()->groups[2].hash;

    // The middle group chosen with the keyboard, only its newer copy selected.
    list->setFocus();
    // The search leaves the first group chosen, so one step down goes from big to middle.
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(finder().selectedGroupID(), middle);
    // Replaces the automatic selection, which holds a copy from each group. With it, big and small
    // would fall to one copy as well and no next group would be left to move to.
    finder().setSelection({middleCopy});
    auto* review = screen->findChild<QPushButton*>("reviewDuplicates");
    ASSERT_TRUE(review->isEnabled());
    QTest::mouseClick(review, Qt::LeftButton);
    QPointer<DuplicateReviewSheet> sheet(screen->reviewSheet());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([&] { return sheet->isVisible(); }));
    QTest::mouseClick(sheet->findChild<QPushButton*>("confirmDuplicateTrash"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sheet.isNull() || !sheet->isVisible(); }));
    ASSERT_FALSE(exists(middleCopy));
    ASSERT_TRUE(waitUntil([&] { return list->model()->rowCount() == 2; }));

    // The group after the removed one is chosen and shown, and the list has the keyboard.
    EXPECT_EQ(finder().selectedGroupID(), small);
    EXPECT_EQ(list->currentIndex().row(), 1);
    EXPECT_TRUE(list->selectionModel()->isSelected(list->model()->index(1, 0)));
    // The window comes back to the front as the desktop hands it back after the sheet.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // On failure this prints the class and object name of the widget that has the keyboard
    // instead, or says that none has.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == list; }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() +
                                              (" " + QApplication::focusWidget()->objectName().toStdString())
                                        : std::string("no focus"));
    // The keys go to whatever widget has the focus, not to the list by name, so a focus lost to
    // the sidebar would show up. Up leads from small in row 1 to big in row 0, and Down leads
    // back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(finder().selectedGroupID(), big);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(finder().selectedGroupID(), small);
    EXPECT_EQ(model->selection(), SidebarSection::duplicates);
}

TEST_F(DuplicateFinderViewTest, AProtectedCopyIsLockedAndAVanishedGroupShowsThePlaceholder) {
    const std::string contents(5000, 'q');
    write("a/q.txt", contents, 0);
    const std::string guarded = write("guarded/q.txt", contents, 10);
    // Set before the scan and search, so that the automatic selection already has to respect it.
    model->settings().setProtectedFolders({documents + "/guarded"});
    ASSERT_TRUE(scanAndSearch());
    DuplicateFinderView screen(*model);
    screen.resize(1100, 700);
    screen.show();
    ASSERT_EQ(screen.content(), Content::results);
    QTableView* copies = screen.groupDetail()->copiesTable();
    ASSERT_EQ(copies->model()->rowCount(), 2);
    const QModelIndex check = copies->model()->index(1, DuplicateCopiesModel::removeColumn);
    // The lock holds in two places: the cell is not enabled for the user, and the model refuses
    // the change when it is called directly.
    EXPECT_FALSE(check.flags() & Qt::ItemIsEnabled);
    EXPECT_FALSE(copies->model()->setData(check, Qt::Checked, Qt::CheckStateRole));
    EXPECT_FALSE(finder().selection().contains(guarded));
    const QModelIndex markers = copies->model()->index(1, DuplicateCopiesModel::markersColumn);
    // The layout is computed for a given cell without painting, so the order of the markers can be
    // read from the returned pairs. The lock comes before Quick Look.
    const auto placed = DuplicateMarkersDelegate::layout(markers, QRect(0, 0, 110, 20));
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(placed[0].first, DuplicateMarkersDelegate::Marker::locked);
    EXPECT_EQ(placed[1].first, DuplicateMarkersDelegate::Marker::quickLook);

    // Ticking every unprotected copy leaves no keeper: the red label, and no review.
    finder().setSelection({documents + "/a/q.txt", guarded});
    EXPECT_TRUE(screen.findChild<QLabel*>("duplicateViolation")->isVisibleTo(&screen));
    EXPECT_FALSE(screen.findChild<QPushButton*>("reviewDuplicates")->isEnabled());
    // With nothing selected the red label goes, yet review stays off: the button needs both a
    // selection and a keeper in each group.
    finder().setSelection({});
    EXPECT_FALSE(screen.findChild<QLabel*>("duplicateViolation")->isVisibleTo(&screen));
    EXPECT_FALSE(screen.findChild<QPushButton*>("reviewDuplicates")->isEnabled());

    // An ID that is not in the result must lead to the placeholder, not to the old group left
    // standing in the detail pane.
    finder().setSelectedGroupID("no such group");
    EXPECT_TRUE(screen.findChild<QLabel*>("duplicateDetailPlaceholder")->isVisible());
}

// The list's highlight is the chosen group's, also after a new result and
// after a removal, so the arrow keys move on from it.
TEST_F(DuplicateFinderViewTest, TheListKeepsTheChosenGroupHighlighted) {
    write("a/big.bin", std::string(30'000, 'b'), 0);
    write("b/big.bin", std::string(30'000, 'b'), 10);
    const std::string middleKept = write("a/middle.bin", std::string(20'000, 'm'), 0);
    const std::string middleExtra = write("b/middle.bin", std::string(20'000, 'm'), 10);
    // A third copy keeps this group alive when one is removed later. It goes from three copies to
    // two, so the list still has three rows and only their order can change.
    write("c/middle.bin", std::string(20'000, 'm'), 20);
    write("a/small.bin", std::string(10'000, 's'), 0);
    write("b/small.bin", std::string(10'000, 's'), 10);
    ASSERT_TRUE(scanAndSearch());
    DuplicateFinderView screen(*model);
    screen.resize(1100, 700);
    screen.show();
    ASSERT_EQ(screen.content(), Content::results);
    QListView* list = screen.groupList();
    ASSERT_EQ(list->model()->rowCount(), 3);
    const auto highlighted = [&] {
        // Holds the row only if exactly one is selected and it is also the current one, and
        // otherwise -1. The arrow keys start from the current index while the eye sees the
        // selection, so the two must agree.
        const QModelIndexList rows = list->selectionModel()->selectedRows();
        return rows.size() == 1 && list->currentIndex() == rows.front() ? rows.front().row() : -1;
    };
    // Needs a chosen group that is in the result; both optionals are read without a check.
    const auto chosenRow = [&] { return static_cast<int>(*finder().groupIndex(*finder().selectedGroupID())); };
    EXPECT_EQ(highlighted(), 0);

    // Rows are looked up by name because the order is not fixed: the extra copies of middle take 2
    // x 20,000 = 40,000 bytes at first and 20,000 after the removal, with big at 30,000
    // throughout.
    const auto rowOf = [&](const QString& name) {
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            if (list->model()->index(row, 0).data().toString() == name) return row;
        }
        return -1;
    };
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(rowOf("big.bin"), 0)).center());
    const std::string big = *finder().selectedGroupID();
    ASSERT_EQ(chosenRow(), rowOf("big.bin"));

    finder().start();
    ASSERT_TRUE(waitForSearch());
    // The same files give the same hash, so the choice outlives the new result even though all
    // groups were built again.
    ASSERT_EQ(finder().selectedGroupID(), big);
    EXPECT_EQ(highlighted(), chosenRow()) << "after a new result";

    // A removal from another group changes the result, and the order with it.
    bool removed = false;
    // The removed copy belongs to another group than the chosen one, so big must stay chosen while
    // its row may move.
    finder().setSelection({middleExtra});
    finder().trashSelection([&] { removed = true; });
    ASSERT_TRUE(waitUntil([&] { return removed; }));
    ASSERT_FALSE(exists(middleExtra));
    ASSERT_TRUE(exists(middleKept));
    ASSERT_EQ(finder().selectedGroupID(), big);
    ASSERT_EQ(list->model()->rowCount(), 3);
    EXPECT_EQ(highlighted(), chosenRow()) << "after a removal";

    const int before = chosenRow();
    // Three rows are numbered 0 to 2, so a row below 2 has another one under it for the Down key.
    ASSERT_LT(before, 2);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(chosenRow(), before + 1);
    EXPECT_EQ(highlighted(), before + 1);
}

// Every text of the screen is whole, or elided with its whole text as the
// tooltip: a label's text fits its width and height.
void expectWholeTexts(QWidget& root) {
    for (QLabel* label : root.findChildren<QLabel*>()) {
        // Labels that are hidden, empty or show a picture have no text to measure.
        if (!label->isVisibleTo(&root) || label->text().isEmpty() || !label->pixmap().isNull()) continue;
        SCOPED_TRACE(label->objectName().toStdString() + ": " + label->text().toStdString());
        const QFontMetrics metrics(label->font());
        const QRect room = label->contentsRect();
        // An elided label shortens its own text to the width it has, so only the height can be too
        // small.
        if (qobject_cast<ElidedLabel*>(label)) {
            EXPECT_GE(room.height(), metrics.height());
            continue;
        }
        if (label->wordWrap()) {
            // A wrapped text needs the height that goes with its present width; one pixel less is
            // accepted.
            EXPECT_GE(room.height(), label->heightForWidth(label->width()) - 1);
        } else {
            // The text is measured against the contents rectangle, which leaves out frame and
            // margins, so a text that only fits the outer box still fails.
            EXPECT_GE(room.width(), metrics.horizontalAdvance(label->text()));
            EXPECT_GE(room.height(), metrics.height());
        }
    }
}

// The start page and the results with a preferred folder and a violation,
// at the window's usual and smallest sizes: nothing overlaps, every text is
// whole or elided with its tooltip, and each copy's folder is readable.
TEST_F(DuplicateFinderViewTest, TheScreenFitsTheUsualAndTheSmallestWindow) {
    const std::string contents(12'000, 'k');
    const std::string a = write("Projects/build/x86_64/lib/libengine_core.a", contents, 0);
    const std::string b = write("Backup/Projects/build/x86_64/lib/libengine_core.a", contents, 10);
    for (const QSize size : {QSize(1280, 800), QSize(1080, 620)}) {
        SCOPED_TRACE(size.width());
        const QString suffix = QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
        // Each size gets its own model, so the second pass also begins without a scan or result
        // and can reach the start page.
        auto app = fixture.makeModel();
        auto& duplicates = dynamic_cast<DuplicatesModel&>(app->duplicates());
        MainWindow window(*app);
        window.resize(size);
        window.show();
        app->setSelection(SidebarSection::duplicates);
        // The start page shows a scan without a search: the one that follows
        // the scan is stopped as it starts.
        const auto stopFirst = QObject::connect(&duplicates, &DuplicatesModel::isRunningChanged, [&duplicates] {
            // The signal also comes when a search ends. The test of isRunning limits the cancel to
            // the start and keeps it from answering its own change.
            if (duplicates.isRunning()) duplicates.cancel();
        });
        ASSERT_TRUE(scanAndWait(*app, documents));
        // Has to go before start() below, or that search would be stopped as well and the wait for
        // its result would fail.
        QObject::disconnect(stopFirst);
        auto* screen = window.findChild<DuplicateFinderView*>("duplicates");
        ASSERT_NE(screen, nullptr);
        // A layout that needs more room would stretch the window past the size asked for, and the
        // checks that follow would then measure the wrong window.
        ASSERT_EQ(window.size(), size);
        QCoreApplication::processEvents();
        ASSERT_EQ(screen->content(), Content::start);
        expectWholeTexts(window);
        ASSERT_FALSE(saveScreenshot(window, QStringLiteral("duplicates-start") + suffix).isEmpty());

        duplicates.start();
        // Not running is already true for the stopped search, so the wait asks for a result too.
        ASSERT_TRUE(waitUntil([&] { return !duplicates.isRunning() && duplicates.result().has_value(); }));
        // This strategy brings up the button for preferred folders, and selecting both copies
        // leaves no keeper, which brings up the red label. The bottom row is then at its fullest,
        // the case most likely to overlap.
        duplicates.setStrategy(kestrune::DuplicateSelectionStrategy::keepInPreferredFolders);
        duplicates.setPreferredFolders({documents + "/Projects"});
        duplicates.setSelection({a, b});
        QCoreApplication::processEvents();
        ASSERT_EQ(screen->content(), Content::results);
        auto* strategy = screen->findChild<QComboBox*>("duplicateStrategy");
        auto* preferred = screen->findChild<QToolButton*>("preferredFolders");
        auto* violation = screen->findChild<QLabel*>("duplicateViolation");
        ASSERT_TRUE(strategy && preferred && violation);
        EXPECT_TRUE(preferred->isVisibleTo(screen));
        EXPECT_TRUE(violation->isVisibleTo(screen));
        const auto box = [&](QWidget* widget) { return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size()); };
        EXPECT_FALSE(box(strategy).intersects(box(preferred)));
        EXPECT_FALSE(box(preferred).intersects(box(violation)));
        EXPECT_TRUE(window.rect().contains(box(screen->findChild<QPushButton*>("reviewDuplicates"))));
        expectWholeTexts(window);

        QTableView* copies = screen->groupDetail()->copiesTable();
        const int location = DuplicateCopiesModel::locationColumn;
        EXPECT_GE(copies->columnWidth(location), 100);
        EXPECT_LE(box(copies).right(), window.rect().right());
        // The column may be too narrow for a long path, so the tooltip must have something to
        // show.
        EXPECT_FALSE(copies->model()->index(0, location).data(Qt::ToolTipRole).toString().isEmpty());
        ASSERT_FALSE(saveScreenshot(window, QStringLiteral("duplicates-results") + suffix).isEmpty());

        // Clears the selection and puts the strategy back to keepOldest before the next size
        // builds its model from the same fixture.
        duplicates.setSelection({});
        duplicates.cancel();
        duplicates.setStrategy(kestrune::DuplicateSelectionStrategy::keepOldest);
    }
}

}  // namespace
}  // namespace stellwick::testing
