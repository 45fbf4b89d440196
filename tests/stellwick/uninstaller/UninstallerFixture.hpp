#pragma once

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <functional>
#include <memory>
#include <string>

#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/uninstaller/UninstallerModel.hpp"
#include "tests/kestrune/uninstaller/AppFixtures.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/qt/AppFixture.hpp"

namespace stellwick::testing {

// A fixture home with AppImages in ~/Applications and their data in the XDG
// folders, and the application's uninstaller pointed at it alone.
class UninstallerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        kestrune::testing::makeFolders(applications());
        app = makeApp();
        uninstaller().setPlaces(places());
    }
    // The application's places are the home's own, the ones places() names.
    virtual std::unique_ptr<AppModel> makeApp() {
        auto model = std::make_unique<AppModel>(fixture.environmentWithTrashInHome());
        waitUntil([&] { return !model->isRestoringScan(); });
        return model;
    }

    [[nodiscard]] UninstallerModel& uninstaller() { return static_cast<UninstallerModel&>(app->uninstaller()); }
    [[nodiscard]] std::string home() const { return fixture.home(); }
    [[nodiscard]] std::string applications() const { return fixture.home() + "/Applications"; }

    [[nodiscard]] UninstallerPlaces places() const {
        UninstallerPlaces places = UninstallerPlaces::standard(fixture.homesLibrary(), false);
        places.applicationFolders = std::vector<std::string>{applications()};
        places.baseFolders = kestrune::StandardFolders::BaseFolders{
            fixture.home() + "/.local/share", fixture.home() + "/.config", fixture.home() + "/.cache",
            fixture.home() + "/.local/state"};
        places.systemLibrary = fixture.path("system/Library");
        places.receiptsDirectory = fixture.path("system/receipts");
        places.systemAutostartFolders = {fixture.path("system/xdg/autostart")};
        places.installedIdentifiers = {{fixture.home() + "/.local/share", fixture.path("system/share")},
                                       {fixture.path("system/xdg")},
                                       {fixture.path("system/flatpak")}};
        places.privileged.runner = {};
        places.privileged.program = STELLWICK_PRIVILEGED_REMOVAL;
        places.removalCheckDelay = std::chrono::milliseconds(200);
        places.sizeChangeDebounce = std::chrono::milliseconds(200);
        return places;
    }

    // The colour of the icon an installed AppImage carries.
    static QColor iconColor(const std::string& name) {
        return QColor::fromHsv(static_cast<int>(std::hash<std::string>()(name) % 360), 200, 220);
    }

    // An AppImage named `name` with the identifier `identifier` and an icon
    // of its own, its settings, data, cache and an autostart entry. Its path.
    std::string installApp(const std::string& name, const std::string& identifier, bool withData = true) {
        const std::string path = applications() + "/" + name + ".AppImage";
        QImage icon(64, 64, QImage::Format_ARGB32);
        icon.fill(iconColor(name));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        icon.save(&buffer, "PNG");
        kestrune::testing::writeAppImage(path, identifier + ".desktop",
                                         kestrune::testing::desktopEntry(name, "1.0") + "Icon=" + name + "\n",
                                         {}, {{name + ".png", png.toStdString()}});
        if (withData) {
            kestrune::testing::writeFile(home() + "/.config/" + identifier + "/settings.json", "{\"theme\":1}");
            kestrune::testing::writeFile(home() + "/.local/share/" + identifier + "/library.db", std::string(20000, 'd'));
            kestrune::testing::writeFile(home() + "/.cache/" + identifier + "/blob", std::string(50000, 'c'));
            kestrune::testing::writeFile(home() + "/.config/autostart/" + identifier + ".desktop",
                                         "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + path + "\n");
        }
        return path;
    }

    // A menu entry in the data home that launches `program`, as the desktop
    // makes when it integrates an AppImage. Its path.
    std::string writeLauncher(const std::string& fileName, const std::string& program, const std::string& icon = {}) {
        return kestrune::testing::writeFile(home() + "/.local/share/applications/" + fileName,
                                            "[Desktop Entry]\nType=Application\nName=Launcher\nExec=\"" + program +
                                                "\" %U\nTryExec=" + program + "\n" +
                                                (icon.empty() ? std::string() : "Icon=" + icon + "\n"));
    }

    // Loads the list and waits for it.
    bool loadApps() {
        uninstaller().loadApps();
        return waitUntil([&] { return !uninstaller().isLoadingApps() && !uninstaller().isLoadingOrphans(); });
    }

    // Selects the application and waits until its report is measured and verified.
    bool selectAndWait(const std::string& path) {
        uninstaller().setSelectedAppID(path);
        return waitUntil([&] {
            const auto& model = uninstaller();
            return model.report() && !model.isLoadingDetails() && !model.isMeasuring() &&
                   !model.isVerifyingSignature();
        });
    }

    AppFixture fixture;
    std::unique_ptr<AppModel> app;
};

}  // namespace stellwick::testing
