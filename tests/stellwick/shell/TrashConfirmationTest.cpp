/*
 * Checks the question asked before items go to the Trash: its wording, the file states gathered
 * for it, and what each answer does. The first two tests call free functions on plain paths. The
 * other two run a real model and a shown main window on a fixture home and answer the message box
 * through its buttons or the keyboard. The answer clears the pending paths at once, while the
 * completion callback may come later, so a move is waited for and a refusal is given time to prove
 * that nothing follows.
 */
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/shell/MainWindow.hpp"
#include "Stellwick/views/TrashConfirmation.hpp"
#include "tests/support/qt/AppFixture.hpp"
#include "tests/support/qt/Screenshot.hpp"

namespace stellwick {
namespace {

using testing::AppFixture;
using testing::waitUntil;

TEST(TrashConfirmation, TitleAndMessage) {
    EXPECT_EQ(trashConfirmationTitle({"/Users/a/Movies/Trip.mov"}), "Move “Trip.mov” to the Trash?");
    EXPECT_EQ(trashConfirmationMessage({"/Users/a/Movies/Trip.mov"}, {}),
              "You can restore items from the Trash or with Undo.\n\n/Users/a/Movies/Trip.mov");
    // Six paths are too many to list, so the message drops them and only the title gives their
    // number. Five, taken from the same list below, are still written out one per line.
    const std::vector<std::string> six = {"/a", "/b", "/c", "/d", "/e", "/f"};
    EXPECT_EQ(trashConfirmationTitle(six), "Move 6 items to the Trash?");
    EXPECT_EQ(trashConfirmationMessage(six, {}), "You can restore items from the Trash or with Undo.");
    const std::vector<std::string> five(six.begin(), six.begin() + 5);
    EXPECT_TRUE(trashConfirmationMessage(five, {}).endsWith("/a\n/b\n/c\n/d\n/e"));
    // Code-point order: the capital O before the small i.
    EXPECT_EQ(trashConfirmationMessage(six, {"iCloud Drive", "OneDrive"}),
              "You can restore items from the Trash or with Undo.\n\n\u26A0\uFE0E OneDrive, iCloud Drive: removing "
              "these items may also remove them from your other devices.");
}

TEST(TrashConfirmation, ExpectedStatesCoverFilesOnly) {
    kestrune::testing::TemporaryDirectory folder;
    const std::string file = kestrune::testing::writeFile(folder / "a.txt", "12345");
    kestrune::testing::makeFolders(folder / "sub");
    // Neither the folder nor the missing path gets an entry, and neither makes the call fail. What
    // remains is keyed by the file's path, with size 5 for the five bytes of "12345".
    const auto expected = expectedStatesForTrash({file, folder / "sub", folder / "missing"});
    ASSERT_EQ(expected.size(), 1U);
    EXPECT_EQ(expected.at(file).size, 5);
    EXPECT_EQ(expected.at(file).path, file);
}

// Both rounds use one confirmation object and one flag. Cancelling comes first because the flag is
// never reset: after the confirmed round it could no longer show that a refusal stayed silent.
TEST(TrashConfirmation, ConfirmingMovesTheItemsAndOffersUndoCancellingStartsNothing) {
    AppFixture fixture;
    const std::string keep = kestrune::testing::writeFile(fixture.path("home/keep.txt"), "keep");
    const std::string a = kestrune::testing::writeFile(fixture.path("home/Old Report.pdf"), std::string(300, 'a'));
    const std::string b = kestrune::testing::makeFolders(fixture.path("home/Old Builds"));
    auto model = fixture.makeModel();
    MainWindow window(*model);
    window.show();
    TrashConfirmation confirmation(*model, &window);

    bool completed = false;
    confirmation.ask({keep}, [&] { completed = true; });
    ASSERT_NE(confirmation.dialog(), nullptr);
    confirmation.dialog()->findChild<QPushButton*>("cancelTrash")->click();
    EXPECT_TRUE(confirmation.paths().empty());
    // The condition never holds, so this simply lets 100 ms pass in which a wrongly started move
    // could still report itself.
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_FALSE(completed);
    EXPECT_TRUE(kestrune::testing::exists(keep));

    confirmation.ask({a, b}, [&] { completed = true; });
    QMessageBox* dialog = confirmation.dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->text(), "Move 2 items to the Trash?");
    EXPECT_TRUE(dialog->informativeText().contains(QString::fromStdString(a)));
    testing::saveScreenshot(*dialog, "trash-confirmation");
    dialog->findChild<QPushButton*>("confirmTrash")->click();
    // The paths are cleared as soon as the button is clicked, so only the callback below tells
    // that the move has ended.
    EXPECT_TRUE(confirmation.paths().empty());
    ASSERT_TRUE(waitUntil([&] { return completed; }));
    EXPECT_FALSE(kestrune::testing::exists(a));
    EXPECT_FALSE(kestrune::testing::exists(b));
    // Must hold before the next line, which reads the message through the optional.
    ASSERT_TRUE(model->undoOffer().has_value());
    EXPECT_EQ(model->undoOffer()->message, "Moved 2 items to the Trash");
    QApplication::processEvents();
    testing::saveScreenshot(window, "undo-bar-after-trash");

    // The offer is taken up through the window's own button, so this also covers the way from the
    // model to the undo bar.
    auto* undo = window.findChild<QPushButton*>("undoOfferButton");
    ASSERT_NE(undo, nullptr);
    undo->click();
    ASSERT_TRUE(waitUntil([&] { return kestrune::testing::exists(a) && kestrune::testing::exists(b); }));
}

// The keys a user presses without looking: Return answers with the default
// button and Escape with the escape button, and both must keep the item.
TEST(TrashConfirmation, ReturnAndEscapeTrashNothing) {
    AppFixture fixture;
    const std::string item = kestrune::testing::writeFile(fixture.path("home/keep.txt"), "keep");
    auto model = fixture.makeModel();
    MainWindow window(*model);
    window.show();
    TrashConfirmation confirmation(*model, &window);
    // Each key gets a fresh question on the same object, so the second round also shows that a
    // dismissed dialog does not block the next one.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        SCOPED_TRACE(key);
        bool completed = false;
        confirmation.ask({item}, [&] { completed = true; });
        QMessageBox* dialog = confirmation.dialog();
        ASSERT_NE(dialog, nullptr);
        QApplication::processEvents();
        // The key goes to the widget that has the focus, as it would for a user, and to the dialog
        // itself when no widget has it.
        QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, key);
        EXPECT_EQ(confirmation.dialog(), nullptr);
        EXPECT_TRUE(confirmation.paths().empty());
        waitUntil([] { return false; }, std::chrono::milliseconds(200));
        EXPECT_FALSE(completed);
        EXPECT_TRUE(kestrune::testing::exists(item));
    }
}

}  // namespace
}  // namespace stellwick
