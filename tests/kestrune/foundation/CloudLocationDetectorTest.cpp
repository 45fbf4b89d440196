/*
 * Checks how paths below a home folder are matched to cloud drives, how an item's stat record
 * turns into a cloud status, and how the drives present on disk are listed. One table of relative
 * paths is run against an ordinary home and against "/", so both must follow the same rules. The
 * listing tests build a fake home in a temporary folder instead. The remaining tests fix the
 * order, JSON form and text values of the provider and status types.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "Kestrune/foundation/CloudLocationDetector.hpp"
#include "Kestrune/foundation/FileStat.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {

// Google Test finds this through argument-dependent lookup, so it has to stay in CloudProvider's
// own namespace, outside the unnamed one below. Failed comparisons then show the kind and name.
void PrintTo(const CloudProvider& provider, std::ostream* out) {
    *out << "CloudProvider(" << static_cast<int>(provider.kind) << ", \"" << provider.name << "\")";
}

namespace {

using testing::TemporaryDirectory;

const std::string home = "/home/ada";

// The provider and the root flag are expected separately because neither follows from the other:
// the folder that holds the drives counts as a root but has no provider.
struct ProviderCase {
    const char* name;
    const char* relative;  // below the home folder
    std::optional<CloudProvider> provider;
    bool isRoot;
};

// Below Library/CloudStorage the first path component decides. Its name is cut at the first dash
// after leading dashes are skipped: "Box-Team" and "-Box" both give "Box", while "---" leaves
// nothing to cut and stays whole. Elsewhere a folder has to match as a whole component, so
// "OneDrive - Contoso" and "Mobile DocumentsX" find no provider.
const std::vector<ProviderCase> providerCases = {
    {"iCloud container folder", "Library/Mobile Documents", CloudProvider::iCloudDrive(), true},
    {"iCloud Drive root", "Library/Mobile Documents/com~apple~CloudDocs", CloudProvider::iCloudDrive(), true},
    {"document in iCloud Drive", "Library/Mobile Documents/com~apple~CloudDocs/a.txt", CloudProvider::iCloudDrive(), false},
    {"another app's container", "Library/Mobile Documents/iCloud~com~example~Notes", CloudProvider::iCloudDrive(), false},
    {"file-provider folder", "Library/CloudStorage", std::nullopt, true},
    {"OneDrive drive folder", "Library/CloudStorage/OneDrive-Personal", CloudProvider::oneDrive(), true},
    {"inside a OneDrive drive", "Library/CloudStorage/OneDrive-Personal/Work/x.docx", CloudProvider::oneDrive(), false},
    {"icloud drive folder, any case", "Library/CloudStorage/ICLOUDDrive-Archive/x", CloudProvider::iCloudDrive(), false},
    {"other provider named to the dash", "Library/CloudStorage/Box-Team/x", CloudProvider::otherFileProvider("Box"), false},
    {"leading dash skipped", "Library/CloudStorage/-Box/x", CloudProvider::otherFileProvider("Box"), false},
    {"only dashes keep the whole name", "Library/CloudStorage/---", CloudProvider::otherFileProvider("---"), true},
    {"payload keeps its letter case", "Library/CloudStorage/GoogleDrive-ada@example.com/My Drive",
     CloudProvider::otherFileProvider("GoogleDrive"), false},
    {"older OneDrive folder is a drive root", "OneDrive", CloudProvider::oneDrive(), true},
    {"inside the older OneDrive folder", "OneDrive/Notes/a.txt", CloudProvider::oneDrive(), false},
    {"sibling that only begins with OneDrive", "OneDrive - Contoso/a.txt", std::nullopt, false},
    {"trailing slash and dot components", "Library/CloudStorage/./Box-Team/a/", CloudProvider::otherFileProvider("Box"), false},
    {"trailing slash on a drive folder", "Library/CloudStorage/Box-Team/", CloudProvider::otherFileProvider("Box"), true},
    {"ordinary document", "Documents/a.txt", std::nullopt, false},
    {"the Library itself", "Library", std::nullopt, false},
    {"prefix of the container name", "Library/Mobile DocumentsX/a", std::nullopt, false},
};

TEST(CloudLocationDetector, ProviderAndRootFollowTheDriveFoldersBelowTheHome) {
    // The trailing slash given here must be dropped from the stored home, or the comparison on the
    // next line fails.
    const CloudLocationDetector detector(home + "/");
    EXPECT_EQ(detector.homeDirectory(), home);
    for (const ProviderCase& c : providerCases) {
        SCOPED_TRACE(c.name);
        const std::string path = home + "/" + c.relative;
        EXPECT_EQ(detector.provider(path), c.provider);
        EXPECT_EQ(detector.isProviderRoot(path), c.isRoot);
    }
    // A OneDrive folder counts only below the detector's own home, not below another user's.
    EXPECT_FALSE(detector.provider("/Users/other/OneDrive/a"));
}

TEST(CloudLocationDetector, AHomeOfTheRootFindsItsDriveRootsToo) {
    // Users without a home folder of their own have "/".
    const CloudLocationDetector detector("/");
    for (const ProviderCase& c : providerCases) {
        SCOPED_TRACE(c.name);
        // The home already ends in a slash here. A prefix formed by adding one more would be "//",
        // which none of these paths begins with, so the whole table is repeated to catch that.
        const std::string path = std::string("/") + c.relative;
        EXPECT_EQ(detector.provider(path), c.provider);
        EXPECT_EQ(detector.isProviderRoot(path), c.isRoot);
    }
}

TEST(CloudLocationDetector, StatusTrustsOnlyRecordsOfItemsInADrive) {
    const CloudLocationDetector detector(home);
    FileStat plain;
    FileStat dataless;
    // The two records differ in this flag alone, so it is what separates cloudOnly from local
    // below.
    dataless.flags = FileStat::datalessFlag;
    const std::string inDrive = home + "/Library/CloudStorage/Box-Team/a.pdf";
    const std::string outside = home + "/Documents/a.pdf";

    // Location is judged before the record: outside a drive even a dataless flag leaves the item
    // notCloud.
    EXPECT_EQ(detector.status(outside, dataless), CloudItemStatus::notCloud);
    EXPECT_EQ(detector.status(outside, std::nullopt), CloudItemStatus::notCloud);
    // Inside a drive a missing record reads as cloudOnly, the same answer as a dataless one; local
    // needs a record without the flag.
    EXPECT_EQ(detector.status(inDrive, std::nullopt), CloudItemStatus::cloudOnly);
    EXPECT_EQ(detector.status(inDrive, dataless), CloudItemStatus::cloudOnly);
    EXPECT_EQ(detector.status(inDrive, plain), CloudItemStatus::local);
}

TEST(CloudLocationDetector, RootsListICloudFirstThenVisibleDrivesInByteOrder) {
    TemporaryDirectory temporary;
    const std::string fakeHome = temporary / "home";
    testing::makeFolders(fakeHome);
    const CloudLocationDetector detector(fakeHome);
    // A home without either cloud folder gives an empty list, not a failure.
    EXPECT_TRUE(detector.roots().empty());

    const std::string storage = fakeHome + "/Library/CloudStorage";
    testing::makeFolders(storage + "/aDrive-x");
    testing::makeFolders(storage + "/OneDrive-Personal");
    testing::makeFolders(storage + "/Box-Team");
    testing::makeFolders(storage + "/.hidden-Drive");
    // A plain file directly in the storage folder is still expected as a root below, whereas the
    // dot folder made above is left out.
    testing::writeFile(storage + "/Zeta-file", "not a folder");
    // Byte order puts capitals before small letters, so "aDrive-x" comes last although it was
    // created first; a case-blind sort would put it at the front.
    const std::vector<CloudLocationDetector::Root> withoutICloud = {
        {CloudProvider::otherFileProvider("Box"), storage + "/Box-Team"},
        {CloudProvider::oneDrive(), storage + "/OneDrive-Personal"},
        {CloudProvider::otherFileProvider("Zeta"), storage + "/Zeta-file"},
        {CloudProvider::otherFileProvider("aDrive"), storage + "/aDrive-x"},
    };
    EXPECT_EQ(detector.roots(), withoutICloud);

    // The root reported for iCloud is this inner folder, not the "Mobile Documents" container
    // above it, even though isProviderRoot accepts both.
    const std::string driveRoot = testing::makeFolders(fakeHome + "/Library/Mobile Documents/com~apple~CloudDocs");
    const auto roots = detector.roots();
    // Four file-provider drives plus iCloud make five. The test has to stop here on another count,
    // since front() and begin() + 1 need a filled list.
    ASSERT_EQ(roots.size(), 5u);
    EXPECT_EQ(roots.front(), (CloudLocationDetector::Root{CloudProvider::iCloudDrive(), driveRoot}));
    EXPECT_EQ(std::vector(roots.begin() + 1, roots.end()), withoutICloud);
}

TEST(CloudLocationDetector, RootsOfAnUnreadableFileProviderFolderKeepICloudOnly) {
    TemporaryDirectory temporary;
    const std::string fakeHome = temporary / "home";
    const std::string driveRoot = testing::makeFolders(fakeHome + "/Library/Mobile Documents/com~apple~CloudDocs");
    testing::makeFolders(fakeHome + "/Library/CloudStorage/Box-Team");
    // The other user has to be able to pass through the temporary folder, so that CloudStorage is
    // the one place where reading is refused.
    ASSERT_EQ(::chmod(temporary.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((fakeHome + "/Library/CloudStorage").c_str(), 0), 0);
    // Root is not held back by permission bits, so the listing has to run as an ordinary user. The
    // callback returns its verdict, and the status carries it back to this process.
    const int status = testing::runAsUnprivileged([&] {
        const auto roots = CloudLocationDetector(fakeHome).roots();
        return roots == std::vector<CloudLocationDetector::Root>{{CloudProvider::iCloudDrive(), driveRoot}};
    });
    EXPECT_EQ(status, 0);
}

TEST(CloudProvider, DisplayNamesAndMapOrderFollowTheCase) {
    EXPECT_EQ(CloudProvider::iCloudDrive().displayName(), "iCloud Drive");
    EXPECT_EQ(CloudProvider::oneDrive().displayName(), "OneDrive");
    EXPECT_EQ(CloudProvider::otherFileProvider("Box").displayName(), "Box");
    // Names are compared with their letter case, so "Box" and "box" are two providers and would be
    // two keys in a map.
    EXPECT_NE(CloudProvider::otherFileProvider("Box"), CloudProvider::otherFileProvider("box"));
    // The case ranks ahead of the name: OneDrive sorts before the other file providers.
    EXPECT_LT(CloudProvider::oneDrive(), CloudProvider::otherFileProvider(""));
}

TEST(CloudProvider, JsonHasOneKeyNamingTheCaseAndRoundTrips) {
    using nlohmann::json;
    // The key names the case and its value is an object, which stays empty unless the case carries
    // a name; that name is stored under "_0".
    EXPECT_EQ(CloudProvider::iCloudDrive().encode(), json::parse(R"({"iCloudDrive": {}})"));
    EXPECT_EQ(CloudProvider::oneDrive().encode(), json::parse(R"({"oneDrive": {}})"));
    EXPECT_EQ(CloudProvider::otherFileProvider("Box").encode(), json::parse(R"({"otherFileProvider": {"_0": "Box"}})"));
    for (const CloudProvider& provider : {CloudProvider::iCloudDrive(), CloudProvider::oneDrive(),
                                          CloudProvider::otherFileProvider("Dropbox")}) {
        const auto decoded = CloudProvider::decode(provider.encode());
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, provider);
    }
    // Unknown keys are passed over as long as exactly one known key remains.
    const auto withExtraKey = CloudProvider::decode(json::parse(R"({"oneDrive": {}, "extra": 1})"));
    ASSERT_TRUE(withExtraKey);
    EXPECT_EQ(*withExtraKey, CloudProvider::oneDrive());
}

TEST(CloudProvider, JsonDecodingRejectsAnythingButOneKnownKey) {
    struct Case {
        const char* name;
        const char* json;
        CloudProvider::DecodingError::Kind kind;
        const char* description;  // empty: not compared
    };
    // The cases keep bare pointers into this string, so it must be declared before them and stay
    // unchanged while they are in use.
    const std::string oneKey = "Invalid number of keys found, expected one.";
    // Only known keys are counted. {"dropbox": {}} therefore holds none and fails like the empty
    // object, with typeMismatch; keyNotFound is kept for a known case whose "_0" is absent.
    const Case cases[] = {
        {"empty object", "{}", CloudProvider::DecodingError::Kind::typeMismatch, oneKey.c_str()},
        {"two known keys", R"({"oneDrive": {}, "iCloudDrive": {}})", CloudProvider::DecodingError::Kind::typeMismatch,
         oneKey.c_str()},
        {"only an unknown key", R"({"dropbox": {}})", CloudProvider::DecodingError::Kind::typeMismatch, oneKey.c_str()},
        {"name missing", R"({"otherFileProvider": {}})", CloudProvider::DecodingError::Kind::keyNotFound, ""},
        {"name not a text", R"({"otherFileProvider": {"_0": 3}})", CloudProvider::DecodingError::Kind::typeMismatch, ""},
        {"payload not an object", R"({"oneDrive": true})", CloudProvider::DecodingError::Kind::typeMismatch, ""},
        {"not an object", R"(["oneDrive"])", CloudProvider::DecodingError::Kind::typeMismatch, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = CloudProvider::decode(nlohmann::json::parse(c.json));
        // The error is read next and exists only after a failed decode, so a success has to end
        // the test here.
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().kind, c.kind);
        if (*c.description) {
            EXPECT_EQ(decoded.error().debugDescription, c.description);
        }
    }
}

TEST(CloudItemStatus, RawValuesAreTheCaseNames) {
    for (CloudItemStatus status : {CloudItemStatus::notCloud, CloudItemStatus::local, CloudItemStatus::cloudOnly}) {
        // Text and value must convert both ways without loss, which breaks if a case is renamed on
        // one side only.
        EXPECT_EQ(cloudItemStatus(rawValue(status)), status);
    }
    EXPECT_EQ(rawValue(CloudItemStatus::cloudOnly), "cloudOnly");
    // The lookup is exact about letter case: "cloudOnly" is known, "CloudOnly" is not.
    EXPECT_FALSE(cloudItemStatus("CloudOnly"));
    EXPECT_FALSE(cloudItemStatus(""));
}

}  // namespace
}  // namespace kestrune
