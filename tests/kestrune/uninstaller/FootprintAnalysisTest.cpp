/*
 * Runs the analysis of an application's files against temporary homes: fixtures lay out folders,
 * the inventory scans for applications, AppFootprintReport::build turns one of them and a
 * FootprintContext into components, and OrphanGroup::findAll tells what is left once an
 * application is gone. The tests compare category, evidence and ownership, not just presence.
 * InstalledIdentifiers is the second witness of an installation; it reaches the analysis through
 * callbacks and turns data from exclusive into shared, or keeps it from being called a leftover.
 * Scans and reports are snapshots, so a test that changes the disk has to build them again.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>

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
    // This has to stay the first member: the paths below are initialised from it in order of
    // declaration, and it is destroyed after them.
    TemporaryDirectory temp;
    std::string home = makeFolders(temp / "home");
    std::string apps = makeFolders(home + "/Applications");
    // Only the path is set here, and the same goes for the XDG folders; nothing is created. A test
    // that needs something below them makes it, so a fresh fixture also covers homes where these
    // folders are missing.
    std::string library = home + "/Library";
    std::string systemLibrary = makeFolders(temp / "SystemLibrary");
    std::string systemAutostart = makeFolders(temp / "xdg/autostart");
    StandardFolders::BaseFolders xdg{home + "/.local/share", home + "/.config", home + "/.cache",
                                     home + "/.local/state"};

    // The scan is confined to the fixture's own application folder, so applications installed on
    // the machine that runs the tests can't change the counts.
    AppInventory inventory() const { return AppInventory(home, std::vector<std::string>{apps}, xdg); }

    // Points each system place at the fixture, so the real receipts and autostart entries stay out
    // of the report. The receipts folder is named but not created. The callbacks about other
    // installations stay unset; a test that needs them assigns them afterwards.
    FootprintContext context(std::vector<InstalledApp> installed) const {
        FootprintContext context;
        context.apps = std::move(installed);
        context.systemLibrary = systemLibrary;
        context.receiptsDirectory = temp / "receipts";
        context.systemAutostartFolders = {systemAutostart};
        return context;
    }
};

// Returns a pointer into the report's own components, or null when no path is equal. It is valid
// only as long as that report lives and isn't assigned anew, so tests that rebuild a report look
// the component up again.
const AppComponent* find(const AppFootprintReport& report, const std::string& path) {
    for (const AppComponent& component : report.components) {
        if (component.path == path) return &component;
    }
    return nullptr;
}

// Keeps the order of the report. A test that compares the result with a vector therefore also
// fixes the order of the components, beginning with the application itself; tests that don't care
// about order sort it or put it in a set.
std::vector<std::string> paths(const AppFootprintReport& report) {
    std::vector<std::string> result;
    for (const AppComponent& component : report.components) result.push_back(component.path);
    return result;
}

TEST(FootprintAnalysis, AnAppImageGivesItsXdgDataAndAutostartJobsThenTheyBecomeLeftovers) {
    FixtureHome fixture;
    const std::string image = fixture.apps + "/Foo.AppImage";
    // The identifier comes from the name of the desktop file inside the image:
    // "org.example.Foo.desktop" gives "org.example.Foo", which is checked after the scan. The
    // image's own file name, Foo.AppImage, doesn't carry it.
    testing::writeAppImage(image, "org.example.Foo.desktop", testing::desktopEntry("Foo", "2.0"));
    const std::string data = makeFolders(fixture.xdg.dataHome + "/org.example.Foo");
    writeFile(data + "/state.db", "data");
    // This one is a file, not a folder, and is named exactly after the identifier. It has to be
    // found just like the folders in the data and cache homes.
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
    // The hiding entry is absent although its name begins with the identifier. The order is fixed
    // too: the application, its data, caches, preferences, then the autostart entries.
    EXPECT_EQ(paths(report), (std::vector<std::string>{image, data, cache, config, named, tray}));
    // The last row differs in its evidence: "foo-tray" says nothing about the identifier, so the
    // entry is tied to the application by its Exec line. The program there is quoted and followed
    // by "--tray", and the evidence must name the bare path of the image.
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
        // Building a report doesn't measure anything yet, nor does it check the signature. Sizes
        // start as pending and the signature as not yet validated, and a caller must not read
        // either as a result.
        EXPECT_EQ(component->measurement, SizeMeasurement::pending());
    }
    EXPECT_TRUE(report.inaccessible.empty());
    EXPECT_TRUE(report.systemFootprint.components.empty());
    EXPECT_EQ(report.signature, SignatureStatus::notYetValidated());

    // While the AppImage is installed nothing of it is a leftover.
    const auto nothingElse = [](const std::string&) { return false; };
    EXPECT_TRUE(OrphanGroup::findAll(inventory, fixture.systemLibrary, nothingElse, {fixture.systemAutostart}).empty());

    // The inventory is used again without being rebuilt. The same call gave no group a moment ago
    // and gives one now, so findAll looks at the disk each time and not at the earlier scan.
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
    // The tray entry was part of the report but isn't expected here, and neither is the hiding
    // entry. What remains are the four paths named after the identifier itself. Both sides are
    // sorted because the order of the items is not what is tested.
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
    // The three lists are data folders, configuration folders and Flatpak installations, in this
    // order. The second is left empty as no autostart entry matters here.
    const InstalledIdentifiers registry(
        InstalledIdentifiers::Folders{{fixture.xdg.dataHome}, {}, {fixture.temp / "flatpak"}});
    // The registry is captured by reference and asked again on each call, so the same callback
    // changes its answer when the Flatpak's folder is removed further down. It must not outlive
    // the registry.
    const auto isInstalled = [&](const std::string& identifier) { return registry.contains(identifier); };
    const AppInventory inventory = fixture.inventory();

    EXPECT_TRUE(OrphanGroup::findAll(inventory, fixture.systemLibrary, isInstalled, {}).empty());
    // An AppImage of the same identifier does not own the Flatpak's data.
    const InstalledApp appImage{fixture.apps + "/Flat.AppImage", "Flat", "org.example.Flat", {}};
    // The application is described by hand rather than scanned, so an empty file is enough: it
    // only has to exist at the path that the report begins with.
    writeFile(appImage.path, "");
    FootprintContext context = fixture.context({appImage});
    context.isInstalledByDesktop = isInstalled;
    const AppFootprintReport report = AppFootprintReport::build(appImage, context, inventory);
    const AppComponent* container = find(report, fixture.home + "/.var/app/org.example.Flat");
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(container->category, ComponentCategory::container);
    // No callback for names is set in this context, so the other owner can only be called by its
    // identifier.
    EXPECT_EQ(container->ownership, Ownership::shared({"org.example.Flat"}));

    testing::removeTree(fixture.temp / "flatpak/app/org.example.Flat");
    const auto orphans = OrphanGroup::findAll(inventory, fixture.systemLibrary, isInstalled, {});
    ASSERT_EQ(orphans.size(), 1u);
    // The leftover is the whole folder of the identifier, not the "data" folder inside it. Its
    // size is taken from the same function instead of a fixed number, since the space a file takes
    // depends on the file system.
    EXPECT_EQ(orphans[0].items, (std::vector<AppLeftover>{{fixture.home + "/.var/app/org.example.Flat",
                                                           AppInventory::sizeOnDisk(fixture.home + "/.var/app/org.example.Flat"),
                                                           true}}));
}

TEST(FootprintAnalysis, TheDesktopsRegistryKnowsEntriesMetadataServicesAutostartAndFlatpaks) {
    TemporaryDirectory temp;
    const InstalledIdentifiers registry(InstalledIdentifiers::Folders{
        {temp / "data", temp / "usr"}, {temp / "etc"}, {temp / "flatpak"}});
    // The files are empty on purpose. An entry without an Exec line names no program that could be
    // missing, so its file name alone counts: "org.a.Entry.desktop" without its ending is the
    // identifier. Each identifier exists in just one place, so a lookup that skips a kind of place
    // fails for exactly one of them.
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
    // Besides a name that exists nowhere, these are names that must be refused before any lookup.
    // An empty one would otherwise end at the folder itself, and "../flatpak/app/org.a.Flat" at a
    // folder made above when it is joined to a path.
    for (const char* identifier : {"org.a.Missing", "", "../flatpak/app/org.a.Flat", ".hidden"}) {
        EXPECT_FALSE(registry.contains(identifier)) << identifier;
    }
}

// An identifier is one name: read as a path, each of these would reach a
// file or folder that exists ("app/." is the installation's app folder).
// A ".." climbs only with a "/" or as the whole name, so the two other
// refusals cover it too.
TEST(FootprintAnalysis, TheDesktopsRegistryNeverLooksUpAnIdentifierAsAPath) {
    TemporaryDirectory temp;
    const InstalledIdentifiers registry(InstalledIdentifiers::Folders{{temp / "data"}, {}, {temp / "flatpak"}});
    // These are the targets that the names below would reach. Joined to the installation's app
    // folder, "../app/org.a.Flat" becomes "app/../app/org.a.Flat", which is this folder, and
    // "org.a/Sub" plus its ending is the metainfo file below. A false answer thus comes from
    // refusing the name, not from finding nothing.
    makeFolders(temp / "flatpak/app/org.a.Flat");
    writeFile(temp / "data/metainfo/org.a/Sub.metainfo.xml", "");
    writeFile(temp / "flatpak/app/.org.a.Hidden", "");
    for (const char* identifier : {"org.a/Sub", "../app/org.a.Flat", ".", "..", ".org.a.Hidden", "org.a.Flat/."}) {
        EXPECT_FALSE(registry.contains(identifier)) << identifier;
        EXPECT_FALSE(registry.nameBesides(identifier, "")) << identifier;
    }
    // The counterpart: the plain name of the same folder is found, so the refusals above don't
    // come from a registry that finds nothing at all.
    EXPECT_TRUE(registry.contains("org.a.Flat"));
}

// The launcher an integrated AppImage left behind names a program that is
// gone: no installation. A bare program name may run from another PATH, so
// only an absolute one is judged. A Flatpak runtime is installed software.
TEST(FootprintAnalysis, AMenuEntryWhoseProgramIsGoneInstallsNothingAndARuntimeIsInstalled) {
    TemporaryDirectory temp;
    const InstalledIdentifiers registry(
        InstalledIdentifiers::Folders{{temp / "data", temp / "usr"}, {}, {temp / "flatpak"}});
    const std::string program = writeFile(temp / "bin/tool", "#!/bin/sh\n");
    const std::string gone = temp / "Apps/Gone.AppImage";
    writeFile(temp / "data/applications/org.a.Gone.desktop", "[Desktop Entry]\nName=Gone\nExec=\"" + gone + "\" %U\n");
    // TryExec decides here: its program is missing, so the entry installs nothing even though the
    // program in Exec exists. TryExec is a plain path, whereas Exec is a command line whose
    // program has to be written as an argument.
    writeFile(temp / "data/applications/org.a.TryGone.desktop",
              "[Desktop Entry]\nTryExec=" + gone + "\nExec=" + testing::execArgument(program) + "\n");
    // The translated name comes first and the plain key has spaces around its equals sign. The
    // name expected below is "Here Tool", so the reader has to pass over "Name[de]" and trim both
    // sides.
    writeFile(temp / "data/applications/org.a.Here.desktop",
              "[Desktop Entry]\nName[de]=Hier\nName = Here Tool\nExec=" + testing::execArgument(program) + "\n");
    writeFile(temp / "data/applications/org.a.Bare.desktop", "[Desktop Entry]\nExec=no-such-tool-anywhere\n");
    makeFolders(temp / "flatpak/runtime/org.a.Platform/x86_64");
    for (const char* identifier : {"org.a.Here", "org.a.Bare", "org.a.Platform"}) {
        EXPECT_TRUE(registry.contains(identifier)) << identifier;
    }
    for (const char* identifier : {"org.a.Gone", "org.a.TryGone"}) {
        EXPECT_FALSE(registry.contains(identifier)) << identifier;
        EXPECT_FALSE(registry.nameBesides(identifier, "")) << identifier;
    }

    // The name another installation's entry gives; the entry that launches
    // the analysed application is its own and is passed over.
    EXPECT_EQ(registry.nameBesides("org.a.Here", ""), "Here Tool");
    // Two folders now hold an entry of this identifier. The one in "data" launches the program
    // that is given as the analysed application and is skipped, so the answer comes from "usr".
    // With an empty path, as in the call before, nothing is skipped and the entry in "data"
    // answers.
    writeFile(temp / "usr/applications/org.a.Here.desktop", "[Desktop Entry]\nName=Packaged Tool\nExec=tool\n");
    EXPECT_EQ(registry.nameBesides("org.a.Here", program), "Packaged Tool");
    // Being installed and having a name are separate answers: contains() is true for this runtime,
    // but it has no menu entry, so there is no name to give. Callers need something to fall back
    // on.
    EXPECT_FALSE(registry.nameBesides("org.a.Platform", ""));
}

TEST(FootprintAnalysis, NamesThatAreOnlyWordsAreNeverCertain) {
    FixtureHome fixture;
    // The application's name, "icons", is also the name of a shared folder in the data home, while
    // its identifier has three parts. A search by name alone would meet that folder.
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
    // Here the callback for installed identifiers is empty, so nothing outside the inventory can
    // be what keeps these folders out of the result.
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
    // Each name equals a file or folder made above, so every one of these applications has
    // something to lay claim to by its identifier.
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
        // The second way to an application's data has to refuse as well, as it doesn't go through
        // the report.
        EXPECT_TRUE(inventory.leftoversOfApp(app, std::vector<std::string>{}).empty());
    }
    // Nothing named after a one-word identifier, not even in the system Library.
    for (const char* identifier : identifiers) {
        // Names that may stand for data are skipped, because an item in the system Library with
        // such a name could rightly be the application's. The files are made only for the
        // identifiers that must not match anywhere.
        if (AppInventory::identifierNamesData(identifier)) continue;
        writeFile(fixture.systemLibrary + "/Caches/" + identifier + "/cache", "c");
        writeFile(fixture.systemLibrary + "/Preferences/" + std::string(identifier) + ".plist", "p");
    }
    // The list of applications is still the one scanned before these files were made. Only the
    // report has to be built again, because it is the report that looks for the data.
    for (const InstalledApp& app : installed) {
        SCOPED_TRACE(app.bundleID);
        const AppFootprintReport report = AppFootprintReport::build(app, fixture.context(installed), inventory);
        EXPECT_EQ(paths(report), std::vector<std::string>{app.path});
    }
    EXPECT_FALSE(AppInventory::identifierNamesData("keyrings"));
    // A dot alone doesn't make an identifier: nothing follows it in "org.", so it is refused like
    // a single word, while "org.example" has text on both sides.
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
    // The path of the analysed application goes along with the identifier, so that entries
    // launching that very application don't count as another installation. Plain contains() takes
    // no path and can't make this distinction. The lambda holds the registry by reference, so the
    // registry has to live as long as the context is used.
    context.isInstalledBesides = [&](const std::string& identifier, const std::string& appPath) {
        return registry.containsBesides(identifier, appPath);
    };
    // The report says whose a component is, and the policy then says whether it may be removed.
    // The tests read "removal" only from a report that has passed through apply().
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
    EXPECT_EQ(find(report, entry)->category, ComponentCategory::application);
    // Asked without an application, the registry does count the entry, since the image it launches
    // exists. Only the question "besides this application" passes it over.
    EXPECT_TRUE(registry.contains("org.example.Foo"));

    // An entry that launches something else is another installation.
    const std::string packaged = writeFile(fixture.temp / "usr/bin/foo", "#!/bin/sh\n");
    // The same file now launches a program that exists elsewhere. The entry drops out of the
    // report, and the data stays listed but turns from exclusive to shared, which makes it
    // unremovable. One changed Exec line moves both, because the identifier is now installed
    // besides the AppImage.
    writeFile(entry, "[Desktop Entry]\nType=Application\nName=Foo\nExec=" + testing::execArgument(packaged) + " %U\n");
    const AppFootprintReport other = policy.apply(AppFootprintReport::build(installed[0], context, inventory));
    EXPECT_EQ(paths(other), (std::vector<std::string>{image, data}));
    const AppComponent* shared = find(other, data);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->ownership, Ownership::shared({"org.example.Foo"}));
    EXPECT_FALSE(shared->removal.isRemovable());
}

// A vendor whose name is a folder the desktop owns: "com.keyrings.Vault"
// meets the data home's "keyrings" in the search for the vendor's folder.
TEST(FootprintAnalysis, AFolderTheDesktopOwnsIsNeverAVendorsFolder) {
    FixtureHome fixture;
    // The folder is created along with the file in it, in the same place where the vendor's folder
    // "Acme" is made. Only the name tells the two apart.
    const std::string keyrings = fixture.xdg.dataHome + "/keyrings";
    writeFile(keyrings + "/login.keyring", "secret");
    const std::string vendor = makeFolders(fixture.xdg.dataHome + "/Acme");
    // The vendor is taken from the middle part of the identifier: "com.keyrings.Vault" gives
    // "keyrings" and "com.acme.Tool" gives "acme". The latter has to find the folder "Acme", so
    // the comparison must not depend on case.
    const InstalledApp vault{fixture.apps + "/Vault.app", "Vault", "com.keyrings.Vault", {}};
    const InstalledApp tool{fixture.apps + "/Tool.app", "Tool", "com.acme.Tool", {}};
    for (const InstalledApp& app : {vault, tool}) testing::writeBundle(app.path, {{"CFBundleIdentifier", app.bundleID}});
    EXPECT_EQ(paths(AppFootprintReport::build(vault, fixture.context({vault, tool}), fixture.inventory())),
              std::vector<std::string>{vault.path});
    // The same search does find a vendor's own folder.
    EXPECT_EQ(paths(AppFootprintReport::build(tool, fixture.context({vault, tool}), fixture.inventory())),
              (std::vector<std::string>{tool.path, vendor}));
}

// What the desktop made when it integrated an AppImage: its menu entries,
// named after the identifier or by the integration tool, launch it. They go
// with the application (its own category, removed with it), whatever its
// identifier. Once the AppImage is deleted, the launcher left behind is a
// leftover with the data, and no longer a sign of an installation.
TEST(FootprintAnalysis, AnIntegratedAppImagesLaunchersGoWithItAndStayAsLeftoversWhenItIsDeleted) {
    FixtureHome fixture;
    const std::string image = fixture.apps + "/Foo.AppImage";
    testing::writeAppImage(image, "org.example.Foo.desktop", testing::desktopEntry("Foo"));
    const std::string plain = fixture.apps + "/Plain.AppImage";
    // This image's identifier is the single word "plain", which is too little to claim data by
    // name. Its launcher is still found below, because that match rests on the program in the Exec
    // line and not on the identifier.
    testing::writeAppImage(plain, "plain.desktop", testing::desktopEntry("Plain"));
    const std::string data = fixture.xdg.dataHome + "/org.example.Foo";
    writeFile(data + "/state.db", "data");
    const std::string applications = fixture.xdg.dataHome + "/applications";
    const std::string named = writeFile(applications + "/org.example.Foo.desktop",
                                        "[Desktop Entry]\nName=Foo\nExec=\"" + image + "\" %U\nTryExec=" + image + "\n");
    // The integration tool's file name contains no identifier, so only the Exec line leads from
    // this launcher to the image. The program is written as an escaped argument here and in quotes
    // in the entry above, and both forms have to be read as the same path.
    const std::string integrated =
        writeFile(applications + "/appimagekit_0123abcd-Foo.desktop", "[Desktop Entry]\nName=Foo\nExec=" + testing::execArgument(image) + "\n");
    const std::string plainEntry =
        writeFile(applications + "/appimagekit_4567ef01-Plain.desktop", "[Desktop Entry]\nName=Plain\nExec=" + testing::execArgument(plain) + "\n");
    const InstalledIdentifiers registry(InstalledIdentifiers::Folders{{fixture.xdg.dataHome}, {}, {}});
    const AppInventory inventory = fixture.inventory();
    const std::vector<InstalledApp> installed = inventory.scanApplicationFolders();
    ASSERT_EQ(installed.size(), 2u);
    FootprintContext context = fixture.context(installed);
    context.isInstalledBesides = [&](const std::string& identifier, const std::string& appPath) {
        return registry.containsBesides(identifier, appPath);
    };
    const RemovalPolicy policy{ProtectedPathPolicy(UserLibrary(fixture.home, fixture.xdg))};
    for (const InstalledApp& app : installed) {
        SCOPED_TRACE(app.path);
        const bool isFoo = app.path == image;
        const AppFootprintReport report = policy.apply(AppFootprintReport::build(app, context, inventory));
        const std::vector<std::string> found = paths(report);
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found.front(), app.path);
        // Only the first place is fixed, for the application itself. The rest is compared as a
        // set, which still catches a launcher that turns up with the wrong one of the two images.
        EXPECT_EQ(std::set<std::string>(found.begin() + 1, found.end()),
                  isFoo ? (std::set<std::string>{integrated, named, data}) : (std::set<std::string>{plainEntry}));
        for (const std::string& launcher : isFoo ? std::vector<std::string>{named, integrated}
                                                 : std::vector<std::string>{plainEntry}) {
            const AppComponent* component = find(report, launcher);
            ASSERT_NE(component, nullptr) << launcher;
            EXPECT_EQ(component->category, ComponentCategory::application);
            EXPECT_EQ(component->ownership, Ownership::verifiedExclusive());
            EXPECT_TRUE(component->removal.isRemovable());
        }
    }
    const auto isInstalled = [&](const std::string& identifier) { return registry.contains(identifier); };
    // While both images exist their launchers count as installations, so neither the data nor the
    // launchers may show up as left behind.
    EXPECT_TRUE(OrphanGroup::findAll(inventory, fixture.systemLibrary, isInstalled, {}).empty());

    ASSERT_EQ(::unlink(image.c_str()), 0);
    // The launcher is still on disk, but its program is gone, so it no longer speaks for an
    // installation. If it did, it would hide the data and itself from the search for leftovers
    // that follows.
    EXPECT_FALSE(registry.contains("org.example.Foo"));
    const auto orphans = OrphanGroup::findAll(inventory, fixture.systemLibrary, isInstalled, {});
    ASSERT_EQ(orphans.size(), 1u);
    EXPECT_EQ(orphans[0].bundleID, "org.example.Foo");
    std::set<std::string> items;
    for (const AppLeftover& item : orphans[0].items) items.insert(item.path);
    // Its integrator's launcher, named without an identifier, names the same missing program.
    EXPECT_EQ(items, (std::set<std::string>{data, named, integrated}));

    // A launcher of a program that exists, or of a bare name, is no leftover.
    writeFile(applications + "/org.example.Bar.desktop", "[Desktop Entry]\nExec=" + testing::execArgument(plain) + "\n");
    writeFile(applications + "/org.example.Baz.desktop", "[Desktop Entry]\nExec=baz\n");
    // Both new entries are named like identifiers, and the callback is empty, so the registry
    // can't be what excludes them. The count stays at the one group of the deleted image: the
    // first entry's program exists, and a bare "baz" isn't judged missing.
    EXPECT_EQ(OrphanGroup::findAll(inventory, fixture.systemLibrary, {}, {}).size(), 1u);
}

// An AppImage claims the identifier of a Flatpak application, another the
// identifier of a Flatpak runtime: both installations' data stay theirs,
// named as the Flatpak's menu entry names the application.
TEST(FootprintAnalysis, AFlatpakAppOrRuntimeOfTheSameIdentifierKeepsItsData) {
    FixtureHome fixture;
    const std::string flatpak = fixture.temp / "flatpak";
    // The program in the Flatpak's menu entry is an absolute path, so it must exist: an entry
    // whose program is gone would count for nothing and give no name.
    const std::string runner = writeFile(fixture.temp / "bin/flatpak", "#!/bin/sh\n");
    makeFolders(flatpak + "/app/org.example.Calc/current");
    makeFolders(flatpak + "/runtime/org.example.Platform/x86_64");
    writeFile(flatpak + "/app/org.example.Calc/current/active/export/share/applications/org.example.Calc.desktop",
              "[Desktop Entry]\nName=Calculator\nExec=" + testing::execArgument(runner) + " run org.example.Calc\n");
    makeFolders(flatpak + "/exports/share/applications");
    // The exported entry is a relative link, so it is resolved from the folder it lies in: three
    // steps up from "exports/share/applications" lead to the installation's root, and from there
    // down to the entry in the application's folder. The registry has to follow it to read the
    // name.
    ASSERT_EQ(::symlink("../../../app/org.example.Calc/current/active/export/share/applications/org.example.Calc.desktop",
                        (flatpak + "/exports/share/applications/org.example.Calc.desktop").c_str()),
              0);
    const InstalledIdentifiers registry(InstalledIdentifiers::Folders{{fixture.xdg.dataHome}, {}, {flatpak}});
    const auto isInstalled = [&](const std::string& identifier) { return registry.contains(identifier); };
    std::vector<InstalledApp> installed;
    for (const char* identifier : {"org.example.Calc", "org.example.Platform"}) {
        writeFile(fixture.xdg.dataHome + "/" + identifier + "/data", "live");
        const std::string image = fixture.apps + "/" + identifier + ".AppImage";
        testing::writeAppImage(image, std::string(identifier) + ".desktop", testing::desktopEntry(identifier));
    }
    const AppInventory inventory = fixture.inventory();
    installed = inventory.scanApplicationFolders();
    ASSERT_EQ(installed.size(), 2u);
    FootprintContext context = fixture.context(installed);
    // The Flatpak's entry launches the runner and not the AppImage, so it is not passed over as
    // the application's own and keeps speaking for the other installation.
    context.isInstalledBesides = [&](const std::string& identifier, const std::string& appPath) {
        return registry.containsBesides(identifier, appPath);
    };
    context.installedName = [&](const std::string& identifier, const std::string& appPath) {
        return registry.nameBesides(identifier, appPath);
    };
    for (const InstalledApp& app : installed) {
        SCOPED_TRACE(app.bundleID);
        const AppFootprintReport report = AppFootprintReport::build(app, context, inventory);
        const AppComponent* data = find(report, fixture.xdg.dataHome + "/" + app.bundleID);
        ASSERT_NE(data, nullptr);
        // The application has an entry with the name "Calculator", so that is shown as the other
        // owner. The runtime has none, nameBesides() gives nothing, and the identifier takes its
        // place.
        EXPECT_EQ(data->ownership,
                  Ownership::shared({app.bundleID == "org.example.Calc" ? "Calculator" : "org.example.Platform"}));
    }
    // With both AppImages gone, the data folders still have an owner on the Flatpak side. The
    // registry alone keeps them from being reported now, since the inventory no longer finds an
    // application for them.
    for (const InstalledApp& app : installed) ASSERT_EQ(::unlink(app.path.c_str()), 0);
    EXPECT_TRUE(OrphanGroup::findAll(inventory, fixture.systemLibrary, isInstalled, {}).empty());
}

TEST(FootprintAnalysis, PlatformAppsAndAppsWithoutIdentifierGiveTheirBundleAlone) {
    FixtureHome fixture;
    // Both folders would match, one by identifier and one by name. They are there so that a report
    // with nothing but the bundle shows a refusal and not an empty Library.
    makeFolders(fixture.library + "/Caches/com.apple.Tool");
    makeFolders(fixture.library + "/Caches/Tool");
    for (const InstalledApp& app : {InstalledApp{fixture.apps + "/Tool.app", "Tool", "com.apple.Tool", {}},
                                    InstalledApp{fixture.apps + "/Tool.app", "Tool", "", {}}}) {
        // The identifier written into the bundle matches neither application. The analysis has to
        // go by the InstalledApp it is given, whose identifier is "com.apple.Tool" in one round
        // and empty in the other.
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
    // Writes a property list as XML and returns its path. The dictionary takes over each value set
    // in it, so freeing the dictionary frees them too. The XML is a separate buffer of the
    // library's and is released on its own, after its bytes have been copied into the string.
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
    // The receipt's name differs in case and goes on after the identifier with ".pkg", yet it is
    // matched to "com.acme.tool". The evidence keeps the name as it is on disk, with the version
    // from PackageVersion. The ownership stays uncertain, as a name alone is only a hint.
    const std::string direct = plist(receipts + "/COM.acme.Tool.pkg.plist", {{"PackageVersion", "3.1"}});
    const std::string vendorReceipt = plist(receipts + "/com.acme.runtime.plist", {});
    plist(receipts + "/com.acme.editor.plist", {});   // another application's
    plist(receipts + "/com.acme.x.editor.plist", {});  // named after it
    // This name goes on after the identifier, so it is only uncertain. The cache named exactly
    // "com.acme.tool", made further down, is exclusive.
    const std::string prefixed = makeFolders(L + "/Caches/com.acme.tool.cache");
    const std::string vendorPref = writeFile(L + "/Preferences/com.acme.shared.plist", "");
    const std::string byHost = writeFile(L + "/Preferences/ByHost/com.acme.sync.0123456789AB.plist", "");
    writeFile(L + "/Preferences/com.acme.editor.extra.plist", "");  // extends another app's identifier
    const std::string vendorFolder = makeFolders(L + "/Application Support/Acme");
    makeFolders(L + "/Application Support/Tool Helper");  // not an identifier
    // The job starts a program inside Tool.app, which ties its label "com.acme.sync" to the tool.
    // That is what connects the ByHost file above: without its host part and ending, its name is
    // this label. The file becomes associated with the tool, with the bundle's path as evidence,
    // where it would otherwise share only the vendor prefix.
    plist(L + "/LaunchAgents/com.acme.sync.plist", {{"Program", tool + "/Contents/MacOS/sync"}});
    const std::string exact = makeFolders(L + "/Caches/com.acme.tool");
    // The system Library.
    const std::string daemon = plist(S + "/LaunchDaemons/com.acme.tool.plist",
                                     {{"Program", S + "/PrivilegedHelperTools/acmed"}});
    // Nothing in the name "acmed" points to the application. It is found through the daemon named
    // after the identifier, whose Program is this path, and so takes over that daemon's exclusive
    // ownership.
    const std::string helper = writeFile(S + "/PrivilegedHelperTools/acmed", "");
    const std::string sharedDaemon = plist(S + "/LaunchDaemons/com.acme.other.plist", {{"Program", "/usr/bin/true"}});
    // The program of this daemon lies inside Editor.app, so the daemon is the other application's
    // and must not be listed even as the vendor's. The one before runs a system program that
    // belongs to no application, and for it the vendor prefix is enough.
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
    // Receipts are shown but not measured, so their size has to say so instead of staying pending,
    // which would have a caller wait for it.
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
    // Sorting puts equal paths next to each other, so adjacent_find sees any duplicate. Several
    // rules can meet the same item: the exact cache also carries the vendor's prefix, for example.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

TEST(FootprintAnalysis, SharedAppGroupsNameTheOtherAppsAndGiveTheFamily) {
    FixtureHome fixture;
    // Neither bundle is written to disk. What the analysis knows of the two applications comes
    // from the context: names from the list, groups from the snapshot and the checked signature
    // from "validation".
    const InstalledApp app{fixture.apps + "/Tool.app", "Tool", "com.acme.tool", {}};
    const InstalledApp other{fixture.apps + "/Studio.app", "Studio", "com.acme.studio", {}};
    const auto bundle = [](const InstalledApp& a, std::vector<std::string> groups) {
        SigningIdentity identity{a.bundleID, "TEAM", std::move(groups), false, true};
        return IndexedBundle{a.path, a.path, a.bundleID, identity, false};
    };
    FootprintContext context = fixture.context({app, other});
    // Both bundles claim the suite group and only the tool claims its own. That overlap makes the
    // first group shared with "Studio", by the name in the list of applications, and leaves the
    // second to the tool.
    context.snapshot.bundles = {bundle(app, {"TEAM.com.acme.suite", "group.com.acme.tool"}),
                                bundle(other, {"TEAM.com.acme.suite"})};
    context.validation[app.path] = SignatureStatus::validated("TEAM", {"group.com.acme.tool"});
    const std::string sharedGroup = makeFolders(fixture.library + "/Group Containers/TEAM.com.acme.suite");
    const std::string ownGroup = makeFolders(fixture.library + "/Group Containers/group.com.acme.tool");
    // The shared group also yields the family: "TEAM.com.acme.suite" without its team is
    // "com.acme.suite", whose last part is the name "suite". This cache begins with that
    // identifier and is therefore put down to the family and not merely to the vendor.
    const std::string familyItem = makeFolders(fixture.library + "/Caches/com.acme.suite-sync");

    AppFootprintReport report = AppFootprintReport::build(app, context, fixture.inventory());
    ASSERT_NE(find(report, sharedGroup), nullptr);
    EXPECT_EQ(find(report, sharedGroup)->ownership, Ownership::shared({"Studio"}));
    // Group containers are listed without a look at their contents, so the size gives privacy as
    // the reason it is missing.
    EXPECT_EQ(find(report, sharedGroup)->measurement, SizeMeasurement::notInspected(NotInspectedReason::privacy));
    ASSERT_NE(find(report, ownGroup), nullptr);
    EXPECT_EQ(find(report, ownGroup)->ownership, Ownership::associated());
    EXPECT_EQ(find(report, ownGroup)->evidence, std::vector<Evidence>{Evidence::appGroup("group.com.acme.tool", true)});
    ASSERT_NE(find(report, familyItem), nullptr);
    EXPECT_EQ(find(report, familyItem)->ownership, Ownership::productFamily("suite"));

    // A bundle that can't be inspected might claim the same group, so one of them, wherever it
    // lies, takes away the certainty that nobody else uses it. The ownership falls from associated
    // to uncertain.
    context.snapshot.uninspectable = {"/elsewhere/Broken.app"};
    report = AppFootprintReport::build(app, context, fixture.inventory());
    EXPECT_EQ(find(report, ownGroup)->ownership, Ownership::uncertain(UncertainReason::inventoryIncomplete));
    EXPECT_FALSE(report.inventoryComplete);
    context.validation.clear();
    report = AppFootprintReport::build(app, context, fixture.inventory());
    // The uninspectable bundle is still in the snapshot, so two reasons for doubt apply at once.
    // The missing validation of the signature is the one that is reported.
    EXPECT_EQ(find(report, ownGroup)->ownership, Ownership::uncertain(UncertainReason::signatureNotValidated));
}

TEST(FootprintAnalysis, CrashReportsAreMembersOfTheirFolder) {
    FixtureHome fixture;
    const InstalledApp app{fixture.apps + "/Tool.app", "Tool", "com.acme.tool", {}};
    testing::writeBundle(app.path, {{"CFBundleIdentifier", app.bundleID}, {"CFBundleExecutable", "Tool"}});
    const std::string reports = makeFolders(fixture.library + "/Logs/DiagnosticReports");
    // The executable's name has to be followed by a separator. "Tool" with "-", "_" or "." after
    // it matches, while "Toolbox-2026.ips" goes on with a letter and is another program's.
    for (const char* name : {"Tool-2026-01-01.ips", "Tool_crash.log", "Tool.diag", "Toolbox-2026.ips", "Other.ips"}) {
        writeFile(reports + "/" + name, "");
    }
    const auto report = AppFootprintReport::build(app, fixture.context({app}), fixture.inventory());
    const AppComponent* component = find(report, reports);
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->category, ComponentCategory::crashReports);
    // The folder holds reports of other programs too, so the component lists its matching files as
    // members, and only those are the application's. Their order is that of the bytes: "-" before
    // "." before "_".
    EXPECT_EQ(component->members, (std::vector<std::string>{reports + "/Tool-2026-01-01.ips", reports + "/Tool.diag",
                                                            reports + "/Tool_crash.log"}));
}

TEST(FootprintAnalysis, UnreadablePlacesAreReportedAppSpecificFirst) {
    FixtureHome fixture;
    const InstalledApp app{fixture.apps + "/Tool.app", "Tool", "com.acme.tool", {}};
    testing::writeBundle(app.path, {{"CFBundleIdentifier", app.bundleID}});
    // Everything above the closed folders is opened first. Otherwise the process without
    // privileges would already be stopped at the temporary folder, and the refusals would not come
    // from the three places under test.
    for (const std::string& folder :
         {fixture.temp.path(), fixture.home, fixture.library, fixture.home + "/.config", fixture.home + "/.local"}) {
        makeFolders(folder);
        ::chmod(folder.c_str(), 0755);
    }
    const std::string byHost = makeFolders(fixture.library + "/Preferences/ByHost");
    const std::string agents = makeFolders(fixture.library + "/LaunchAgents");
    const std::string containers = makeFolders(fixture.library + "/Containers");
    makeFolders(containers + "/com.acme.tool");
    // The modes are set only once all folders have been made. Mode 0700 leaves them to their
    // owner, so the other user can see that they exist but can't list them.
    for (const std::string& folder : {byHost, agents, containers}) ::chmod(folder.c_str(), 0700);
    ::chmod((fixture.library + "/Preferences").c_str(), 0755);
    FootprintContext context = fixture.context({app});
    context.hasFullDiskAccess = false;
    const AppInventory inventory = fixture.inventory();

    // The check runs as another user, so it is folded into one bool whose outcome comes back as a
    // status, with 0 for true. A failure tells only that some part differed, not which one.
    const int status = testing::runAsUnprivileged([&] {
        const auto report = AppFootprintReport::build(app, context, inventory);
        // The order is part of the expectation: the two places that matter to this application
        // come before the optional one. The container inside the closed folder must not appear as
        // a component, because a place that can't be read is reported as such and its contents are
        // not guessed.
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
