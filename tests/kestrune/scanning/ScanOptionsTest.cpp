/*
 * Fixes the default scan options, the extra exclusions for a scan of the whole disk, and the exact
 * text of the error messages. forRoot() adds its exclusions only when the path resolves to "/", so
 * the tests feed it several spellings of the root as well as ordinary folders.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kestrune/scanning/ScanError.hpp"
#include "Kestrune/scanning/ScanOptions.hpp"

namespace kestrune {
namespace {

TEST(ScanOptions, DefaultsStayOnDeviceWithClampedConcurrency) {
    const ScanOptions options;
    EXPECT_TRUE(options.staysOnDevice);
    EXPECT_TRUE(options.excludedPaths.empty());
    // Only the range 2 to 8 is checked, so the test does not depend on the machine it runs on.
    EXPECT_GE(options.maxConcurrency, 2);
    EXPECT_LE(options.maxConcurrency, 8);
    EXPECT_EQ(options.progressInterval, 0.1);
    EXPECT_EQ(options.snapshotInterval, 1.0);
}

TEST(ScanOptions, OnlyTheWholeDiskGetsTheSystemExcludes) {
    // Vector equality makes the order of these paths part of the expectation.
    const std::vector<std::string> wholeDisk{"/System/Volumes", "/Volumes", "/dev",  "/net",
                                             "/private/var/vm", "/proc",    "/sys", "/run"};
    EXPECT_EQ(ScanOptions::forRoot("/").excludedPaths, wholeDisk);
    EXPECT_EQ(ScanOptions::forRoot("/./").excludedPaths, wholeDisk);
    // "/usr/.." resolves to "/", so comparing the raw text with "/" would miss it.
    EXPECT_EQ(ScanOptions::forRoot("/usr/..").excludedPaths, wholeDisk);
    EXPECT_TRUE(ScanOptions::forRoot("/home").excludedPaths.empty());
    EXPECT_TRUE(ScanOptions::forRoot("/tmp/x").excludedPaths.empty());
    EXPECT_EQ(ScanOptions::forRoot("/tmp"), ScanOptions());
}

TEST(ScanError, MessagesNameThePathAndTheReason) {
    EXPECT_EQ(ScanError::rootNotFound("/a/b").message(),
              "The folder “/a/b” no longer exists or its volume was disconnected.");
    EXPECT_EQ(ScanError::rootNotDirectory("/a/f.txt").message(), "“/a/f.txt” is not a folder.");
    EXPECT_EQ(ScanError::rootUnreadable("/a/c", "Permission denied").message(),
              "“/a/c” could not be read: Permission denied. Grant access by choosing the folder "
              "again.");
    EXPECT_NE(ScanError::rootNotFound("/a"), ScanError::rootNotDirectory("/a"));
    // A ScanFailure can hold a cancellation or a ScanError, and only the first may count as a
    // cancellation.
    EXPECT_TRUE(isCancellation(ScanFailure(Cancelled{})));
    EXPECT_FALSE(isCancellation(ScanFailure(ScanError::rootNotFound("/a"))));
}

}  // namespace
}  // namespace kestrune
