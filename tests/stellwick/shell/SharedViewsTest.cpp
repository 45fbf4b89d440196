#include <gtest/gtest.h>

#include <unistd.h>

#include <limits>
#include <memory>

#include <QHeaderView>
#include <QLocale>
#include <QStandardItemModel>
#include <QTextDocument>
#include <QTreeView>

#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/views/ChartColors.hpp"
#include "Stellwick/views/PanelSplit.hpp"
#include "Stellwick/views/PreviewWindow.hpp"
#include "Stellwick/views/SharedViews.hpp"
#include "tests/support/TestSupport.hpp"

namespace stellwick {
namespace {

using kestrune::FileCategory;

TEST(UsageBar, ColourThresholdsWidthAndSpokenValue) {
    EXPECT_EQ(UsageBar::fillColor(0), accentColor());
    EXPECT_EQ(UsageBar::fillColor(0.7499), accentColor());
    EXPECT_EQ(UsageBar::fillColor(0.75), QColor(255, 149, 0));
    EXPECT_EQ(UsageBar::fillColor(0.8999), QColor(255, 149, 0));
    EXPECT_EQ(UsageBar::fillColor(0.9), QColor(255, 59, 48));
    EXPECT_EQ(UsageBar::fillColor(1.4), QColor(255, 59, 48));
    // Never narrower than high: a tiny share still shows as a dot.
    EXPECT_EQ(UsageBar::fillWidth(0, 200, 6), 6);
    EXPECT_EQ(UsageBar::fillWidth(0.5, 200, 6), 100);
    EXPECT_EQ(UsageBar::fillWidth(std::numeric_limits<double>::quiet_NaN(), 200, 6), 6);
    EXPECT_EQ(UsageBar::fillWidth(3, 200, 6), 200);
    EXPECT_EQ(UsageBar::accessibleValue(0.756), "75 percent");
}

TEST(ChartColors, NameHashAndHuesFollowTheWorkedExample) {
    EXPECT_EQ(nameHash("abc"), 0xe16801510db89efdULL);
    EXPECT_EQ(nameHash(""), 0x14650fb0739d0383ULL);
    const QColor balanced = nameColor("abc", 0, ChartPalette::balanced);
    EXPECT_NEAR(balanced.hsvHueF(), 29.0 / 360.0, 0.003);
    EXPECT_NEAR(balanced.valueF(), 0.78, 0.003);
    EXPECT_NEAR(nameColor("abc", 0, ChartPalette::muted).hsvHueF(), 0.518, 0.003);
    // Depth darkens only; the hue stays.
    const QColor deeper = nameColor("abc", 2, ChartPalette::balanced);
    EXPECT_NEAR(deeper.hsvHueF(), balanced.hsvHueF(), 0.003);
    EXPECT_NEAR(deeper.valueF(), 0.68, 0.003);
    EXPECT_NEAR(nameColor("abc", 2, ChartPalette::vivid).valueF(), 0.72, 0.003);
    EXPECT_NEAR(nameColor("abc", 2, ChartPalette::muted).valueF(), 0.66, 0.003);
    // Bytes are hashed as they are, without folding case.
    EXPECT_NE(nameHash("Photos"), nameHash("photos"));
    EXPECT_NE(nameColor("Music", 0, ChartPalette::vivid), nameColor("music", 0, ChartPalette::vivid));
    // Colour-blind friendly: one grey per depth whatever the name.
    EXPECT_EQ(nameColor("a", 2, ChartPalette::colorblindFriendly), nameColor("b", 2, ChartPalette::colorblindFriendly));
    EXPECT_NEAR(nameColor("a", 2, ChartPalette::colorblindFriendly).redF(), 0.60, 0.003);
}

TEST(ChartColors, CategoryPalettes) {
    EXPECT_EQ(categoryColor(ChartPalette::colorblindFriendly, FileCategory::image), QColor(230, 159, 0));
    EXPECT_EQ(categoryColor(ChartPalette::colorblindFriendly, FileCategory::diskImage),
              categoryColor(ChartPalette::colorblindFriendly, FileCategory::other));
    EXPECT_EQ(categoryColor(ChartPalette::muted, FileCategory::diskImage),
              categoryColor(ChartPalette::muted, FileCategory::other));
    EXPECT_NE(categoryColor(ChartPalette::vivid, FileCategory::diskImage),
              categoryColor(ChartPalette::vivid, FileCategory::other));
    EXPECT_NEAR(categoryColor(ChartPalette::balanced, FileCategory::code).alphaF(), 0.85, 0.01);
    EXPECT_EQ(categoryColor(ChartPalette::vivid, FileCategory::code).alpha(), 255);
    EXPECT_NEAR(categoryColor(ChartPalette::muted, FileCategory::video).hsvHueF(), 0.77, 0.003);
}

TEST(PanelSplit, LeadingWidthKeepsItsLimits) {
    const PanelSplitLimits analyzer = PanelSplitLimits::analyzer();
    const PanelSplitLimits duplicates = PanelSplitLimits::duplicates();
    struct Case {
        PanelSplitLimits limits;
        double saved;
        double width;
        double expected;
    };
    const std::vector<Case> cases = {
        {analyzer, 0, 1200, 520},       // nothing stored: the ideal width
        {analyzer, -5, 1200, 520},      // a negative value counts as nothing stored
        {analyzer, 700, 1200, 700},     // a stored width that fits
        {analyzer, 1000, 1200, 819},    // limited so 380 + 1 remain, unbounded maximum
        {analyzer, 300, 1200, 420},     // never below the minimum
        {analyzer, 0, 700, 420},        // too narrow for both minimums: the leading keeps its own
        {duplicates, 900, 2000, 480},   // a bounded maximum
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.limits.leadingWidth(c.saved, c.width), c.expected) << c.saved << " in " << c.width;
    }
    EXPECT_EQ(analyzer.dragged(520, -400, 1200), 420);
    EXPECT_EQ(analyzer.dragged(520, 1000, 1200), 819);
    EXPECT_EQ(analyzer.dragged(520, 30, 1200), 550);
}

TEST(SharedViews, IconKeysAndQuickLookItems) {
    kestrune::testing::TemporaryDirectory folder;
    kestrune::testing::writeFile(folder / "Report.PDF", "x");
    kestrune::testing::makeFolders(folder / "Mail.app");
    kestrune::testing::makeFolders(folder / "Plain");
    kestrune::testing::makeFolders(folder / "Bundle.pkg");
    ASSERT_EQ(::symlink((folder / "Plain").c_str(), (folder / "link.d").c_str()), 0);
    EXPECT_EQ(IconCache::key(folder / "Report.PDF"), ".pdf");
    EXPECT_EQ(IconCache::key(folder / "x.pdf"), ".pdf");  // missing: by its extension
    EXPECT_EQ(IconCache::key(folder / "README"), ".");
    EXPECT_EQ(IconCache::key(folder / "Mail.app"), QString::fromStdString(folder / "Mail.app"));
    EXPECT_EQ(IconCache::key(folder / "Plain"), "/dir");
    EXPECT_EQ(IconCache::key(folder / "Bundle.pkg"), QString::fromStdString(folder / "Bundle.pkg"));
    EXPECT_EQ(IconCache::key(folder / "link.d"), ".d");  // a link keys by its own name

    const FileIcon icon(folder / "Plain", 32);
    EXPECT_EQ(icon.size(), QSize(32, 32));
    EXPECT_FALSE(icon.pixmap().isNull());

    EXPECT_TRUE(quickLookItems(std::nullopt, {"/a"}).empty());
    EXPECT_EQ(quickLookItems(std::string("/x/./b"), {"/x/a", "/x/b", "/x/c"}),
              (std::vector<std::string>{"/x/a", "/x/./b", "/x/c"}));
    EXPECT_EQ(quickLookItems(std::string("/x/d"), {"/x/a"}), std::vector<std::string>{"/x/d"});
    EXPECT_EQ(quickLookItems(std::string("/x/d"), {}), std::vector<std::string>{"/x/d"});
}

// One window for the whole application: a section showing a file takes it
// from another, which hears that its preview closed; a section that goes away
// takes it along, and nothing steps for it afterwards.
TEST(PreviewWindow, OneWindowPassesBetweenSectionsAndLeavesWithItsOwner) {
    auto first = std::make_unique<QObject>();
    QObject second;
    std::vector<std::string> firstSteps;
    int firstClosed = 0;
    PreviewWindow::present(
        first.get(), std::string("/x/b"), {"/x/a", "/x/b", "/x/c"},
        [&](const std::string& path) { firstSteps.push_back(path); }, [&] { ++firstClosed; });
    PreviewWindow* window = PreviewWindow::instance();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->position(), 1U);
    EXPECT_TRUE(window->step(-1));
    EXPECT_FALSE(window->step(-1));  // the first item
    EXPECT_EQ(firstSteps, std::vector<std::string>{"/x/a"});

    // Another section shows a file: the first one's preview closed.
    PreviewWindow::present(&second, std::string("/y/one"), {"/y/one"}, nullptr, nullptr);
    EXPECT_EQ(firstClosed, 1);
    EXPECT_EQ(window->owner(), &second);
    EXPECT_EQ(window->items(), std::vector<std::string>{"/y/one"});
    // Closing for a section that does not hold the window leaves it open.
    PreviewWindow::present(first.get(), std::nullopt, {}, nullptr, nullptr);
    EXPECT_TRUE(window->isVisible());

    PreviewWindow::present(
        first.get(), std::string("/x/a"), {"/x/a", "/x/b"},
        [&](const std::string& path) { firstSteps.push_back(path); }, [&] { ++firstClosed; });
    first.reset();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->step(1));
    EXPECT_EQ(firstSteps, std::vector<std::string>{"/x/a"});
}

// A tooltip shows a name as written: Qt draws a tooltip that looks like
// markup as rich text, so such a text is escaped, and any other is kept.
TEST(SharedViews, PlainToolTipsShowNamesAsWritten) {
    const auto shown = [](const QString& tip) {
        if (!Qt::mightBeRichText(tip)) return tip;
        QTextDocument document;
        document.setHtml(tip);
        return document.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n'));
    };
    const QString names[] = {
        QStringLiteral("<b>bold</b> & co.txt"),
        QStringLiteral("/home/u/R&D/<i>x</i>.txt"),
        QStringLiteral("/home/u/<b>a</b>\n/home/u/b&amp;c"),
        QStringLiteral("&lt;b&gt; stays &amp; as written"),
        QStringLiteral("R&D"),
        QStringLiteral("  two  spaces  "),
    };
    for (const QString& name : names) {
        EXPECT_EQ(shown(plainToolTip(name)).toStdString(), name.toStdString());
    }
    EXPECT_EQ(plainToolTip(QStringLiteral("/home/u/R&D")), QStringLiteral("/home/u/R&D"));  // no markup: kept
}

TEST(SharedViews, ScanCountsText) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(ScanProgressView::countsText(12345, 1204, 3'200'000'000, 7),
              "12,345 items · 1,204 folders · 3.2 GB · 7 inaccessible");
    EXPECT_EQ(ScanProgressView::countsText(3, 1, 0, 0), "3 items · 1 folder · Zero KB");
    EXPECT_EQ(ScanProgressView::countsText(3, 1, 0, 1), "3 items · 1 folder · Zero KB · 1 inaccessible");
}

TEST(FitColumns, TheFillingColumnKeepsItsMinimumAndTheOthersGiveWayByTheirShare) {
    QStandardItemModel items(1, 4);
    QTreeView view;
    view.setModel(&items);
    QHeaderView& header = *view.header();
    header.setMinimumSectionSize(10);
    const ColumnWidth others[] = {{1, 70, 90}, {2, 110, 150}, {3, 80, 120}};
    const struct {
        int available;
        int widths[4];
    } cases[] = {
        {1000, {640, 90, 150, 120}},  // room to spare: the others at their ideal
        {560, {200, 90, 150, 120}},   // exactly enough
        {510, {200, 80, 130, 100}},   // 50 short: given up 1 : 2 : 2
        {460, {200, 70, 110, 80}},    // the others at their minimum
        {300, {200, 70, 110, 80}},    // past that the table scrolls
    };
    for (const auto& item : cases) {
        fitColumns(header, item.available, 0, 200, others);
        for (int column = 0; column < 4; ++column) {
            EXPECT_EQ(header.sectionSize(column), item.widths[column]) << item.available << " column " << column;
        }
    }
}

}  // namespace
}  // namespace stellwick
