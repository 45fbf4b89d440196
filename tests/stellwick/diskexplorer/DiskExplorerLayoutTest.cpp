// The Disk Explorer in the main window at the default size and at the
// narrowest width the window allows.
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/diskexplorer/AnalyzerModel.hpp"
#include "Stellwick/diskexplorer/AnalyzerPanels.hpp"
#include "Stellwick/diskexplorer/AnalyzerSectionModel.hpp"
#include "Stellwick/diskexplorer/DiskAnalyzerView.hpp"
#include "Stellwick/diskexplorer/FolderTableView.hpp"
#include "Stellwick/shell/MainWindow.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/qt/AppFixture.hpp"
#include "tests/support/qt/Screenshot.hpp"
#include "tests/stellwick/diskexplorer/DiskExplorerFixtures.hpp"

namespace stellwick {
namespace {

using kestrune::testing::writeFile;
using testing::waitUntil;

// A file of `size` bytes that takes no blocks.
void sparse(const std::string& path, off_t size) {
    writeFile(path, "x");
    ASSERT_EQ(truncate(path.c_str(), size), 0);
}

// The facts under the chart, laid out as shown: whether every value stays on
// one line and the whole table is in view without scrolling.
void expectFactsOnOneLine(const SelectionDetail& detail) {
    QLabel* facts = nullptr;
    for (QLabel* label : detail.findChildren<QLabel*>()) {
        if (label->text().contains("<table")) facts = label;
    }
    ASSERT_NE(facts, nullptr);
    QTextDocument document;
    document.setDefaultFont(facts->font());
    document.setDocumentMargin(0);
    document.setHtml(facts->text());
    const double unwrapped = document.size().height();
    EXPECT_LE(document.idealWidth(), facts->width()) << "a value is wider than the panel";
    document.setTextWidth(facts->width());
    EXPECT_EQ(document.size().height(), unwrapped) << "a value wraps";
    auto* area = detail.findChild<QScrollArea*>("selectionFacts");
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0) << "the facts need scrolling";
    EXPECT_TRUE(area->isVisible());
}

// At the default size and at the narrowest width the window allows: the
// details show each value on one line, the table's columns keep the width
// their texts need and the table takes what the chart can spare, and the
// undo bar floats clear of the details.
TEST(DiskExplorerLayout, DetailsKindColumnAndUndoBarAtTheUsualSizes) {
    testing::AppFixture fixture;
    const std::string folder = fixture.home() + "/Media Library";
    sparse(folder + "/Videos/Family holiday in the mountains 2025.mp4", 12'345'678'901);
    sparse(folder + "/Videos/clip.mov", 1'200'000'000);
    sparse(folder + "/Photos/2025/beach.jpg", 4'500'000);
    sparse(folder + "/Source/main.cpp", 30'000);
    sparse(folder + "/Disk Images/installer image.iso", 3'000'000'000);
    sparse(folder + "/archive.zip", 150'000'000);
    const std::string spare = folder + "/spare copy.zip";
    sparse(spare, 5'000'000);
    const std::unique_ptr<AppModel> app = fixture.makeModel();
    app->settings().setUseAllocatedSize(false);
    app->setUndoOfferDuration(std::chrono::minutes(5));
    MainWindow window(*app);
    window.show();
    ASSERT_TRUE(testing::scanAndWait(*app, folder));
    app->setSelection(SidebarSection::analyzer);
    DiskAnalyzerView* explorer = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        explorer = window.findChild<DiskAnalyzerView*>();
        return explorer && explorer->isVisible() && explorer->state() == DiskAnalyzerView::State::explorer;
    }));
    auto* model = dynamic_cast<AnalyzerSectionModel*>(&app->analyzer());
    ASSERT_NE(model, nullptr);
    auto* detail = explorer->findChild<SelectionDetail*>();
    ASSERT_NE(detail, nullptr);
    FolderTableView& table = *explorer->table();
    const auto tree = [&] { return app->tree(); };
    const std::string video = folder + "/Videos/Family holiday in the mountains 2025.mp4";

    int narrowTable = 0;
    for (const QSize size : {QSize(1080, 700), QSize(1280, 800)}) {
        SCOPED_TRACE(size.width());
        window.resize(size);
        testing::spinEvents(50);
        for (const std::string& path : {video, folder + "/Videos", folder}) {
            SCOPED_TRACE(path);
            if (path == folder) {
                model->analyzer().setSelection({});
            } else {
                model->analyzer().select(*tree()->index(path));
            }
            testing::spinEvents(20);
            expectFactsOnOneLine(*detail);
        }
        // Kind gets the width of its widest text; the table gets what the chart can spare.
        const QFontMetrics metrics(table.font());
        int widestKind = 0;
        for (int row = 0; row < table.itemModel().rowCount(); ++row) {
            widestKind = std::max(widestKind, metrics.horizontalAdvance(
                                                  table.itemModel().index(row, AnalyzerItemModel::kind).data().toString()));
        }
        QHeaderView& header = *table.header();
        EXPECT_GE(header.sectionSize(AnalyzerItemModel::kind), widestKind + 6);
        EXPECT_GE(header.sectionSize(AnalyzerItemModel::kind), table.columnMinimum(AnalyzerItemModel::kind));
        EXPECT_EQ(explorer->chart()->parentWidget()->width(), DiskAnalyzerView::chartMinimumWidth);
        if (size.width() == 1080) {
            narrowTable = table.width();
        } else {
            EXPECT_GT(table.width(), narrowTable) << "the table grows with the window";
            EXPECT_LE(header.sectionViewportPosition(AnalyzerItemModel::kind) + header.sectionSize(AnalyzerItemModel::kind),
                      table.viewport()->width())
                << "every column in view";
        }
        model->analyzer().select(*tree()->index(video));
        ASSERT_FALSE(testing::saveScreenshot(window, QStringLiteral("disk-explorer-%1").arg(size.width())).isEmpty());
    }

    // A move to the Trash offers its undo over the bottom of the screen.
    model->analyzer().select(*tree()->index(spare));
    explorer->requestTrash({spare});
    explorer->findChild<QPushButton*>("confirmTrash")->click();
    ASSERT_TRUE(waitUntil([&] { return app->undoOffer().has_value(); }));
    for (const QSize size : {QSize(1280, 800), QSize(1080, 700)}) {
        SCOPED_TRACE(size.width());
        window.resize(size);
        testing::spinEvents(50);
        auto* bar = window.findChild<QWidget*>("undoOfferBar");
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(bar->isVisible());
        const QRect barArea(bar->mapTo(&window, QPoint(0, 0)), bar->size());
        const QRect detailArea(detail->mapTo(&window, QPoint(0, 0)), detail->size());
        EXPECT_FALSE(barArea.intersects(detailArea));
        expectFactsOnOneLine(*detail);
        ASSERT_FALSE(
            testing::saveScreenshot(window, QStringLiteral("disk-explorer-undo-%1").arg(size.width())).isEmpty());
    }
    app->setUndoOffer(std::nullopt);
    testing::spinEvents(20);
    EXPECT_FALSE(explorer->findChild<QWidget*>("undoRoom")->isVisible());
}

}  // namespace
}  // namespace stellwick
