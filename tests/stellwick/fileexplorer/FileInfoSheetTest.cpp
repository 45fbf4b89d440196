/*
 * Checks the file information sheet at three levels: the text helpers alone, the details loaded
 * from real files in a temporary folder, and the sheet widget itself. One fixture writes files, a
 * link and desktop entries to disk; a second builds an application model on top of it and opens
 * sheets whose launches are recorded. Details and sizes reach a sheet after it is shown, so tests
 * wait for a row or a measurement before they read what depends on it. Two tests also go through
 * the model, where a request puts a sheet into a window and its Done button ends it.
 */
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/fileexplorer/FileDetails.hpp"
#include "Stellwick/fileexplorer/FileInfoSheet.hpp"
#include "tests/support/MountedFileSystem.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/qt/AppFixture.hpp"
#include "tests/support/qt/Screenshot.hpp"

namespace stellwick {
namespace {

using kestrune::testing::makeFolders;
using kestrune::testing::writeFile;
using testing::waitUntil;

// Expected texts go through the formatter itself, so a change to its units or rounding does not
// break the sheet's tests.
QString bytesText(std::int64_t bytes) { return QString::fromStdString(kestrune::ByteFormat::string(bytes)); }

// The leading letter follows the folder flag, not the type bits in the mode: S_IFREG | 0600 and a
// plain 0600 give the same text. The octal part is not padded, so mode 0 reads "(0)".
TEST(FileDetailsText, PermissionsShowTheTypeAndTheNineBitsOnly) {
    struct Case {
        const char* name;
        std::uint16_t mode;
        bool folder;
        const char* expected;
    };
    const Case cases[] = {
        {"folder 755", 0755, true, "drwxr-xr-x (755)"},
        {"file 644", 0644, false, "-rw-r--r-- (644)"},
        {"nothing set", 0, false, "---------- (0)"},
        {"set-user-ID not shown", 04755, false, "-rwxr-xr-x (755)"},
        {"type bits ignored", S_IFREG | 0600, false, "-rw------- (600)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(permissionsText(c.mode, c.folder), QString::fromLatin1(c.expected));
    }
}

// A desktop with two applications for plain text, the editor the default,
// and one for folders.
class DetailsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string data = root / "data";
        writeFile(data + "/applications/viewer.desktop",
                  "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer %f\nMimeType=text/plain;\n");
        // The editor names no MimeType and is absent from the cache below; its tie to plain text
        // comes from mimeapps.list alone.
        writeFile(data + "/applications/editor.desktop",
                  "[Desktop Entry]\nType=Application\nName=Editor\nExec=\"/opt/editor\" --open %U\n");
        writeFile(data + "/applications/files.desktop",
                  "[Desktop Entry]\nType=Application\nName=Files\nExec=files %U\n");
        writeFile(data + "/applications/mimeinfo.cache",
                  "[MIME Cache]\ntext/plain=viewer.desktop;\ninode/directory=files.desktop;\n");
        writeFile(root / "config/mimeapps.list", "[Default Applications]\ntext/plain=editor.desktop\n");
        folder = root / "items";
        writeFile(folder + "/notes.txt", "hello");
        makeFolders(folder + "/Plain");
        makeFolders(folder + "/Tool.app/Contents");
        // The explicit length of 5 keeps the zero byte and the one after it; built from the bare
        // literal, the string would end after three bytes.
        writeFile(folder + "/blob.zzqq", std::string("\x01\x02\x03\x00\xff", 5));
        ::symlink("missing-target", (folder + "/dangling").c_str());
        // The mode is set by chmod after the write because chmod is not subject to the umask, so
        // the file has exactly 04755.
        writeFile(folder + "/setuid", "x");
        ::chmod((folder + "/setuid").c_str(), 04755);
    }

    // Both folders lie under the temporary root, so the associations are those written in SetUp
    // whatever is installed on the machine.
    [[nodiscard]] DesktopApplications desktop() const { return {{root / "config"}, {root / "data"}}; }
    [[nodiscard]] FileDetails details(const std::string& name) const {
        return loadFileDetails(folder + "/" + name, root.path(), desktop());
    }

    kestrune::testing::TemporaryDirectory root;
    std::string folder;
};

TEST_F(DetailsFixture, FoldersPackagesLinksAndMissingPaths) {
    const FileDetails plain = details("Plain");
    EXPECT_TRUE(plain.isFolder);
    EXPECT_FALSE(plain.isPackage);
    EXPECT_FALSE(plain.lastOpened.has_value());
    EXPECT_FALSE(plain.defaultApp.has_value());  // even with an application for folders
    EXPECT_TRUE(plain.otherApps.empty());
    EXPECT_TRUE(plain.permissions->startsWith(QLatin1Char('d')));
    // The owner is the user who created the folder, so this holds when the tests run as root.
    EXPECT_EQ(plain.owner, QStringLiteral("root"));

    const FileDetails package = details("Tool.app");
    EXPECT_TRUE(package.isFolder);
    EXPECT_TRUE(package.isPackage);
    EXPECT_TRUE(package.lastOpened.has_value());
    EXPECT_TRUE(package.permissions->startsWith(QLatin1Char('d')));

    // The link is described itself, not followed: its target is the relative text given to
    // symlink, although nothing exists there.
    const FileDetails link = details("dangling");
    EXPECT_EQ(link.linkTarget, QStringLiteral("missing-target"));
    EXPECT_FALSE(link.isFolder);

    EXPECT_EQ(details("setuid").permissions, QStringLiteral("-rwxr-xr-x (755)"));
    EXPECT_EQ(details("notes.txt").access, QStringLiteral("Read and write"));

    // A path that does not exist still yields a result: a generic kind and "No access", with the
    // dates, owner, permissions and link target left empty and the flags false.
    const FileDetails missing = details("gone");
    EXPECT_EQ(missing.kind, QStringLiteral("Document"));
    EXPECT_FALSE(missing.created.has_value());
    EXPECT_FALSE(missing.modified.has_value());
    EXPECT_FALSE(missing.owner.has_value());
    EXPECT_FALSE(missing.permissions.has_value());
    EXPECT_EQ(missing.access, QStringLiteral("No access"));
    EXPECT_FALSE(missing.isLocked || missing.isHidden || missing.isCloudOnly);
    EXPECT_FALSE(missing.linkTarget.has_value());
}

TEST_F(DetailsFixture, ApplicationsComeFromTheDesktopsAssociationsDefaultFirst) {
    const FileDetails text = details("notes.txt");
    ASSERT_TRUE(text.defaultApp.has_value());
    EXPECT_EQ(text.defaultApp->name, QStringLiteral("Editor"));
    // Two applications are tied to plain text and the list holds two, so the default is among them
    // and Viewer comes after it, at index 1. The sheet's menu test relies on the same position.
    ASSERT_EQ(text.otherApps.size(), 2u);
    EXPECT_EQ(text.otherApps[1].name, QStringLiteral("Viewer"));
    EXPECT_FALSE(details("blob.zzqq").defaultApp.has_value());
}

TEST(FileInfoTexts, SizesTotalsAndKindSummary) {
    kestrune::Footprint small;
    small.logical = 1000;
    small.allocated = 4096;
    small.files = 1;
    // The copy keeps allocated at 4096 and changes just the logical size, so /a and /b add up to
    // 3000 and 8192 bytes, and with /c to 4000 and 12288.
    kestrune::Footprint large = small;
    large.logical = 2000;
    const QString exact = bytesText(1000) + " (1,000 bytes), " + bytesText(4096) + " on disk";
    // No measurement yet, a full one, a partial one and a failed one each have their own wording.
    // A partial result reuses the exact text behind "At least"; its second argument, 2, does not
    // appear.
    EXPECT_EQ(infoSizeText(std::nullopt), QStringLiteral("Calculating…"));
    EXPECT_EQ(infoSizeText(kestrune::SizeMeasurement::known(small)), exact);
    EXPECT_EQ(infoSizeText(kestrune::SizeMeasurement::partial(small, 2)), "At least " + exact);
    EXPECT_EQ(infoSizeText(kestrune::SizeMeasurement::unavailable({})), QStringLiteral("Couldn’t be read"));

    const std::vector<std::string> paths{"/a", "/b", "/c"};
    std::map<std::string, kestrune::SizeMeasurement> sizes;
    EXPECT_EQ(infoTotalSizeText(paths, sizes), QStringLiteral("Calculating…"));
    sizes["/a"] = kestrune::SizeMeasurement::known(small);
    sizes["/b"] = kestrune::SizeMeasurement::known(large);
    // /c has no size yet, so the sum of the other two is shown as a lower bound. The prefix goes
    // once all three paths have an entry.
    EXPECT_EQ(infoTotalSizeText(paths, sizes), "At least " + measuredSizeText(3000, 8192, false));
    sizes["/c"] = kestrune::SizeMeasurement::known(small);
    EXPECT_EQ(infoTotalSizeText(paths, sizes), measuredSizeText(4000, 12288, false));

    std::map<std::string, FileDetails> details;
    details["/a"].kind = "Folder";
    details["/b"].kind = "Plain text";
    details["/c"].kind = "Folder";
    // Kinds are counted and joined as they stand, without a plural form.
    EXPECT_EQ(infoKindSummary(paths, details), QStringLiteral("2 Folder and 1 Plain text"));
}

class SheetFixture : public DetailsFixture {
protected:
    void SetUp() override {
        // The base SetUp has to be called here because this override replaces it; without it,
        // folder stays empty and no desktop entries exist.
        DetailsFixture::SetUp();
        app = appFixture.makeModel();
    }
    std::unique_ptr<FileInfoSheet> open(std::vector<std::string> paths) {
        auto sheet = std::make_unique<FileInfoSheet>(*app, std::move(paths), desktop());
        // Replacing the launcher before the sheet is shown makes a chosen application land in
        // launched instead of starting a process. The lambda holds this, so a sheet must not
        // outlive its fixture; the tests keep theirs in locals.
        sheet->launch = [this](const DesktopApplication& application, const std::string& path) {
            launched.emplace_back(application.name, path);
        };
        sheet->show();
        return sheet;
    }
    // Looks a row up by its label. A missing row and an empty one look alike to callers, since a
    // null QString compares equal to an empty one.
    static QString value(const FileInfoSheet& sheet, const QString& label) {
        for (const auto& [name, text] : sheet.rows()) {
            if (name == label) return text;
        }
        return {};
    }

    // Declared before app, so the model is destroyed first and the fixture that made it is still
    // there at that moment.
    testing::AppFixture appFixture;
    std::unique_ptr<AppModel> app;
    std::vector<std::pair<QString, std::string>> launched;
};

TEST_F(SheetFixture, OneFileIsMeasuredAfterItsDetailsAndOpensWithItsApplications) {
    auto sheet = open({folder + "/notes.txt"});
    // Read straight after opening, before the wait below, while the measurement is still
    // outstanding.
    EXPECT_EQ(value(*sheet, "Size"), QStringLiteral("Calculating…"));
    ASSERT_TRUE(waitUntil([&] { return sheet->sizes().size() == 1; }));
    // Just the start is compared, because the space taken on disk depends on the file system.
    EXPECT_TRUE(value(*sheet, "Size").startsWith(bytesText(5) + " (5 bytes), "));
    EXPECT_EQ(value(*sheet, "Contains"), QString());
    EXPECT_EQ(value(*sheet, "Opens with"), QStringLiteral("Editor"));
    auto* openWith = sheet->findChild<QToolButton*>("openWith");
    ASSERT_NE(openWith, nullptr);
    // Index 1 is Viewer, the entry after the default, so this shows that the menu passes on the
    // chosen application and not the default one.
    openWith->menu()->actions()[1]->trigger();
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0], std::make_pair(QStringLiteral("Viewer"), folder + "/notes.txt"));
    EXPECT_FALSE(testing::saveScreenshot(*sheet, QStringLiteral("file-info")).isEmpty());
}

TEST_F(SheetFixture, FoldersCountTheirFilesAndLinksShowTheirTarget) {
    writeFile(folder + "/Plain/a.txt", "aaaa");
    writeFile(folder + "/Plain/b.txt", "bbbb");
    auto sheet = open({folder + "/Plain"});
    ASSERT_TRUE(waitUntil([&] { return !value(*sheet, "Contains").isEmpty(); }));
    EXPECT_EQ(value(*sheet, "Contains"), QStringLiteral("2 files"));
    writeFile(folder + "/Single/a.txt", "aaaa");
    auto single = open({folder + "/Single"});
    ASSERT_TRUE(waitUntil([&] { return !value(*single, "Contains").isEmpty(); }));
    EXPECT_EQ(value(*single, "Contains"), QStringLiteral("1 file"));
    // Back to the first folder's sheet: folders have no last opened date and no default
    // application, and those rows give no text.
    EXPECT_EQ(value(*sheet, "Last opened"), QString());
    EXPECT_EQ(value(*sheet, "Opens with"), QString());

    auto link = open({folder + "/dangling"});
    ASSERT_TRUE(waitUntil([&] { return !link->details().empty(); }));
    EXPECT_EQ(value(*link, "Original"), QStringLiteral("missing-target"));
    EXPECT_EQ(value(*link, "Opens with"), QString());

    auto blob = open({folder + "/blob.zzqq"});
    ASSERT_TRUE(waitUntil([&] { return !blob->details().empty(); }));
    // A file without an application still has the row, with "No app" and no button, unlike the
    // folder and the link above, where the row gives nothing.
    EXPECT_EQ(value(*blob, "Opens with"), QStringLiteral("No app"));
    EXPECT_EQ(blob->findChild<QToolButton*>("openWith"), nullptr);
}

// A drive mounted inside a folder is left out of its size and its count, as
// the scan leaves it out: the sheet and the scan agree on the folder.
TEST_F(SheetFixture, AFileSystemMountedInsideIsNotCounted) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root; CI runs the tests as root";
    // Home's own files make 3000 + 1000 = 4000 bytes in two files. The drive's three files must
    // change neither number.
    writeFile(folder + "/Home/own.txt", std::string(3000, 'o'));
    writeFile(folder + "/Home/notes/two.txt", std::string(1000, 't'));
    kestrune::testing::MountedFileSystem drive(folder + "/Home/drive", "tmpfs", "size=8m");
    // Without the mount, the files below would be ordinary contents of Home and would be counted,
    // so the test stops here.
    ASSERT_TRUE(drive.isMounted());
    writeFile(drive / "big.bin", std::string(500'000, 'b'));
    writeFile(drive / "more/small.txt", "s");
    writeFile(drive / "more/other.txt", "o");
    auto sheet = open({folder + "/Home"});
    ASSERT_TRUE(waitUntil([&] { return !value(*sheet, "Contains").isEmpty(); }));
    EXPECT_EQ(value(*sheet, "Contains"), QStringLiteral("2 files"));
    EXPECT_TRUE(value(*sheet, "Size").startsWith(bytesText(4000) + " (4,000 bytes), ")) << value(*sheet, "Size").toStdString();
    // On the drive itself everything is counted.
    auto inside = open({drive.path()});
    ASSERT_TRUE(waitUntil([&] { return !value(*inside, "Contains").isEmpty(); }));
    EXPECT_EQ(value(*inside, "Contains"), QStringLiteral("3 files"));
}

// Every text of the sheet is whole: a wrapped value gets the lines it needs,
// a one-line text its width, and the sheet lies inside the window.
void expectWholeTexts(QWidget& sheet, const QWidget& window) {
    for (const QLabel* label : sheet.findChildren<QLabel*>()) {
        // Labels that are hidden, empty or show a picture have no text to cut off. Visibility is
        // asked relative to the sheet, so it does not depend on the window being on screen.
        if (!label->isVisibleTo(&sheet) || label->text().isEmpty() || !label->pixmap().isNull()) continue;
        SCOPED_TRACE(label->text().toStdString());
        const QRect room = label->contentsRect();
        // A wrapped label is judged by the height its text needs at its present width, a single
        // line by its full advance. These are expectations, not assertions, so one run reports
        // each label that is cut off.
        if (label->wordWrap()) {
            EXPECT_GE(room.height(), label->heightForWidth(label->width()));
        } else {
            const QFontMetrics metrics(label->font());
            EXPECT_GE(room.width(), metrics.horizontalAdvance(label->text()));
            EXPECT_GE(room.height(), metrics.height());
        }
    }
    EXPECT_LE(sheet.height(), window.height());
}

// A large folder's size line, long enough to wrap, at the window's usual size.
TEST_F(SheetFixture, TheSizeOfALargeFolderIsShownWhole) {
    // Its folder's path has spaces, so "Where" wraps too.
    const std::string home = makeFolders(folder + "/Shared with the whole family/Photos of the summer holidays/Home");
    writeFile(home + "/notes.txt", "n");
    const int fd = ::open((home + "/disk.img").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Sets the length without writing any data, so the huge file takes hardly any disk space. With
    // the one byte of notes.txt the folder comes to 1,234,567,890,123 bytes, the number expected
    // below.
    ASSERT_EQ(::ftruncate(fd, 1'234'567'890'122), 0);
    ::close(fd);
    QWidget window;
    presentFileInfoSheets(*app, &window);
    window.show();
    struct Case {
        std::vector<std::string> paths;
        QString screenshot;
    };
    // Two items, one gone: the total is "At least …", the longest size line.
    const Case cases[] = {{{home}, QStringLiteral("file-info-large")},
                          {{home, folder + "/gone"}, QStringLiteral("file-info-at-least")}};
    // Two window sizes with two cases each give four rounds, with screenshots named like
    // "file-info-large-1280".
    for (const QSize size : {QSize(1280, 800), QSize(1080, 620)}) {
        window.resize(size);
        for (const Case& c : cases) {
            const QString name = c.screenshot + QStringLiteral("-%1").arg(size.width());
            SCOPED_TRACE(name.toStdString());
            app->setInfoRequest(InfoRequest{QUuid::createUuid(), c.paths});
            auto* shown = window.findChild<FileInfoSheet*>();
            ASSERT_NE(shown, nullptr);
            // The missing path also gets an entry in sizes, so the second case reaches 2 instead
            // of waiting in vain.
            ASSERT_TRUE(waitUntil([&] { return shown->sizes().size() == c.paths.size(); }));
            // Lets pending layout work finish after the size text has changed; the geometry
            // checked next would otherwise be out of date.
            QCoreApplication::processEvents();
            // Uses contains, not startsWith, because the second case puts "At least" in front.
            EXPECT_TRUE(value(*shown, "Size").contains(QStringLiteral("(1,234,567,890,123 bytes), ")))
                << value(*shown, "Size").toStdString();
            expectWholeTexts(*shown, window);
            EXPECT_FALSE(testing::saveScreenshot(*shown, name).isEmpty());
            // The sheet must be gone before the next round, or findChild could return the old one.
            // Deferred deletions are sent by hand because control has not returned to an event
            // loop. If that destroyed the sheet, the QPointer is null and the delete does nothing;
            // if not, the delete removes it.
            QPointer<FileInfoSheet> closed(shown);
            shown->findChild<QPushButton*>("infoDone")->click();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            delete closed.data();
        }
    }
}

TEST_F(SheetFixture, ManyItemsListEightNamesAndTheirCommonFolder) {
    std::vector<std::string> paths;
    for (int i = 1; i <= 9; ++i) paths.push_back(writeFile(folder + "/many/file" + std::to_string(i) + ".txt", "12"));
    auto sheet = open(paths);
    // Nine files of two bytes give 18 bytes in total, and nine names less the eight listed leave
    // "and 1 more".
    ASSERT_TRUE(waitUntil([&] { return sheet->sizes().size() == 9; }));
    EXPECT_TRUE(sheet->texts().contains("and 1 more"));
    EXPECT_TRUE(sheet->texts().contains("9 items"));
    EXPECT_FALSE(value(*sheet, "Where").isEmpty());
    EXPECT_TRUE(value(*sheet, "Size").startsWith(bytesText(18) + " (18 bytes)"));

    // Seven files from the first folder plus notes.txt make eight, exactly the number listed, so
    // no remainder line appears.
    paths.resize(7);
    paths.push_back(folder + "/notes.txt");  // eight, one from another folder: no "Where"
    auto mixed = open(paths);
    EXPECT_EQ(value(*mixed, "Where"), QString());
    EXPECT_FALSE(mixed->texts().contains("and 1 more"));

    // The application's sheet offers the applications of its environment's
    // folders, never the machine's; Done closes it and the request it answered.
    writeFile(appFixture.path("data/applications/pad.desktop"),
              "[Desktop Entry]\nType=Application\nName=Fixture Pad\nExec=pad %f\nMimeType=text/plain;\n");
    writeFile(appFixture.path("data/applications/mimeinfo.cache"), "[MIME Cache]\ntext/plain=pad.desktop;\n");
    // One request is set before the presenter is attached and another, with a new id, after it, so
    // the presenter meets both a waiting request and a change.
    app->setInfoRequest(InfoRequest{QUuid::createUuid(), {folder + "/notes.txt"}});
    QWidget window;
    presentFileInfoSheets(*app, &window);
    app->setInfoRequest(InfoRequest{QUuid::createUuid(), {folder + "/notes.txt"}});
    auto* shown = window.findChild<FileInfoSheet*>();
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !value(*shown, "Opens with").isEmpty(); }));
    // The same file gives "Editor" with the fixture's own desktop, so this name shows that the
    // presenter read the application's data folder.
    EXPECT_EQ(value(*shown, "Opens with"), QStringLiteral("Fixture Pad"));
    shown->findChild<QPushButton*>("infoDone")->click();
    // The click runs its handlers before it returns, so the request must already be cleared here,
    // without waiting.
    EXPECT_FALSE(app->infoRequest().has_value());
}

}  // namespace
}  // namespace stellwick
