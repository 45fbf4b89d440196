/*
 * Builds a sandbox container on disk and checks the hints about user data in it: how many
 * documents it holds, which recovery folders lie in its Library, and whether the search ran to its
 * end.
 */
#include <gtest/gtest.h>

#include "Kestrune/uninstaller/ContainerInspector.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;
using testing::makeFolders;
using testing::writeFile;

TEST(ContainerInspector, CountsDocumentsAndFindsRecoveryFoldersOutsideCaches) {
    TemporaryDirectory temp;
    const std::string container = makeFolders(temp / "org.example.Foo");
    const std::string library = makeFolders(container + "/Data/Library");
    // Without a Documents folder the count is absent, not zero.
    EXPECT_EQ(ContainerInspector::userDataHints(container, 5, 4000), (UserDataHints{std::nullopt, {}, true}));

    writeFile(container + "/Data/Documents/.hidden", "");
    writeFile(container + "/Data/Documents/one.txt", "");
    makeFolders(container + "/Data/Documents/two");
    const std::string autosave = makeFolders(library + "/Autosave Information");
    makeFolders(autosave + "/Unsaved inside");  // not looked into
    writeFile(library + "/autosave.plist", "");  // a file is no place
    makeFolders(library + "/Caches/AutoRecovery");
    const std::string recoveryCaches = makeFolders(library + "/AutoRecovery Caches");
    // Counted from Library this is the fifth level, so the depth limit of 5 still reaches it; the
    // folder below "e" is on the sixth.
    const std::string deep = makeFolders(library + "/a/b/c/d/Recovered Items");
    makeFolders(library + "/a/b/c/d/e/Recovered Too Deep");
    // Three entries lie in Documents, but the hidden one isn't counted, which gives 2.
    EXPECT_EQ(ContainerInspector::userDataHints(container, 5, 4000),
              (UserDataHints{2, {recoveryCaches, autosave, deep}, true}));

    // The folder limit cuts the search short and says so.
    const auto limited = ContainerInspector::userDataHints(container, 5, 2);
    ASSERT_TRUE(limited);
    EXPECT_FALSE(limited->complete);
    EXPECT_EQ(limited->documentsItems, 2);

    EXPECT_FALSE(ContainerInspector::userDataHints(temp / "missing", 5, 4000));
}

}  // namespace
}  // namespace kestrune
