/*
 * Tests the dashboard's storage card in two layers: plain functions that turn a point into a ring
 * slice and a byte count into a percentage, then the card itself over a small folder written to
 * disk. The fixture writes the files, makes a model and waits for its scan, so a card starts from
 * finished results. Cards built with false as last argument load in the background and have to be
 * awaited; those built with true have their slices right after construction. Selecting a kind
 * gives the card a TypeDetail child that lists the files of that kind.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <limits>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/dashboard/DashboardWidgets.hpp"
#include "Stellwick/dashboard/StorageBreakdownCard.hpp"
#include "Stellwick/dashboard/TypeDetail.hpp"
#include "Stellwick/views/PreviewWindow.hpp"
#include "Stellwick/views/TrashConfirmation.hpp"
#include "tests/support/qt/AppFixture.hpp"
#include "tests/support/qt/Screenshot.hpp"

namespace stellwick {
namespace {

using kestrune::FileCategory;
using kestrune::testing::writeFile;
using testing::AppFixture;
using testing::scanAndWait;
using testing::waitUntil;

// One pointer position in the ring's own coordinates, with y growing downwards, and the kind
// expected there. No value means that the point misses the ring.
struct HitCase {
    const char* name;
    QPointF point;
    std::optional<FileCategory> expected;
};

// Three kinds on a 150-point square: images take the first half clockwise
// from the top, videos the next quarter, audio the last.
TEST(StorageBreakdown, HitTestFollowsTheRingClockwiseFromTheTop) {
    // The sizes add up to 400, so images sweep 180 degrees and videos and audio 90 each. The
    // borders therefore lie at the bottom, the left and the top, which are the points probed
    // below.
    const std::vector<TypeSlice> slices = {
        {FileCategory::image, 200, 2}, {FileCategory::video, 100, 1}, {FileCategory::audio, 100, 1}};
    const QSizeF size(150, 150);
    // The radius is 75, and the probes at 38.9 and 39.1 pin the edge of the hole between them. A
    // point exactly on a border belongs to the slice that ends there: the bottom still counts as
    // images and the left as videos, so the search through the running total must include its end.
    const HitCase cases[] = {
        {"centre", {75, 75}, std::nullopt},
        {"inside the hole", {75, 75 - 38.9}, std::nullopt},
        {"just outside the hole", {75, 75 - 39.1}, FileCategory::image},
        {"beyond the ring", {75, -0.5}, std::nullopt},
        {"corner of the square", {1, 1}, std::nullopt},
        {"just right of the top", {75.5, 10}, FileCategory::image},
        {"right: a quarter round", {140, 75}, FileCategory::image},
        {"bottom: half round, the end of images", {75, 140}, FileCategory::image},
        {"left: three quarters, the end of videos", {10, 75}, FileCategory::video},
        {"just left of the top is the last slice", {74.5, 10}, FileCategory::audio},
    };
    for (const HitCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ringCategoryAt(c.point, size, slices), c.expected);
    }
    EXPECT_EQ(ringCategoryAt({140, 75}, size, {}), std::nullopt);
    // The middle of this wider area is (150, 75), so the same point is now just 10 points away
    // from it and falls into the hole.
    EXPECT_EQ(ringCategoryAt({140, 75}, {300, 150}, slices), std::nullopt) << "the radius is half the smaller side";
}

TEST(StorageBreakdown, ShareTextsKeepOneDigitBelowAThousandthWithoutOverflow) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    // Exactly a thousandth rounds to a whole "0%", while 1 of 1,001 is just below it and gets a
    // digit, 0.0999 becoming "0.1%". A zero total gives "0%" instead of a division, more than the
    // total is capped at "100%", and a negative count shows as zero. For max / 2, multiplying by
    // 1,000 before comparing would overflow.
    const struct {
        std::int64_t bytes, total;
        const char* expected;
    } cases[] = {
        {500, 1000, "50%"},     {1, 1000, "0%"},          {1, 1001, "0.1%"},  {0, 0, "0%"},
        {5, 0, "0%"},           {2000, 1000, "100%"},     {-5, 1000, "0.0%"},   {max / 2, max, "50%"},
        {9'000'000'000'000'000, max, "0.1%"},  // bytes × 1,000 is beyond 64 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " of " + std::to_string(c.total));
        EXPECT_EQ(shareText(c.bytes, c.total), c.expected);
    }
}

// Eleven images, three videos and a few other files in a scanned folder.
class StorageByType : public ::testing::Test {
protected:
    // The sizes fix the order the tests rely on: videos 900,000 bytes, images 495,000, the disk
    // image 90,000, audio 40,000 and the document 3,000. Images grow with their number, from
    // 20,000 to 70,000 bytes, so IMG_10.jpg is the largest. Changing a size here can reorder
    // slices that tests address by position.
    void SetUp() override {
        const std::string root = fixture.path("home/Kinds");
        for (int index = 0; index < 11; ++index) {
            writeFile(root + "/Photos/IMG_" + std::to_string(index) + ".jpg",
                      std::string(static_cast<std::size_t>(20'000 + index * 5000), 'p'));
        }
        for (int index = 0; index < 3; ++index) {
            writeFile(root + "/Videos/clip" + std::to_string(index) + ".mp4", std::string(300'000, 'v'));
        }
        writeFile(root + "/song.mp3", std::string(40'000, 'a'));
        writeFile(root + "/notes.txt", std::string(3000, 'd'));
        writeFile(root + "/Backups/disk.iso", std::string(90'000, 'i'));
        model = fixture.makeModel();
        // A fatal failure in SetUp keeps the test body from running, so no test works on a model
        // without a scan.
        ASSERT_TRUE(scanAndWait(*model, root));
    }

    // Declared before the model so that it is destroyed after it; the folder and settings
    // environment outlasts the model made from it.
    AppFixture fixture;
    std::unique_ptr<AppModel> model;
};

// Visibility is judged relative to the given widget, so this also works for a card that was not
// shown. Labels that are hidden inside it are left out and do not disturb the counts.
QStringList visibleTexts(const QWidget& widget, const QString& objectName) {
    QStringList found;
    for (const QLabel* label : widget.findChildren<QLabel*>(objectName)) {
        if (!label->isVisibleTo(&widget)) continue;
        found << label->text();  // an elided label keeps its whole text
    }
    return found;
}

// Returns null when there is no such button or when it is hidden, so a test can check for absence
// as well.
QPushButton* visibleButton(const QWidget& widget, const QString& objectName) {
    for (QPushButton* button : widget.findChildren<QPushButton*>(objectName)) {
        if (button->isVisibleTo(&widget)) return button;
    }
    return nullptr;
}

// Sends just the release, straight to the widget and synchronously, so its effect can be checked
// on the next line. The position is in the widget's coordinates.
void click(QWidget* widget, QPointF at) {
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

TEST_F(StorageByType, SlicesLoadOffTheGuiThreadAndSelectingAKindOpensItsDetail) {
    StorageBreakdownCard card(*model, std::nullopt, false);
    card.resize(420, 600);
    card.show();
    // Loading happens off this thread and reports back through events, so the slices can be read
    // only after waiting.
    ASSERT_TRUE(waitUntil([&] { return !card.isLoading() && !card.slices().empty(); }));
    std::vector<FileCategory> kinds;
    for (const TypeSlice& slice : card.slices()) kinds.push_back(slice.category);
    EXPECT_EQ(kinds, (std::vector<FileCategory>{FileCategory::video, FileCategory::image, FileCategory::diskImage,
                                                FileCategory::audio, FileCategory::document}));
    // The legend is laid out a turn after the slices arrive.
    EXPECT_TRUE(waitUntil([&] { return visibleTexts(card, "legendName").size() == 5; }));
    EXPECT_EQ(card.ring().centreTexts().at(0), "Total");

    // A click on the image sector selects it; the centre names it.
    const TypeSlice images = card.slices()[1];
    double before = 0, total = 0;
    for (const TypeSlice& slice : card.slices()) total += static_cast<double>(slice.bytes);
    before = static_cast<double>(card.slices()[0].bytes);
    // Half of the image bytes are added to those of the videos before them, which gives the middle
    // of the sector as a share of the full circle. With the written sizes that is (900,000 +
    // 247,500) / 1,528,000, about three quarters round. The angle runs clockwise from the top,
    // hence sine for x and minus cosine for y; a radius of 60 lies between the hole at 39 and the
    // edge at 75.
    const double angle = (before + static_cast<double>(images.bytes) / 2) / total * 2 * 3.141592653589793;
    click(&card.ring(), QPointF(75 + 60 * std::sin(angle), 75 - 60 * std::cos(angle)));
    EXPECT_EQ(card.selected(), FileCategory::image);
    EXPECT_EQ(card.ring().centreTexts().at(0), "Images");
    auto* detail = card.findChild<TypeDetail*>("typeDetail");
    ASSERT_NE(detail, nullptr);
    // The rows show a turn after the loading ends.
    ASSERT_TRUE(waitUntil([&] { return !detail->isLoading() && visibleTexts(*detail, "typeFileName").size() == 8; }));
    EXPECT_EQ(visibleTexts(*detail, "typeFileName").value(0), "IMG_10.jpg");
    // Eight files from one folder yield a single label: the folder is named once, not on each row.
    EXPECT_EQ(visibleTexts(*detail, "typeFolderName"), QStringList{"Photos"});
    auto* more = visibleButton(*detail, "showTop");
    ASSERT_NE(more, nullptr);
    // Eight rows are listed at first and there are eleven images, so the button offers the full
    // eleven.
    EXPECT_EQ(more->text(), "Show Top 11");
    EXPECT_FALSE(testing::saveScreenshot(card, "dashboard-storage-by-type").isEmpty());

    more->click();
    ASSERT_TRUE(waitUntil([&] { return !detail->isLoading() && visibleTexts(*detail, "typeFileName").size() == 11; }));
    // Looked up again because nothing guarantees that the earlier pointer outlives the rebuilt
    // list.
    ASSERT_NE(visibleButton(*detail, "showTop"), nullptr);
    EXPECT_EQ(visibleButton(*detail, "showTop")->text(), "Show Fewer");

    // Clicking in the hole clears the selection and closes the detail.
    click(&card.ring(), QPointF(75, 75));
    EXPECT_FALSE(card.selected().has_value());
    // The selection is cleared at once, but the detail is expected to be gone only after a turn of
    // the event loop.
    QApplication::processEvents();
    EXPECT_EQ(card.findChild<TypeDetail*>("typeDetail"), nullptr);
}

// Selecting rebuilds the legend under the pointer; the centre must still name
// the kind the pointer rests on, not whichever new row was shown first.
TEST_F(StorageByType, TheCentreFollowsThePointerThroughAClickOnALegendRow) {
    StorageBreakdownCard card(*model, std::nullopt, false);
    card.resize(420, 300);
    card.show();
    // Pointer moves are delivered to a window on screen, so hovering cannot be tested before it is
    // exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    ASSERT_TRUE(waitUntil([&] { return !card.isLoading() && card.findChildren<QFrame*>("legendRow").size() == 5; }));
    for (const int row : {1, 3, 2}) {
        SCOPED_TRACE(row);
        QApplication::processEvents();
        QFrame* target = nullptr;
        // The rows are searched anew for each step, as the previous click replaced them. A row
        // carries the raw value of its category as a property, which ties it to a slice whatever
        // its position.
        for (QFrame* candidate : card.findChildren<QFrame*>("legendRow")) {
            if (candidate->property("category") == QString::fromUtf8(card.slices()[row].category.rawValue().data())) {
                target = candidate;
            }
        }
        ASSERT_NE(target, nullptr);
        const QPoint middle = target->rect().center();
        QTest::mouseMove(target, middle);
        QApplication::processEvents();
        const QString name = QString::fromStdString(card.slices()[row].category.displayName());
        EXPECT_EQ(card.ring().centreTexts().at(0).toStdString(), name.toStdString()) << "hovering";
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, middle);
        // Several turns give the rebuilt rows time to receive late enter and leave events, which
        // are what could put a wrong name in the centre.
        for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
        EXPECT_EQ(card.selected(), card.slices()[row].category);
        EXPECT_EQ(card.ring().centreTexts().at(0).toStdString(), name.toStdString()) << "after the click";
    }
}

TEST_F(StorageByType, TheSizeSettingKeepsAKindThatStillHasBytesAndSynchronousLoadingIsCompleteAtOnce) {
    StorageBreakdownCard card(*model, FileCategory::video, true);
    EXPECT_EQ(card.slices().size(), 5U) << "complete at the first drawing";
    ASSERT_NE(card.findChild<TypeDetail*>("typeDetail"), nullptr);
    EXPECT_TRUE(visibleTexts(card, "typeDetailSummary")
                    .value(0)
                    .startsWith(QString::fromStdString(kestrune::ByteFormat::string(card.slices()[0].bytes))));
    EXPECT_EQ(visibleButton(*card.findChild<TypeDetail*>("typeDetail"), "showTop"), nullptr)
        << "three videos need no longer list";
    model->settings().setUseAllocatedSize(false);
    // The three videos have exactly 900,000 bytes of content, so this figure shows that the slices
    // were loaded again with the new setting and not merely that nothing is loading.
    ASSERT_TRUE(waitUntil([&] { return !card.isLoading() && card.slices()[0].bytes == 900'000; }));
    EXPECT_EQ(card.selected(), FileCategory::video);
}

TEST_F(StorageByType, FileRowsOfferTheTrashOnlyOutsideProtectedPlaces) {
    StorageBreakdownCard card(*model, FileCategory::image, true);
    auto* detail = card.findChild<TypeDetail*>("typeDetail");
    ASSERT_NE(detail, nullptr);
    auto* row = detail->findChild<TypeFileRow*>("typeFileRow");
    ASSERT_NE(row, nullptr);
    // The caller owns the menu, so the pointer releases it at the end of the test.
    std::unique_ptr<QMenu> menu(row->makeMenu());
    QStringList items;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator()) items << action->text();
    }
    EXPECT_EQ(items, (QStringList{"Preview", "Reveal in File Manager", "Show in Disk Explorer", "Copy Path",
                                  "Move to Trash…"}));
    QAction* trash = menu->findChild<QAction*>("moveToTrash");
    ASSERT_NE(trash, nullptr);
    EXPECT_TRUE(trash->isEnabled());
    trash->trigger();
    // Triggering the action hands the path to a confirmation. Cancelling it ends the test without
    // moving the file.
    EXPECT_EQ(detail->trashConfirmation().paths(), std::vector<std::string>{row->path()});
    detail->trashConfirmation().cancel();
}

// A file a tool manages says so in orange; the others say nothing. The eye
// button previews a file, and the window steps through the listed files.
TEST_F(StorageByType, FileRowsNameTheToolThatManagesThemAndPreviewTheList) {
    const std::string root = fixture.path("home/Kinds");
    // At 200,000 bytes this is larger than IMG_10.jpg with 70,000, so it takes the first row. The
    // folder has to be scanned again before the model knows the file.
    const std::string managed = writeFile(root + "/site/node_modules/theme/banner.jpg", std::string(200'000, 'b'));
    ASSERT_TRUE(scanAndWait(*model, root));
    StorageBreakdownCard card(*model, FileCategory::image, true);
    card.resize(420, 900);
    card.show();
    auto* detail = card.findChild<TypeDetail*>("typeDetail");
    ASSERT_NE(detail, nullptr);
    const QList<TypeFileRow*> rows = detail->findChildren<TypeFileRow*>("typeFileRow");
    ASSERT_EQ(rows.size(), 8);
    EXPECT_EQ(rows[0]->path(), managed);  // the largest
    for (TypeFileRow* row : rows) {
        SCOPED_TRACE(row->path());
        const auto* line = row->findChild<QLabel*>("typeFileManagedText");
        if (row->path() != managed) {
            EXPECT_EQ(line, nullptr);
            continue;
        }
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(), "Managed by npm");
        EXPECT_EQ(line->palette().color(QPalette::WindowText), QColor(255, 149, 0));
    }
    EXPECT_FALSE(testing::saveScreenshot(card, "dashboard-type-detail-managed").isEmpty());

    auto* eye = rows[1]->findChild<QToolButton*>("typeFilePreview");
    ASSERT_NE(eye, nullptr);
    EXPECT_EQ(eye->toolTip(), "Preview");
    eye->click();
    PreviewWindow* window = PreviewWindow::instance();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->path(), rows[1]->path());
    // The window gets the eight listed rows, not all twelve images. Stepping right from the second
    // row reaches the third, and the detail's own path follows; closing the window clears it.
    EXPECT_EQ(window->items().size(), 8U);
    QTest::keyClick(window, Qt::Key_Right);
    EXPECT_EQ(detail->quickLookPath(), rows[2]->path());
    window->close();
    EXPECT_FALSE(detail->quickLookPath().has_value());
}

TEST(StorageBreakdown, NothingOfSizeGivesAnEmptyRingAndTheTotal) {
    AppFixture fixture;
    // Both files exist but hold no bytes, so the scan has entries and still yields no slice.
    writeFile(fixture.path("home/Empty/a.txt"), "");
    writeFile(fixture.path("home/Empty/b.jpg"), "");
    auto model = fixture.makeModel();
    ASSERT_TRUE(scanAndWait(*model, fixture.path("home/Empty")));
    StorageBreakdownCard card(*model, std::nullopt, true);
    EXPECT_TRUE(card.slices().empty());
    EXPECT_EQ(card.ring().centreTexts().mid(0, 2),
              (QStringList{"Total", QString::fromStdString(kestrune::ByteFormat::string(0))}));
    EXPECT_EQ(ringCategoryAt({75, 10}, {150, 150}, card.slices()), std::nullopt);
}

}  // namespace
}  // namespace stellwick
