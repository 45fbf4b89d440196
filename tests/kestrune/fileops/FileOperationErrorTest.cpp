/*
 * Pins down the user-visible sentence of each error, what makes two errors equal, and which
 * accessor returns which part of the payload. The errors come from named factory functions and are
 * plain values, so no file is touched and the paths need not exist. Other tests compare whole
 * errors and match journal messages against errorDescription(), so they lean on the behaviour
 * fixed here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kestrune/fileops/FileOperationError.hpp"

namespace kestrune {
namespace {

using Error = FileOperationError;

// One row of the sentence table: the label shown on failure, the error, and the exact UTF-8 text
// expected, curly quotes and apostrophes included.
struct MessageCase {
    const char* name;
    Error error;
    const char* message;
};

// Sentences normally quote the last path component alone: “/a/b/notes.txt” becomes “notes.txt”,
// and “/a/folder/” still gives “folder”. destinationInvalid and invalidName quote their text
// whole, because there the full path or the slash is what the user has to see. notReversible and
// underlying end with the given text as it is, so no full stop is added after it.
TEST(FileOperationError, EachCaseGivesItsSentenceWithTypographicQuotes) {
    const std::vector<MessageCase> cases = {
        {"sourceMissing names the last component", Error::sourceMissing("/Users/x/Documents/report.pdf"),
         "“report.pdf” no longer exists."},
        {"destinationExists", Error::destinationExists("/a/b/notes.txt"),
         "An item named “notes.txt” already exists at the destination."},
        {"destinationInvalid shows the whole path",
         Error::destinationInvalid("Projects", "it is not an absolute path"),
         "The destination “Projects” can’t be used: it is not an absolute path."},
        {"destinationInvalid, absolute", Error::destinationInvalid("/a/b", "it does not exist"),
         "The destination “/a/b” can’t be used: it does not exist."},
        {"protectedPath", Error::protectedPath("/System/Library", "System location"),
         "“Library” is in a protected location (System location)."},
        {"permissionDenied", Error::permissionDenied("/a/locked.txt"),
         "You don’t have permission to modify “locked.txt”."},
        {"changedSinceScan", Error::changedSinceScan("/a/movie.mov"),
         "“movie.mov” changed since it was scanned. Rescan and review it again."},
        {"sameLocation", Error::sameLocation("/a/b"), "“b” is already at that location."},
        {"destinationInsideSource", Error::destinationInsideSource("/a/b"),
         "A folder can’t be moved or copied into itself (“b”)."},
        {"invalidName keeps the name whole", Error::invalidName("a/b"), "“a/b” is not a valid file name."},
        {"notReversible", Error::notReversible("it was deleted"),
         "This operation can’t be undone: it was deleted"},
        {"underlying with an empty message", Error::underlying("/a/b.txt", ""), "“b.txt”: "},
        {"underlying", Error::underlying("/a/b.txt", "Input/output error"), "“b.txt”: Input/output error"},
        {"changedDuringOperation", Error::changedDuringOperation("/a/b"),
         "“b” or a folder containing it changed while the operation was starting, so nothing was done."},
        {"unsupportedVolume", Error::unsupportedVolume("/mnt/x/file"),
         "The volume holding “file” can’t move items safely without risking an overwrite, so nothing "
         "was done."},
        {"trashUnavailable with a provider", Error::trashUnavailable("/h/Drive/doc", "iCloud Drive"),
         "“doc” is in iCloud Drive, which doesn’t let apps move it to the Trash. Nothing was deleted."},
        {"trashUnavailable without a provider", Error::trashUnavailable("/mnt/usb/doc", std::nullopt),
         "“doc” is on a disk without a Trash, so it wasn’t moved. Nothing was deleted."},
        {"cancelled", Error::cancelled(), "The operation was cancelled."},
        {"a trailing slash still names the item", Error::sourceMissing("/a/folder/"), "“folder” no longer exists."},
    };
    // The label goes into the trace, since a mismatch would otherwise not say which row failed.
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.errorDescription(), c.message);
    }
}

TEST(FileOperationError, EqualityComparesCaseAndPayload) {
    EXPECT_EQ(Error::cancelled(), Error::cancelled());
    // A default-constructed error is the cancelled case, so it must not be taken for “no error”.
    EXPECT_EQ(Error(), Error::cancelled());
    EXPECT_EQ(Error::trashUnavailable("/a", std::nullopt), Error::trashUnavailable("/a", std::nullopt));
    // An absent provider differs from any named one; it also selects another sentence, the one
    // about a disk without a Trash.
    EXPECT_NE(Error::trashUnavailable("/a", "OneDrive"), Error::trashUnavailable("/a", std::nullopt));
    EXPECT_NE(Error::trashUnavailable("/a", "OneDrive"), Error::trashUnavailable("/a", "iCloud Drive"));
    // Same path, different case: the case takes part in the comparison, and the next line shows
    // that the path does too.
    EXPECT_NE(Error::sourceMissing("/a"), Error::permissionDenied("/a"));
    EXPECT_NE(Error::sourceMissing("/a"), Error::sourceMissing("/b"));
    EXPECT_NE(Error::protectedPath("/a", "x"), Error::protectedPath("/a", "y"));
}

TEST(FileOperationError, PayloadsSitUnderTheirLabels) {
    // The text of an underlying error is its message, not its reason; the accessor for a label the
    // case lacks gives an empty string.
    const Error underlying = Error::underlying("/a/b", "text");
    EXPECT_EQ(underlying.path(), "/a/b");
    EXPECT_EQ(underlying.message(), "text");
    EXPECT_EQ(underlying.reason(), "");
    const Error invalid = Error::destinationInvalid("/a", "it is not a folder");
    EXPECT_EQ(invalid.reason(), "it is not a folder");
    EXPECT_EQ(Error::notReversible("why").reason(), "why");
    // notReversible carries no path, so callers that show path() have to expect an empty one.
    EXPECT_EQ(Error::notReversible("why").path(), "");
    EXPECT_EQ(Error::trashUnavailable("/a", "OneDrive").provider(), "OneDrive");
    EXPECT_TRUE(Error::trashUnavailable("/a", std::nullopt).isTrashUnavailable());
    EXPECT_FALSE(Error::permissionDenied("/a").isTrashUnavailable());
    EXPECT_EQ(caseName(Error::Case::changedDuringOperation), "changedDuringOperation");
    EXPECT_EQ(caseName(Error::cancelled().kind()), "cancelled");
}

}  // namespace
}  // namespace kestrune
