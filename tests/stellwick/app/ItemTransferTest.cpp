/*
 * Sends a synthetic drag and drop to the tables of both explorers and follows the file through the
 * move or copy, the journal and the undo. The four runs, each explorer with and without Alt,
 * differ only in how the screen is built; from the drop on they share one path. The transfer runs
 * in the background, so the checks wait for its results rather than reading them straight after
 * the event. At the end a second model on the same fixture reads the journal again.
 */
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Kestrune/fileops/FileOperationRecord.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/diskexplorer/AnalyzerSectionModel.hpp"
#include "Stellwick/diskexplorer/DiskAnalyzerView.hpp"
#include "Stellwick/diskexplorer/FolderTableView.hpp"
#include "Stellwick/fileexplorer/ExplorerModel.hpp"
#include "Stellwick/fileexplorer/FileExplorerView.hpp"
#include "Stellwick/fileexplorer/FileTableView.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/qt/AppFixture.hpp"

namespace stellwick {
namespace {

using kestrune::testing::exists;
using kestrune::testing::readFile;
using kestrune::testing::writeFile;
using testing::waitUntil;

// Selects which screen a run builds.
enum class Explorer { disk, file };

// Files dragged in from another application (the event has no source widget)
// and dropped on the open folder's table of either explorer: the same rule
// and the same journaled, undoable batch.
TEST(ItemTransfer, BothExplorersMoveADropFromAnotherApplicationAndCopyItWithAlt) {
    for (const Explorer explorer : {Explorer::disk, Explorer::file}) {
        for (const bool alt : {false, true}) {
            SCOPED_TRACE(std::string(explorer == Explorer::disk ? "Disk Explorer" : "File Explorer") +
                         (alt ? ", Alt held" : ", no key"));
            // A fresh home for each run, so that no file or journal record of an earlier
            // combination is left over.
            testing::AppFixture fixture;
            const std::string folder = fixture.home() + "/Projects";
            writeFile(folder + "/keep.txt", "k");
            const std::string source = writeFile(fixture.home() + "/Elsewhere/report.pdf", "pdf bytes");
            const std::string arrived = folder + "/report.pdf";
            std::unique_ptr<AppModel> app = fixture.makeModel();

            std::unique_ptr<QWidget> screen;
            QWidget* viewport = nullptr;
            if (explorer == Explorer::disk) {
                // The disk explorer shows a scanned tree, so the folder is scanned before its
                // screen is made.
                ASSERT_TRUE(testing::scanAndWait(*app, folder));
                screen.reset(makeDiskExplorerScreen(*app));
                screen->resize(1280, 800);
                screen->show();
                auto* view = screen->findChild<DiskAnalyzerView*>();
                // findChild searches only below the widget; this covers a screen that is itself
                // the view.
                if (view == nullptr) view = qobject_cast<DiskAnalyzerView*>(screen.get());
                ASSERT_NE(view, nullptr);
                // The single row is keep.txt. Waiting for it makes sure the table is filled before
                // the drop point is chosen.
                ASSERT_TRUE(waitUntil([&] { return view->table()->itemModel().rowCount() == 1; }));
                viewport = view->table()->viewport();
            } else {
                auto* model = dynamic_cast<ExplorerModel*>(&app->explorer());
                ASSERT_NE(model, nullptr);
                // No scan is needed here: the file explorer is simply sent to the folder.
                model->navigate(folder, std::nullopt, true);
                auto* view = new FileExplorerView(*app, *model);
                // The unique_ptr takes ownership at once, so a failed assertion later still frees
                // the view.
                screen.reset(view);
                screen->resize(1280, 760);
                screen->show();
                viewport = view->table()->viewport();
            }
            // Below the rows: the open folder itself.
            const QPoint point(viewport->width() / 2, viewport->height() - 10);
            // The events keep only a pointer to this object, so it has to outlive both of them.
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(source))});
            const Qt::KeyboardModifiers keys = alt ? Qt::AltModifier : Qt::NoModifier;
            // A drag enters before it drops, as in a real session. Both actions are offered, which
            // leaves the choice between move and copy to the receiver and the Alt key.
            QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, keys);
            QApplication::sendEvent(viewport, &enter);
            QDropEvent drop(QPointF(point), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, keys);
            QApplication::sendEvent(viewport, &drop);
            EXPECT_TRUE(drop.isAccepted());

            // The file can appear before its record is in the journal, so both are awaited.
            ASSERT_TRUE(waitUntil([&] { return exists(arrived) && !app->recentOperations().empty(); }));
            EXPECT_EQ(readFile(arrived), "pdf bytes");
            // With Alt the source is still there after the copy; without it the move has taken it
            // away.
            EXPECT_EQ(exists(source), alt);
            // Taken by value: the record is compared again after the undo and after the model that
            // held it is gone.
            const kestrune::FileOperationRecord record = app->recentOperations().front();
            EXPECT_EQ(record.kind, alt ? kestrune::FileOperationKind::copy : kestrune::FileOperationKind::move);
            EXPECT_EQ(record.sourcePath, source);
            EXPECT_EQ(record.destinationPath, arrived);
            EXPECT_FALSE(app->alert().has_value());

            // Undone from the journal: the copy goes to the Trash, the move goes back.
            bool undone = false;
            app->undo(app->lastUndoableRecords(), [&] { undone = true; });
            ASSERT_TRUE(waitUntil([&] { return undone; }));
            EXPECT_FALSE(exists(arrived));
            // Holds for both kinds: a copy never touched the source, and an undone move has put it
            // back.
            EXPECT_EQ(readFile(source), "pdf bytes");
            // The view was built on references to the model, so it must go before the model does.
            screen.reset();

            // The journal outlives the model: a new one reads the record back.
            app.reset();
            const std::unique_ptr<AppModel> reopened = fixture.makeModel();
            const auto& journal = reopened->recentOperations();
            EXPECT_TRUE(std::any_of(journal.begin(), journal.end(), [&](const kestrune::FileOperationRecord& entry) {
                return entry.id == record.id;
            }));
        }
    }
}

}  // namespace
}  // namespace stellwick
