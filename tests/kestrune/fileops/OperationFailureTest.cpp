/*
 * Checks how failures from several sources are turned into the one error type of file operations,
 * and how they are written to the log. Platform errors, errno values, held-folder failures and
 * stop requests go through the mapping functions as plain values, so no test touches the disk or
 * depends on another. The paths are made up and serve only to show which one ends up in the
 * result.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "Kestrune/fileops/OperationFailure.hpp"

namespace kestrune {
namespace {

using Error = FileOperationError;

// Takes an optional cause, so that calls can be nested into a chain of errors; the text is fixed
// because the mapping passes it on for codes it has no case for.
PlatformError fileManager(int code, std::shared_ptr<const PlatformError> cause = nullptr) {
    return PlatformError{std::string(PlatformError::fileManagerDomain), code, "file manager text", std::move(cause)};
}

PlatformError posix(int code) { return PlatformError::fromErrno(code); }

TEST(FileOperationErrorMapping, PlatformFailuresMapByDomainAndCode) {
    const std::string path = "/given/path.txt";
    struct Case {
        const char* name;
        OperationFailure failure;
        Error expected;
    };
    // The given path fills in for failures that carry none, while an error that is already the
    // service's own keeps "/other". A missing file is recognised by its file-manager code only:
    // ENOENT from the POSIX domain falls through to underlying with the system's text, as does the
    // file-manager code 512.
    const Case cases[] = {
        {"own error keeps its payload", Error::sourceMissing("/other"), Error::sourceMissing("/other")},
        {"stop request", Cancelled{}, Error::cancelled()},
        {"no such file", fileManager(PlatformError::noSuchFile), Error::sourceMissing(path)},
        {"no such file to read", fileManager(PlatformError::readNoSuchFile), Error::sourceMissing(path)},
        {"no permission to read", fileManager(PlatformError::readNoPermission), Error::permissionDenied(path)},
        {"no permission to write", fileManager(PlatformError::writeNoPermission), Error::permissionDenied(path)},
        {"name taken carries the given path", fileManager(PlatformError::writeFileExists),
         Error::destinationExists(path)},
        {"cancelled by the user", fileManager(PlatformError::userCancelled), Error::cancelled()},
        {"other file-manager code", fileManager(512), Error::underlying(path, "file manager text")},
        {"EACCES", posix(EACCES), Error::permissionDenied(path)},
        {"EPERM", posix(EPERM), Error::permissionDenied(path)},
        {"ENOENT is not told apart", posix(ENOENT), Error::underlying(path, std::strerror(ENOENT))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fileOperationError(c.failure, path), c.expected);
    }
}

TEST(FileOperationErrorMapping, ErrnoOfHeldFolderCallsBySymbolicName) {
    struct Case {
        int code;
        Error expected;
    };
    // Two paths go in, and the code decides which one is blamed: EEXIST and ENOTEMPTY name "/dst",
    // the others "/src". Unlike in the mapping above, ENOENT here does mean a missing source.
    const Case cases[] = {
        {EPERM, Error::permissionDenied("/src")},
        {EACCES, Error::permissionDenied("/src")},
        {ENOENT, Error::sourceMissing("/src")},
        {EEXIST, Error::destinationExists("/dst")},
        {ENOTEMPTY, Error::destinationExists("/dst")},
        {EINVAL, Error::unsupportedVolume("/src")},
        {ENOTSUP, Error::unsupportedVolume("/src")},
        {EXDEV, Error::underlying("/src", std::strerror(EXDEV))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(errnoError(c.code, "/src", "/dst"), c.expected);
    }
}

TEST(FileOperationErrorMapping, HeldFolderFailuresKeepTheirCase) {
    using Kind = AnchoredDirectoryError::Kind;
    // No path is passed here: the error brings its own path or bare name, such as "New", which
    // must come through unchanged. The third field shows up only in the underlying case.
    EXPECT_EQ(fileOperationError(AnchoredDirectoryError{Kind::changedDuringOperation, "/a", ""}),
              Error::changedDuringOperation("/a"));
    EXPECT_EQ(fileOperationError(AnchoredDirectoryError{Kind::permissionDenied, "/a", ""}),
              Error::permissionDenied("/a"));
    EXPECT_EQ(fileOperationError(AnchoredDirectoryError{Kind::destinationExists, "New", ""}),
              Error::destinationExists("New"));
    EXPECT_EQ(fileOperationError(AnchoredDirectoryError{Kind::underlying, "New", "I/O"}),
              Error::underlying("New", "I/O"));
}

TEST(IsPermissionError, OnlyPlatformRefusals) {
    // The service's own permissionDenied does not count, although a platform refusal is mapped to
    // that very case. The question has to be asked of the original failure, before it is mapped.
    EXPECT_FALSE(isPermissionError(Error::permissionDenied("/a")));
    EXPECT_TRUE(isPermissionError(posix(EPERM)));
    EXPECT_TRUE(isPermissionError(posix(EACCES)));
    EXPECT_TRUE(isPermissionError(fileManager(PlatformError::writeNoPermission)));
    EXPECT_TRUE(isPermissionError(fileManager(PlatformError::readNoPermission)));
    EXPECT_FALSE(isPermissionError(fileManager(PlatformError::noSuchFile)));
    EXPECT_FALSE(isPermissionError(posix(ENOENT)));
    EXPECT_FALSE(isPermissionError(Cancelled{}));
}

TEST(LogDescription, NamesCasesAndCodesButNeverAPath) {
    const std::string path = "/Users/someone/Secret Plans.pdf";
    EXPECT_EQ(logDescription(Error::sourceMissing(path)), "app check sourceMissing");
    EXPECT_EQ(logDescription(Error::underlying(path, "Secret Plans.pdf is busy")), "app check underlying");
    EXPECT_EQ(logDescription(Error::cancelled()), "app check cancelled");
    EXPECT_EQ(logDescription(posix(ENOENT)), "system POSIX 2");

    // Built from the inside out, since each error points to a finished, constant cause. The
    // innermost one has the path as its text, so the exact match below also shows that messages
    // stay out of the log: 512, then 513, then 1, outermost first.
    auto innermost = std::make_shared<const PlatformError>(
        PlatformError{std::string(PlatformError::posixDomain), EPERM, path, nullptr});
    auto middle = std::make_shared<const PlatformError>(fileManager(PlatformError::writeNoPermission, innermost));
    const PlatformError outer = fileManager(512, middle);
    EXPECT_EQ(logDescription(outer), "system FileManager 512 <- FileManager 513 <- POSIX 1");
    EXPECT_EQ(logDescription(*middle), "system FileManager 513 <- POSIX 1");
    // A stop request is logged as if it were a POSIX error. The number comes from the macro
    // because ECANCELED differs between systems.
    EXPECT_EQ(logDescription(Cancelled{}), "system POSIX " + std::to_string(ECANCELED));
}

}  // namespace
}  // namespace kestrune
