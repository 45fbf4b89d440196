/*
 * Checks three steps of reading a signature: which app groups of an entitlement are accepted,
 * which status a check's result code becomes, and what the inspector answers for folders on disk.
 * The first two tests are tables of independent rows, and SCOPED_TRACE names the failing row. The
 * last test works on real folders and a process without privileges, since an unreadable folder
 * can't be shown by values alone.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Kestrune/uninstaller/CodeSignatureInspecting.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using Entitlement = AppGroupsEntitlement;

TEST(SigningIdentity, AcceptsGroupsByPrefixDropsTheRestAndSortsThemOnce) {
    const std::optional<std::string> team = "ABCDE12345";
    const struct {
        const char* name;
        Entitlement entitlement;
        std::optional<std::string> team;
        // The flag in an expected AppGroups is true only for the entitlement that is not a list of
        // texts. Entries dropped from a proper list, even all of them, leave it false.
        AppGroups expected;
    } cases[] = {
        {"no key", {}, team, {}},
        {"a single text", {Entitlement::Kind::other, {}}, team, {{}, true}},
        {"group. alone is dropped, one more character is kept",
         {Entitlement::Kind::texts, {"group.", "group.x"}}, team, {{"group.x"}, false}},
        {"team prefix needs a character after the dot",
         {Entitlement::Kind::texts, {"ABCDE12345.", "ABCDE12345.a", "OTHERTEAM1.a"}}, team, {{"ABCDE12345.a"}, false}},
        {"a slash, dot or dot-dot is dropped even as a group",
         {Entitlement::Kind::texts, {"group.a/b", ".", "..", ""}}, team, {}},
        {"duplicates once, sorted",
         {Entitlement::Kind::texts, {"group.b", "group.a", "group.b"}}, team, {{"group.a", "group.b"}, false}},
        {"without a team only group. entries",
         {Entitlement::Kind::texts, {"ABCDE12345.a", "group.z"}}, std::nullopt, {{"group.z"}, false}},
        {"an empty team is no team", {Entitlement::Kind::texts, {".a"}}, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(acceptedAppGroups(c.entitlement, c.team), c.expected);
    }
}

TEST(SignatureStatus, MapsTheCheckAndTheIdentityReadAfterIt) {
    const SigningIdentity signedOne{"org.example.App", "TEAM", {"group.a"}, false, true};
    SigningIdentity malformed = signedOne;
    malformed.appGroups.clear();
    malformed.malformedGroups = true;
    // Only a result of 0 lets the identity decide: with groups it is validated, with malformed
    // groups it is malformed, and with no identity it is still invalid(0). The other rows have no
    // identity, so the code alone picks unsigned, unreadable or invalid, and the last two keep the
    // code they came from.
    const struct {
        std::int32_t check;
        std::optional<SigningIdentity> identity;
        SignatureStatus expected;
        const char* text;
    } cases[] = {
        {0, signedOne, SignatureStatus::validated("TEAM", {"group.a"}), "Signature verified"},
        {0, malformed, SignatureStatus::malformed("TEAM"), "Signature verified, but its app groups are malformed"},
        {0, std::nullopt, SignatureStatus::invalid(0), "Signature not valid (the app may have been modified)"},
        {-67062, std::nullopt, SignatureStatus::unsignedCode(), "Not signed"},
        {-67068, std::nullopt, SignatureStatus::unreadable(-67068), "Signature couldn’t be read"},
        {-67026, std::nullopt, SignatureStatus::unreadable(-67026), "Signature couldn’t be read"},
        {-36, std::nullopt, SignatureStatus::unreadable(-36), "Signature couldn’t be read"},
        {-54, std::nullopt, SignatureStatus::unreadable(-54), "Signature couldn’t be read"},
        {-67030, std::nullopt, SignatureStatus::invalid(-67030), "Signature not valid (the app may have been modified)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.check);
        const SignatureStatus status = signatureStatusForCheck(c.check, c.identity);
        EXPECT_EQ(status, c.expected);
        EXPECT_EQ(status.description(), c.text);
    }
    // Malformed groups don't undo the verification, but they yield no verified groups, so a caller
    // can't read isVerified() as a promise that there are groups to use.
    EXPECT_TRUE(SignatureStatus::malformed("TEAM").isVerified());
    EXPECT_TRUE(SignatureStatus::malformed("TEAM").verifiedGroups().empty());
    EXPECT_EQ(SignatureStatus::validated("TEAM", {"group.a"}).verifiedGroups(), std::vector<std::string>{"group.a"});
    EXPECT_FALSE(SignatureStatus::unsignedCode().isVerified());
    EXPECT_EQ(SignatureStatus::notYetValidated().description(), "Checking signature…");
}

TEST(SecurityFrameworkInspector, EveryReadableApplicationIsUnsignedWithoutIdentity) {
    testing::TemporaryDirectory temp;
    const std::string app = testing::makeFolders(temp / "Foo.app/Contents");
    const SecurityFrameworkInspector inspector;
    EXPECT_EQ(inspector.identity(temp / "Foo.app"), std::nullopt);
    EXPECT_EQ(inspector.validate(temp / "Foo.app"), SignatureStatus::unsignedCode());
    // A missing bundle must not pass for an unsigned one: it gives the same status as the
    // unreadable folder below.
    EXPECT_EQ(inspector.validate(temp / "missing.app"), SignatureStatus::unreadable(-67068));

    // The parent is opened to everyone so that the refusal comes from Foo.app's own mode 0700, not
    // from the folder above it.
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((temp / "Foo.app").c_str(), 0700), 0);
    EXPECT_EQ(testing::runAsUnprivileged([&] {
                  return inspector.validate(temp / "Foo.app") == SignatureStatus::unreadable(-67068);
              }),
              0);
}

}  // namespace
}  // namespace kestrune
