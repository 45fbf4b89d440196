#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Kestrune/uninstaller/AppFootprintReport.hpp"
#include "Kestrune/uninstaller/InstalledIdentifiers.hpp"
#include "Kestrune/uninstaller/OrphanGroup.hpp"
#include "Kestrune/uninstaller/RemovalPolicy.hpp"
#include "tests/kestrune/uninstaller/AppFixtures.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;
using testing::makeFolders;
using testing::writeFile;

// A home with its XDG folders, an application folder and a system Library,
// receipts and autostart folder of its own.
struct FixtureHome {
    TemporaryDirectory temp;
    std::string home = makeFolders(temp / "home");
    std::string apps = makeFolders(home + "/Applications");
    std::string library = home + "/Library";
    std::string systemLibrary = makeFolders(temp / "SystemLibrary");
    std::string systemAutostart = makeFolders(temp / "xdg/autostart");
    StandardFolders::BaseFolders xdg{home + "/.local/share", home + "/.config", home + "/.cache",
                                     home + "/.local/state"};

    AppInventory inventory() const { return AppInventory(home, std::vector<std::string>{apps}, xdg); }

    FootprintContext context(std::vector<InstalledApp> installed) const {
        FootprintContext context;
        context.apps = std::move(installed);
        context.systemLibrary = systemLibrary;
        context.receiptsDirectory = temp / "receipts";
        context.systemAutostartFolders = {systemAutostart};
        return context;
    }
};

const AppComponent* find(const AppFootprintReport& report, const std::string& path) {
    for (const AppComponent& component : report.components) {
        if (component.path == path) return &component;
    }
    return nullptr;
}

std::vector<std::string> paths(const AppFootprintReport& report) {
    std::vector<std::string> result;
    for (const AppComponent& component : report.components) result.push_back(component.path);
    return result;
}

TEST(FootprintAnalysis, AnAppImageGivesItsXdgDataAndAutostartJobsThenTheyBecomeLeftovers) {
    FixtureHome fixture;
    const std::string image = fixture.apps + "/Foo.AppImage";
    testing::writeAppImage(image, "org.example.Foo.desktop", testing::desktopEntry("Foo", "2.0"));
    const std::string data = makeFolders(fixture.xdg.dataHome + "/org.example.Foo");
    writeFile(data + "/state.db", "data");
    const std::string config = writeFile(fixture.xdg.configHome + "/org.example.Foo", "[settings]\n");
    const std::string cache = makeFolders(fixture.xdg.cacheHome + "/org.example.Foo");
    const std::string autostart = fixture.xdg.configHome + "/autostart";
    const std::string named = writeFile(autostart + "/org.example.Foo.desktop", "[Desktop Entry]\nExec=foo\n");
    // Not named after the identifier, but it starts the AppImage.
    const std::string tray =
        writeFile(autostart + "/foo-tray.desktop", "[Desktop Entry]\nExec=\"" + image + "\" --tray\n");
    // A user entry hiding the system's entry of the same name is the
    // system's, never this application's.
    const std::string hiding =
        writeFile(autostart + "/org.example.Foo.helper.desktop", "[Desktop Entry]\nHidden=true\nExec=/gone/helper\n");
    writeFile(fixture.systemAutostart + "/org.example.Foo.helper.desktop", "[Desktop Entry]\nExec=/usr/bin/helper\n");

    const AppInventory inventory = fixture.inventory();
    const std::vector<InstalledApp> installed = inventory.scanApplicationFolders();
    ASSERT_EQ(installed.size(), 1u);
    const InstalledApp& app = installed[0];
    ASSERT_EQ(app.bundleID, "org.example.Foo");

    const AppFootprintReport report = AppFootprintReport::build(app, fixture.context(installed), inventory);
    EXPECT_EQ(paths(report), (std::vector<std::string>{image, data, cache, config, named, tray}));
    const struct {
        std::string path;
        ComponentCategory category;
        Evidence evidence;
    } expected[] = {
        {image, ComponentCategory::application, Evidence::bundleIdentifier("org.example.Foo")},
        {data, ComponentCategory::applicationSupport, Evidence::bundleIdentifier("org.example.Foo")},
        {cache, ComponentCategory::caches, Evidence::bundleIdentifier("org.example.Foo")},
        {config, ComponentCategory::preferences, Evidence::bundleIdentifier("org.example.Foo")},
        {named, ComponentCategory::launchAgent, Evidence::bundleIdentifier("org.example.Foo")},
        {tray, ComponentCategory::launchAgent, Evidence::launchdProgram(image)},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.path);
        const AppComponent* component = find(report, e.path);
        ASSERT_NE(component, nullptr);
        EXPECT_EQ(component->category, e.category);
        EXPECT_EQ(component->evidence, std::vector<Evidence>{e.evidence});
        EXPECT_EQ(component->ownership, Ownership::verifiedExclusive());
        EXPECT_EQ(component->access, AccessStatus::ok());
        ASSERT_TRUE(component->identity);
        EXPECT_TRUE(component->identity->matches(e.path));
        EXPECT_EQ(component->measurement, SizeMeasurement::pending());
    }
    EXPECT_TRUE(report.inaccessible.empty());
    EXPECT_TRUE(report.systemFootprint.components.empty());
    EXPECT_EQ(report.signature, SignatureStatus::notYetValidated());

    // While the AppImage is installed nothing of it is a leftover.
    const auto nothingElse = [](const std::string&) { return false; };
    EXPECT_TRUE(OrphanGroup::findAll(inventory, fixture.systemLibrary, nothingElse, {fixture.systemAutostart}).empty());

    ASSERT_EQ(::unlink(image.c_str()), 0);
    const std::vector<OrphanGroup> orphans =
        OrphanGroup::findAll(inventory, fixture.systemLibrary, nothingElse, {fixture.systemAutostart});
    ASSERT_EQ(orphans.size(), 1u);
    EXPECT_EQ(orphans[0].bundleID, "org.example.Foo");
    std::vector<std::string> leftovers;
    for (const AppLeftover& item : orphans[0].items) {
        leftovers.push_back(item.path);
        EXPECT_TRUE(item.isCertain);
    }
    std::sort(leftovers.begin(), leftovers.end());
    std::vector<std::string> expectedLeftovers{data, config, cache, named};
    std::sort(expectedLeftovers.begin(), expectedLeftovers.end());
    EXPECT_EQ(leftovers, expectedLeftovers);
    EXPECT_TRUE(orphans[0].lastModified.has_value());
}

TEST(FootprintAnalysis, AFlatpakApplicationsDataIsNoLeftoverWhileItIsInstalled) {
    FixtureHome fixture;
    const std::string data = makeFolders(fixture.home + "/.var/app/org.example.Flat/data");
    writeFile(data + "/notes.txt", "mine");
    const std::string installation = makeFolders(fixture.temp / "flatpak/app/org.example.Flat/current");
    const InstalledIdentifiers registry(
        InstalledIdentifiers::Folders{{fixture.xdg.dataHome}, {}, {fixture.temp / "flatpak"}});
    const auto isInstalled = [&](const std::string& identifier) { return registry.contains(identifier); };
    const AppInventory inventory = fixture.inventory();

    EXPECT_TRUE(OrphanGroup::findAll(inventory, fixture.systemLibrary, isInstalled, {}).empty());
    // An AppImage of the same identifier does not own the Flatpak's data.
    const InstalledApp appImage{fixture.apps + "/Flat.AppImage", "Flat", "org.example.Flat", {}};
    writeFile(appImage.path, "");
    FootprintContext context = fixture.context({appImage});
    context.isInstalledByDesktop = isInstalled;
    const AppFootprintReport report = AppFootprintReport::build(appImage, context, inventory);
    const AppComponent* container = find(report, fixture.home + "/.var/app/org.example.Flat");
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->category, ComponentCategory::container);
    EXPECT_EQ(container->ownership, Ownership::shared({"org.example.Flat"}));

    testing::removeTree(fixture.temp / "flatpak/app/org.example.Flat");
    const auto orphans = OrphanGroup::findAll(inventory, fixture.systemLibrary, isInstalled, {});
    ASSERT_EQ(orphans.size(), 1u);
    EXPECT_EQ(orphans[0].items, (std::vector<AppLeftover>{{fixture.home + "/.var/app/org.example.Flat",
                                                           AppInventory::sizeOnDisk(fixture.home + "/.var/app/org.example.Flat"),
                                                           true}}));
}

TEST(FootprintAnalysis, TheDesktopsRegistryKnowsEntriesMetadataServicesAutostartAndFlatpaks) {
    TemporaryDirectory temp;
    const InstalledIdentifiers registry(InstalledIdentifiers::Folders{
        {temp / "data", temp / "usr"}, {temp / "etc"}, {temp / "flatpak"}});
    writeFile(temp / "usr/applications/org.a.Entry.desktop", "");
    writeFile(temp / "data/metainfo/org.a.Meta.metainfo.xml", "");
    writeFile(temp / "usr/dbus-1/services/org.a.Service.service", "");
    writeFile(temp / "etc/autostart/org.a.Auto.desktop", "");
    makeFolders(temp / "flatpak/app/org.a.Flat");
    writeFile(temp / "flatpak/exports/share/applications/org.a.Exported.desktop", "");
    for (const char* identifier :
         {"org.a.Entry", "org.a.Meta", "org.a.Service", "org.a.Auto", "org.a.Flat", "org.a.Exported"}) {
        EXPECT_TRUE(registry.contains(identifier)) << identifier;
    }
    for (const char* identifier : {"org.a.Missing", "", "../flatpak/app/org.a.Flat", ".hidden"}) {
        EXPECT_FALSE(registry.contains(identifier)) << identifier;
    }
}

TEST(FootprintAnalysis, NamesThatAreOnlyWordsAreNeverCertain) {
    FixtureHome fixture;
    testing::writeAppImage(fixture.apps + "/Icons.AppImage", "org.example.Icons.desktop",
                           testing::desktopEntry("icons"));
    const std::string icons = makeFolders(fixture.xdg.dataHome + "/icons/hicolor");
    const std::string fonts = makeFolders(fixture.xdg.dataHome + "/fonts");
    const AppInventory inventory = fixture.inventory();
    const auto installed = inventory.scanApplicationFolders();
    ASSERT_EQ(installed.size(), 1u);

    const AppFootprintReport report = AppFootprintReport::build(installed[0], fixture.context(installed), inventory);
    // The desktop's own folders are not even shown as named like the app.
    EXPECT_EQ(find(report, fixture.xdg.dataHome + "/icons"), nullptr);
    EXPECT_EQ(find(report, fonts), nullptr);
    // Nor are they anyone's leftovers once the application is gone.
    ::unlink((fixture.apps + "/Icons.AppImage").c_str());
    EXPECT_TRUE(OrphanGroup::findAll(inventory, fixture.systemLibrary, {}, {}).empty());
}

// A bundle may claim any identifier: one word, or a name the desktop owns,
// would offer the user's keyrings, Flatpaks or login entries as its data.
TEST(FootprintAnalysis, TheDesktopsSharedFoldersAreNeverAnApplicationsData) {
    FixtureHome fixture;
    const std::string data = fixture.xdg.dataHome;
    const std::string config = fixture.xdg.configHome;
    writeFile(data + "/keyrings/login.keyring", "secret");
    writeFile(data + "/flatpak/repo/config", "[core]\n");
    writeFile(data + "/applications/editor.desktop", "[Desktop Entry]\nExec=editor\n");
    writeFile(config + "/autostart/tray.desktop", "[Desktop Entry]\nExec=tray\n");
    makeFolders(config + "/systemd/user");
    writeFile(config + "/dconf/user", "db");
    writeFile(config + "/mimeapps.list", "[Default Applications]\n");
    writeFile(config + "/QtProject.conf", "[FileDialog]\n");  // every Qt program's
    writeFile(config + "/nautilus/accels", "x");  // a desktop application's, named in one word too
    const char* identifiers[] = {"keyrings", "flatpak", "applications", "autostart", "systemd", "dconf",
                                 "mimeapps.list", "QtProject.conf", "nautilus"};
    for (const char* identifier : identifiers) {
        // Named as the identifier too, so the name search meets the same folders.
        testing::writeBundle(fixture.apps + "/" + identifier + ".app", {{"CFBundleIdentifier", identifier}});
    }
    const AppInventory inventory = fixture.inventory();
    const std::vector<InstalledApp> installed = inventory.scanApplicationFolders();
    ASSERT_EQ(installed.size(), std::size(identifiers));
    for (const InstalledApp& app : installed) {
        SCOPED_TRACE(app.bundleID);
        const AppFootprintReport report = AppFootprintReport::build(app, fixture.context(installed), inventory);
        EXPECT_EQ(paths(report), std::vector<std::string>{app.path});
        EXPECT_TRUE(inventory.leftoversOfApp(app, std::vector<std::string>{}).empty());
    }
    EXPECT_FALSE(AppInventory::identifierNamesData("keyrings"));
    EXPECT_FALSE(AppInventory::identifierNamesData("org."));
    EXPECT_TRUE(AppInventory::identifierNamesData("org.example"));
}

// The menu entry the desktop made for an AppImage launches that AppImage: it
// is the application's own part, not a sign that a package of the same
// identifier keeps its data alive.
TEST(FootprintAnalysis, AnIntegratedAppImagesMenuEntryIsItsOwn) {
    FixtureHome fixture;
    const std::string image = fixture.apps + "/Foo.AppImage";
    testing::writeAppImage(image, "org.example.Foo.desktop", testing::desktopEntry("Foo"));
    const std::string data = makeFolders(fixture.xdg.dataHome + "/org.example.Foo");
    writeFile(data + "/state.db", "data");
    const std::string entry = fixture.xdg.dataHome + "/applications/org.example.Foo.desktop";
    writeFile(entry, "[Desktop Entry]\nType=Application\nName=Foo\nExec=\"" + image + "\" %U\nTryExec=" + image + "\n");
    const InstalledIdentifiers registry(InstalledIdentifiers::Folders{{fixture.xdg.dataHome}, {}, {}});
    const AppInventory inventory = fixture.inventory();
    const std::vector<InstalledApp> installed = inventory.scanApplicationFolders();
    ASSERT_EQ(installed.size(), 1u);
    FootprintContext context = fixture.context(installed);
    context.isInstalledBesides = [&](const std::string& identifier, const std::string& appPath) {
        return registry.containsBesides(identifier, appPath);
    };
    const RemovalPolicy policy{ProtectedPathPolicy(UserLibrary(fixture.home, fixture.xdg))};

    const AppFootprintReport report = policy.apply(AppFootprintReport::build(installed[0], context, inventory));
    EXPECT_EQ(paths(report), (std::vector<std::string>{image, entry, data}));
    for (const std::string& path : {entry, data}) {
        SCOPED_TRACE(path);
        const AppComponent* component = find(report, path);
        ASSERT_NE(component, nullptr);
        EXPECT_EQ(component->ownership, Ownership::verifiedExclusive());
        EXPECT_TRUE(component->removal.isRemovable());
    }
    EXPECT_TRUE(registry.contains("org.example.Foo"));

    // An entry that launches something else is another installation.
    writeFile(entry, "[Desktop Entry]\nType=Application\nName=Foo\nExec=/usr/bin/foo %U\n");
    const AppFootprintReport packaged = policy.apply(AppFootprintReport::build(installed[0], context, inventory));
    EXPECT_EQ(paths(packaged), (std::vector<std::string>{image, data}));
    const AppComponent* shared = find(packaged, data);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->ownership, Ownership::shared({"org.example.Foo"}));
    EXPECT_FALSE(shared->removal.isRemovable());
}

TEST(FootprintAnalysis, PlatformAppsAndAppsWithoutIdentifierGiveTheirBundleAlone) {
    FixtureHome fixture;
    makeFolders(fixture.library + "/Caches/com.apple.Tool");
    makeFolders(fixture.library + "/Caches/Tool");
    for (const InstalledApp& app : {InstalledApp{fixture.apps + "/Tool.app", "Tool", "com.apple.Tool", {}},
                                    InstalledApp{fixture.apps + "/Tool.app", "Tool", "", {}}}) {
        testing::writeBundle(app.path, {{"CFBundleIdentifier", "x"}});
        const auto report = AppFootprintReport::build(app, fixture.context({app}), fixture.inventory());
        EXPECT_EQ(paths(report), std::vector<std::string>{app.path});
        EXPECT_EQ(report.systemFootprint, SystemFootprint{});
    }
}

// A bundle of a vendor with a sister application, receipts, a login job,
// items named after the vendor and parts in the system Library.
TEST(FootprintAnalysis, VendorReceiptsJobsAndSystemPartsGetTheirOwnership) {
    FixtureHome fixture;
    const std::string tool = fixture.apps + "/Tool.app";
    const std::string editor = fixture.apps + "/Editor.app";
    testing::writeBundle(tool, {{"CFBundleIdentifier", "com.acme.tool"}, {"CFBundleExecutable", "Tool"}});
    testing::writeBundle(editor, {{"CFBundleIdentifier", "com.acme.editor"}});
    const InstalledApp app{tool, "Tool", "com.acme.tool", {}};
    const InstalledApp other{editor, "Editor", "com.acme.editor", {}};
    const std::string& L = fixture.library;
    const std::string& S = fixture.systemLibrary;
    const std::string receipts = fixture.temp / "receipts";
    const auto plist = [](const std::string& path, std::map<std::string, std::string> texts) {
        plist_t dictionary = plist_new_dict();
        for (const auto& [key, value] : texts) plist_dict_set_item(dictionary, key.c_str(), plist_new_string(value.c_str()));
        char* bytes = nullptr;
        uint32_t length = 0;
        plist_to_xml(dictionary, &bytes, &length);
        writeFile(path, std::string(bytes, length));
        std::free(bytes);
        plist_free(dictionary);
        return path;
    };
    const std::string direct = plist(receipts + "/COM.acme.Tool.pkg.plist", {{"PackageVersion", "3.1"}});
    const std::string vendorReceipt = plist(receipts + "/com.acme.runtime.plist", {});
    plist(receipts + "/com.acme.editor.plist", {});   // another application's
    plist(receipts + "/com.acme.x.editor.plist", {});  // named after it
    const std::string prefixed = makeFolders(L + "/Caches/com.acme.tool.cache");
    const std::string vendorPref = writeFile(L + "/Preferences/com.acme.shared.plist", "");
    const std::string byHost = writeFile(L + "/Preferences/ByHost/com.acme.sync.0123456789AB.plist", "");
    writeFile(L + "/Preferences/com.acme.editor.extra.plist", "");  // extends another app's identifier
    const std::string vendorFolder = makeFolders(L + "/Application Support/Acme");
    makeFolders(L + "/Application Support/Tool Helper");  // not an identifier
    plist(L + "/LaunchAgents/com.acme.sync.plist", {{"Program", tool + "/Contents/MacOS/sync"}});
    const std::string exact = makeFolders(L + "/Caches/com.acme.tool");
    // The system Library.
    const std::string daemon = plist(S + "/LaunchDaemons/com.acme.tool.plist",
                                     {{"Program", S + "/PrivilegedHelperTools/acmed"}});
    const std::string helper = writeFile(S + "/PrivilegedHelperTools/acmed", "");
    const std::string sharedDaemon = plist(S + "/LaunchDaemons/com.acme.other.plist", {{"Program", "/usr/bin/true"}});
    plist(S + "/LaunchDaemons/com.acme.elsewhere.plist", {{"Program", editor + "/Contents/MacOS/x"}});
    const std::string systemCache = makeFolders(S + "/Caches/com.acme.tool");

    const AppFootprintReport report = AppFootprintReport::build(app, fixture.context({app, other}), fixture.inventory());
    const struct {
        std::string path;
        ComponentCategory category;
        std::vector<Evidence> evidence;
        Ownership ownership;
    } expected[] = {
        {exact, ComponentCategory::caches, {Evidence::bundleIdentifier("com.acme.tool")}, Ownership::verifiedExclusive()},
        {direct,
         ComponentCategory::receipt,
         {Evidence::receipt("COM.acme.Tool.pkg", "3.1")},
         Ownership::uncertain(UncertainReason::receiptMatch)},
        {vendorReceipt, ComponentCategory::receipt, {Evidence::receipt("com.acme.runtime", std::nullopt)},
         Ownership::vendorWide("Acme")},
        {vendorFolder, ComponentCategory::applicationSupport, {Evidence::vendorPrefix("Acme")},
         Ownership::vendorWide("Acme")},
        {prefixed, ComponentCategory::caches, {Evidence::identifierPrefix("com.acme.tool.cache")},
         Ownership::uncertain(UncertainReason::identifierPrefix)},
        {byHost, ComponentCategory::preferences, {Evidence::launchdProgram(tool)}, Ownership::associated()},
        {vendorPref, ComponentCategory::preferences, {Evidence::vendorPrefix("com.acme.")},
         Ownership::vendorWide("Acme")},
        {systemCache, ComponentCategory::systemCaches, {Evidence::bundleIdentifier("com.acme.tool")},
         Ownership::verifiedExclusive()},
        {daemon, ComponentCategory::launchService, {Evidence::bundleIdentifier("com.acme.tool")},
         Ownership::verifiedExclusive()},
        {helper, ComponentCategory::helperTool, {Evidence::launchdProgram(helper)}, Ownership::verifiedExclusive()},
        {sharedDaemon, ComponentCategory::launchService, {Evidence::vendorPrefix("com.acme.")},
         Ownership::vendorWide("Acme")},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.path);
        const AppComponent* component = find(report, e.path);
        ASSERT_NE(component, nullptr);
        EXPECT_EQ(component->category, e.category);
        EXPECT_EQ(component->evidence, e.evidence);
        EXPECT_EQ(component->ownership, e.ownership);
    }
    const auto measurement = find(report, direct)->measurement;
    EXPECT_EQ(measurement, SizeMeasurement::notInspected(NotInspectedReason::listedOnly));
    // The other application's items, and a name that is no identifier.
    for (const char* absent : {"/Preferences/com.acme.editor.extra.plist", "/Application Support/Tool Helper"}) {
        EXPECT_EQ(find(report, L + absent), nullptr) << absent;
    }
    EXPECT_EQ(find(report, receipts + "/com.acme.editor.plist"), nullptr);
    EXPECT_EQ(find(report, receipts + "/com.acme.x.editor.plist"), nullptr);
    EXPECT_EQ(find(report, S + "/LaunchDaemons/com.acme.elsewhere.plist"), nullptr);
    EXPECT_EQ(report.systemFootprint.vendor, "Acme");
    // Each path once, the first phase's record winning.
    std::vector<std::string> all = paths(report);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

TEST(FootprintAnalysis, SharedAppGroupsNameTheOtherAppsAndGiveTheFamily) {
    FixtureHome fixture;
    const InstalledApp app{fixture.apps + "/Tool.app", "Tool", "com.acme.tool", {}};
    const InstalledApp other{fixture.apps + "/Studio.app", "Studio", "com.acme.studio", {}};
    const auto bundle = [](const InstalledApp& a, std::vector<std::string> groups) {
        SigningIdentity identity{a.bundleID, "TEAM", std::move(groups), false, true};
        return IndexedBundle{a.path, a.path, a.bundleID, identity, false};
    };
    FootprintContext context = fixture.context({app, other});
    context.snapshot.bundles = {bundle(app, {"TEAM.com.acme.suite", "group.com.acme.tool"}),
                                bundle(other, {"TEAM.com.acme.suite"})};
    context.validation[app.path] = SignatureStatus::validated("TEAM", {"group.com.acme.tool"});
    const std::string sharedGroup = makeFolders(fixture.library + "/Group Containers/TEAM.com.acme.suite");
    const std::string ownGroup = makeFolders(fixture.library + "/Group Containers/group.com.acme.tool");
    const std::string familyItem = makeFolders(fixture.library + "/Caches/com.acme.suite-sync");

    AppFootprintReport report = AppFootprintReport::build(app, context, fixture.inventory());
    ASSERT_NE(find(report, sharedGroup), nullptr);
    EXPECT_EQ(find(report, sharedGroup)->ownership, Ownership::shared({"Studio"}));
    EXPECT_EQ(find(report, sharedGroup)->measurement, SizeMeasurement::notInspected(NotInspectedReason::privacy));
    ASSERT_NE(find(report, ownGroup), nullptr);
    EXPECT_EQ(find(report, ownGroup)->ownership, Ownership::associated());
    EXPECT_EQ(find(report, ownGroup)->evidence, std::vector<Evidence>{Evidence::appGroup("group.com.acme.tool", true)});
    ASSERT_NE(find(report, familyItem), nullptr);
    EXPECT_EQ(find(report, familyItem)->ownership, Ownership::productFamily("suite"));

    context.snapshot.uninspectable = {"/elsewhere/Broken.app"};
    report = AppFootprintReport::build(app, context, fixture.inventory());
    EXPECT_EQ(find(report, ownGroup)->ownership, Ownership::uncertain(UncertainReason::inventoryIncomplete));
    EXPECT_FALSE(report.inventoryComplete);
    context.validation.clear();
    report = AppFootprintReport::build(app, context, fixture.inventory());
    EXPECT_EQ(find(report, ownGroup)->ownership, Ownership::uncertain(UncertainReason::signatureNotValidated));
}

TEST(FootprintAnalysis, CrashReportsAreMembersOfTheirFolder) {
    FixtureHome fixture;
    const InstalledApp app{fixture.apps + "/Tool.app", "Tool", "com.acme.tool", {}};
    testing::writeBundle(app.path, {{"CFBundleIdentifier", app.bundleID}, {"CFBundleExecutable", "Tool"}});
    const std::string reports = makeFolders(fixture.library + "/Logs/DiagnosticReports");
    for (const char* name : {"Tool-2026-01-01.ips", "Tool_crash.log", "Tool.diag", "Toolbox-2026.ips", "Other.ips"}) {
        writeFile(reports + "/" + name, "");
    }
    const auto report = AppFootprintReport::build(app, fixture.context({app}), fixture.inventory());
    const AppComponent* component = find(report, reports);
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->category, ComponentCategory::crashReports);
    EXPECT_EQ(component->members, (std::vector<std::string>{reports + "/Tool-2026-01-01.ips", reports + "/Tool.diag",
                                                            reports + "/Tool_crash.log"}));
}

TEST(FootprintAnalysis, UnreadablePlacesAreReportedAppSpecificFirst) {
    FixtureHome fixture;
    const InstalledApp app{fixture.apps + "/Tool.app", "Tool", "com.acme.tool", {}};
    testing::writeBundle(app.path, {{"CFBundleIdentifier", app.bundleID}});
    for (const std::string& folder :
         {fixture.temp.path(), fixture.home, fixture.library, fixture.home + "/.config", fixture.home + "/.local"}) {
        makeFolders(folder);
        ::chmod(folder.c_str(), 0755);
    }
    const std::string byHost = makeFolders(fixture.library + "/Preferences/ByHost");
    const std::string agents = makeFolders(fixture.library + "/LaunchAgents");
    const std::string containers = makeFolders(fixture.library + "/Containers");
    makeFolders(containers + "/com.acme.tool");
    for (const std::string& folder : {byHost, agents, containers}) ::chmod(folder.c_str(), 0700);
    ::chmod((fixture.library + "/Preferences").c_str(), 0755);
    FootprintContext context = fixture.context({app});
    context.hasFullDiskAccess = false;
    const AppInventory inventory = fixture.inventory();

    const int status = testing::runAsUnprivileged([&] {
        const auto report = AppFootprintReport::build(app, context, inventory);
        const std::vector<InaccessibleLocation> expected{
            {containers, AccessStatus::permissionDenied(), InaccessibleLocation::Relevance::appSpecific, true},
            {byHost, AccessStatus::permissionDenied(), InaccessibleLocation::Relevance::appSpecific, true},
            {agents, AccessStatus::permissionDenied(), InaccessibleLocation::Relevance::optional, true},
        };
        return report.inaccessible == expected && !report.isComplete() &&
               find(report, containers + "/com.acme.tool") == nullptr;
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace kestrune
