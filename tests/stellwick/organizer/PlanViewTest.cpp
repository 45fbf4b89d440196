#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/organizer/OrganizerView.hpp"
#include "Stellwick/organizer/PlanView.hpp"
#include "Stellwick/shell/MainWindow.hpp"
#include "tests/stellwick/organizer/OrganizerFixture.hpp"
#include "tests/support/qt/Screenshot.hpp"

namespace stellwick::testing {
namespace {

using kestrune::OrganizationRule;
using kestrune::testing::makeFolders;
using kestrune::testing::writeFile;

// The organizer's plan in the main window, as the user sees it.
class PlanViewTest : public OrganizerFixture {
protected:
    void openWindow(QSize size) {
        window = std::make_unique<MainWindow>(*app);
        app->setSelection(SidebarSection::organizer);
        window->resize(size);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(waitUntil([&] { return window->findChild<OrganizerView*>() != nullptr; }));
        waitUntil([] { return false; }, std::chrono::milliseconds(150));
    }

    template <typename T>
    T* child(const char* name) {
        return window->findChild<T*>(QString::fromLatin1(name));
    }

    bool previewInWindow() {
        child<QPushButton>("previewRules")->click();
        return waitUntil([&] { return organizer().plan().has_value() && !organizer().isPlanning(); });
    }

    std::unique_ptr<MainWindow> window;
};

// A cell as the table draws it: the view's own options, its delegate, the
// cell's size, on a plain ground (no alternating rows).
struct DrawnCell {
    QString text;  // what the style writes, after any cut of its own
    QImage image;
};

DrawnCell drawCell(QTableView& table, const QModelIndex& index) {
    struct ViewPeek : QTableView {
        using QTableView::initViewItemOption;
    };
    struct DelegatePeek : QStyledItemDelegate {
        using QStyledItemDelegate::initStyleOption;
    };
    QStyleOptionViewItem option;
    (table.*(&ViewPeek::initViewItemOption))(&option);
    option.rect = QRect(QPoint(0, 0), QSize(table.columnWidth(index.column()), table.rowHeight(index.row())));
    auto* delegate = qobject_cast<QStyledItemDelegate*>(table.itemDelegateForIndex(index));
    if (delegate == nullptr) return {};
    DrawnCell cell;
    QStyleOptionViewItem shown = option;
    (delegate->*(&DelegatePeek::initStyleOption))(&shown, index);
    const int margin = table.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &table) + 1;
    cell.text = shown.fontMetrics.elidedText(shown.text, shown.textElideMode, option.rect.width() - 2 * margin);
    cell.image = QImage(option.rect.size(), QImage::Format_ARGB32);
    cell.image.fill(Qt::white);
    QPainter painter(&cell.image);
    delegate->paint(&painter, option, index);
    return cell;
}

// Forty-five names alike but for a number in their middle, among others, at
// the smallest window: each row's File cell, drawn as the table draws it,
// differs from every other, showing the name's start, its number and its
// end; the cell's help is the whole name.
TEST_F(PlanViewTest, NamesAlikeButInTheirMiddleAreToldApartAtTheSmallestWindow) {
    std::set<std::string> names;
    for (int i = 0; i < 45; ++i) {
        char name[96];
        std::snprintf(name, sizeof name, "Quarterly financial statement for the northern region draft version %02d "
                      "final.pdf", i);
        names.insert(name);
    }
    // Others alike at their start or end only, and a short one shown whole.
    names.insert("Quarterly financial statement for the southern region.pdf");
    names.insert("Annual financial statement for the northern region draft version 07 final.pdf");
    names.insert("notes.txt");
    for (const std::string& name : names) writeFile(downloads() + "/" + name, "x");
    // Statements go deep into Documents; each also matches the rule after,
    // which its notes say: the other columns take their share.
    OrganizationRule statements =
        addMoveRule("Statements", downloads(), fixture.home() + "/Documents/Finance/Statements");
    statements.conditions = {kestrune::RuleCondition::fileExtension({"pdf"})};
    organizer().updateRule(statements);
    addMoveRule("Everything else", downloads(), fixture.home() + "/Sorted/Other");
    openWindow(QSize(1080, 620));
    child<QRadioButton>("scopeAllOn")->click();
    ASSERT_TRUE(previewInWindow());
    auto* table = child<QTableView>("planTable");
    ASSERT_EQ(table->model()->rowCount(), static_cast<int>(names.size()));

    std::set<QString> texts;
    std::set<QByteArray> images;
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        const QModelIndex file = table->model()->index(row, 1);
        const QString name = file.data().toString();
        SCOPED_TRACE(name.toStdString());
        const DrawnCell cell = drawCell(*table, file);
        texts.insert(cell.text);
        images.insert(QByteArray(reinterpret_cast<const char*>(cell.image.constBits()), cell.image.sizeInBytes()));
        EXPECT_EQ(file.data(Qt::ToolTipRole).toString(), QString::fromStdString(downloads()) + "/" + name);
        if (name == "notes.txt") {
            EXPECT_EQ(cell.text, name);
            continue;
        }
        // Cut, and only where it is alike: its start, what tells it apart,
        // and its end show.
        EXPECT_TRUE(cell.text.contains(QChar(0x2026))) << cell.text.toStdString();
        EXPECT_TRUE(cell.text.startsWith(name.left(2))) << cell.text.toStdString();
        const qsizetype version = name.indexOf(QStringLiteral("version "));
        if (name.startsWith(QStringLiteral("Annual"))) {
            // The other "…version 07 final.pdf" starts otherwise.
            EXPECT_TRUE(cell.text.startsWith(QStringLiteral("Annual"))) << cell.text.toStdString();
        } else if (version >= 0) {
            EXPECT_TRUE(cell.text.endsWith(name.mid(version + 8, 2) + QStringLiteral(" final.pdf")))
                << cell.text.toStdString();
        } else {
            EXPECT_TRUE(cell.text.endsWith(QStringLiteral("region.pdf"))) << cell.text.toStdString();
        }
    }
    EXPECT_EQ(texts.size(), names.size());
    EXPECT_EQ(images.size(), names.size());
    ASSERT_FALSE(saveScreenshot(*window, QStringLiteral("organizer-plan-names-1080")).isEmpty());
}

// Once automation moved files of the shown plan, its summary no longer
// counts any as ready; a new preview counts again.
TEST_F(PlanViewTest, AnOutdatedPlansSummaryClaimsNothingReady) {
    const std::string inbox = makeFolders(fixture.home() + "/Inbox");
    app->settings().setAutomationEnabled(true);
    addMoveRule("Auto", inbox, fixture.home() + "/Out", true);
    const OrganizationRule byHand = addMoveRule("By hand", inbox, fixture.home() + "/Manual");
    app->settings().setAutomationEnabled(false);
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) makeOld(writeFile(inbox + "/" + name, name));
    organizer().selectRule(byHand.id);
    openWindow(QSize(1280, 800));
    ASSERT_TRUE(previewInWindow());
    auto* summary = child<QLabel>("planSummary");
    EXPECT_EQ(summary->text(), "3 files examined · 3 matched · 3 ready · 0 with conflicts · 0 skipped");

    app->settings().setAutomationEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return question("automationQuestion") != nullptr; }));
    buttonNamed(*question("automationQuestion"), QStringLiteral("Turn On Automation"))->click();
    ASSERT_TRUE(waitUntil([&] { return organizer().isPlanOutdated(); }, std::chrono::seconds(10)));
    EXPECT_EQ(summary->text(), "Out of date: preview again · 3 files examined · 3 matched · 0 with conflicts · "
                               "0 skipped");
    ASSERT_FALSE(saveScreenshot(*window, QStringLiteral("organizer-plan-outdated-summary")).isEmpty());

    ASSERT_TRUE(waitUntil([&] { return filesBelow(inbox).empty(); }, std::chrono::seconds(10)));
    ASSERT_TRUE(previewInWindow());
    ASSERT_TRUE(waitUntil([&] { return !organizer().isPlanOutdated(); }));
    EXPECT_EQ(summary->text(), "0 files examined · 0 matched · 0 ready · 0 with conflicts · 0 skipped");
}

// What each name's distinct part is among the names of its table: numbers
// told apart by either digit, the same name twice, a name alone, a name the
// start of another, and letters alike in their first byte.
TEST(PlanNames, EachNamesDistinctPartIsWhereItDiffersFromTheMostAlike) {
    struct Case {
        std::vector<std::string> names;
        std::vector<QString> parts;
    };
    const std::vector<Case> cases{
        {{"scan 00 x.pdf", "scan 01 x.pdf", "scan 10 x.pdf"}, {"00", "1", "1"}},
        {{"same.txt", "same.txt", "other.txt"}, {"same.txt", "same.txt", "other"}},
        {{"alone.txt"}, {"alone.txt"}},
        {{"report.pdf", "report.pdf.bak"}, {"f", ".bak"}},
        {{"résumé-à.txt", "résumé-á.txt"}, {"à", "á"}},
        {{"a-1-x.pdf", "a-1-y.pdf", "b-1-x.pdf"}, {"a-1-x", "y", "b"}},
    };
    for (const Case& c : cases) {
        kestrune::OrganizationPlan plan;
        for (const std::string& name : c.names) {
            kestrune::PlannedOperation operation;
            operation.source = "/d/" + name;
            operation.destination = "/e/" + name;
            plan.operations.push_back(operation);
            plan.skipped.push_back({"/d/" + name, "R", kestrune::SkippedFile::Reason::alreadyInPlace});
        }
        PlanTableModel planned("/home/u");
        planned.setPlan(&plan, PlanFilter::all, false);
        SkippedTableModel skipped("/home/u");
        skipped.setPlan(&plan);
        for (std::size_t row = 0; row < c.names.size(); ++row) {
            const QString name = QString::fromStdString(c.names[row]);
            SCOPED_TRACE(name.toStdString());
            for (const QModelIndex& index : {planned.index(static_cast<int>(row), 1), skipped.index(static_cast<int>(row), 0)}) {
                ASSERT_EQ(index.data().toString(), name);
                const auto part = index.data(distinctPartRole).value<DistinctPart>();
                EXPECT_EQ(name.mid(part.start, part.end - part.start), c.parts[row]);
            }
        }
    }
}

// A name cut where it differs: never wider than its room, its distinct part
// whole in the number or word it lies in, its start and end as far as they
// fit, and no character drawn as one split; whole where it fits, cut in its
// middle where there is no part.
TEST(PlanNames, ANameIsCutAroundItsDistinctPart) {
    const QFontMetrics metrics(QApplication::font());
    const QString quarterly = QStringLiteral("Quarterly statement of the account version 07 final.pdf");
    const QString thumbs = QStringLiteral("Holiday photos from the coast 👍🏽 selection.zip");
    const qsizetype thumb = thumbs.indexOf(QStringLiteral("👍🏽"));
    struct Case {
        QString name;
        DistinctPart part;
        int width;
        QString shown;  // exactly, or where empty: what it holds
        QString holds;
    };
    const int narrow = metrics.horizontalAdvance(QStringLiteral("Quarte…07 final.pdf"));
    const int tiny = metrics.horizontalAdvance(QStringLiteral("Q…07"));
    const std::vector<Case> cases{
        {quarterly, {quarterly.indexOf('7'), quarterly.indexOf('7') + 1}, metrics.horizontalAdvance(quarterly),
         quarterly, {}},
        {quarterly, {quarterly.indexOf('7'), quarterly.indexOf('7') + 1}, narrow, {}, QStringLiteral("07 final.pdf")},
        {quarterly, {0, 0}, narrow, metrics.elidedText(quarterly, Qt::ElideMiddle, narrow), {}},
        // Inside the thumb's colour, which is drawn with it.
        {thumbs, {thumb + 3, thumb + 4}, narrow, {}, QStringLiteral("👍🏽 selection.zip")},
        // No room for the part with a letter of the start: cut in the middle as any name.
        {quarterly, {quarterly.indexOf('7'), quarterly.indexOf('7') + 1}, tiny,
         metrics.elidedText(quarterly, Qt::ElideMiddle, tiny), {}},
    };
    for (const Case& c : cases) {
        const QString shown = elidedAround(metrics, c.name, c.part, c.width);
        SCOPED_TRACE(shown.toStdString());
        EXPECT_LE(metrics.horizontalAdvance(shown), c.width);
        EXPECT_TRUE(shown.isValidUtf16());
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(shown, c.shown);
            continue;
        }
        EXPECT_TRUE(shown.endsWith(c.holds));
        EXPECT_TRUE(shown.startsWith(c.name.left(2)));
        EXPECT_TRUE(shown.contains(QChar(0x2026)));
    }
}

}  // namespace
}  // namespace stellwick::testing
