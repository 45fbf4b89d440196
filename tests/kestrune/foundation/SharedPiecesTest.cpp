/*
 * Checks small building blocks that other code shares: unique ids, log capture, text localization,
 * value-or-error results, system errors and device numbers. The tests do not build on one another.
 * The localization table outlasts the call that sets it, so the test that fills it also empties it
 * again. The id test forks and talks over a pipe, so it needs a POSIX system.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "Kestrune/foundation/DeviceNumber.hpp"
#include "Kestrune/foundation/Expected.hpp"
#include "Kestrune/foundation/LocalizedText.hpp"
#include "Kestrune/foundation/Log.hpp"
#include "Kestrune/foundation/PlatformError.hpp"
#include "Kestrune/foundation/Uuid.hpp"

namespace kestrune {
namespace {

TEST(Uuid, RandomTextIsCanonicalUpperCaseVersionFourAndRoundTrips) {
    const Uuid first = Uuid::random();
    const Uuid second = Uuid::random();
    EXPECT_NE(first, second);
    const std::string text = first.string();
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], '4');
    // Index 19 opens the fourth group, whose top two bits are the fixed variant 10, so the digit
    // can only be 8, 9, A or B.
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
    for (char c : text) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << text;
    EXPECT_EQ(Uuid::parse(text), first);
}

TEST(Uuid, ParseAcceptsLowerCaseAndRejectsMalformedText) {
    const auto parsed = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // In order: nothing at all, no hyphens, one digit short, a letter that is not hexadecimal, and
    // one digit too many.
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                            "G621E1F8-C36C-495A-93FC-0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0"}) {
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
    }
}

// Ids come from a block of random bytes kept per thread: a forked child and
// its parent, or two threads, must still never hand out the same ones.
TEST(Uuid, ForkedChildrenAndOtherThreadsDrawIdsOfTheirOwn) {
    (void)Uuid::random();  // this thread's block is filled and part used
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // fork copies the parent's memory, the part-used block included, so the child would repeat the
    // parent's next ids if it went on drawing from that copy.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child makes no assertions. It sends its ids through the pipe and leaves by _exit, so the
    // copied test run neither carries on nor flushes inherited output a second time.
    if (child == 0) {
        std::array<Uuid, 4> drawn;
        for (Uuid& id : drawn) id = Uuid::random();
        const bool written = ::write(pipeEnds[1], drawn.data(), sizeof drawn) == static_cast<ssize_t>(sizeof drawn);
        ::_exit(written ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    std::array<Uuid, 4> childDrawn;
    // The parent's own write end is closed by now, so a child that dies without writing gives end
    // of file here instead of a read that never returns.
    const ssize_t got = ::read(pipeEnds[0], childDrawn.data(), sizeof childDrawn);
    ::close(pipeEnds[0]);
    int status = 0;
    // The child is reaped before the byte count is asserted, so a short read does not leave a
    // zombie behind.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof childDrawn));

    std::set<Uuid> seen(childDrawn.begin(), childDrawn.end());
    for (int i = 0; i < 4; ++i) seen.insert(Uuid::random());
    std::array<Uuid, 4> otherThread;
    std::thread([&] {
        // This thread draws time-ordered ids, so the set mixes both kinds.
        for (Uuid& id : otherThread) id = Uuid::timeOrdered();
    }).join();
    seen.insert(otherThread.begin(), otherThread.end());
    // The set drops duplicates, so 4 ids from the child, 4 from this thread and 4 from the other
    // make 12 only if no two are equal.
    EXPECT_EQ(seen.size(), 12u);
}

TEST(LogCapture, CollectsLinesFromAnyThreadWithTheirCategory) {
    LogCapture capture;
    std::thread worker([] { Log::error("fileops", "copy failed: app check sourceMissing"); });
    // Joining before the next line is logged fixes the order: the worker's line is lines[0].
    worker.join();
    Log::info("scan", "finished");
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (Log::Line{Log::Level::error, "fileops", "copy failed: app check sourceMissing"}));
    EXPECT_EQ(lines[1].category, "scan");
    EXPECT_TRUE(capture.contains("sourceMissing"));
    EXPECT_FALSE(capture.contains("/home"));
}

TEST(LocalizedText, EnglishIsTheDefaultAndATableTranslates) {
    EXPECT_EQ(localized("Images"), "Images");
    // The English text is itself the key, placeholder included, so a pattern is looked up before
    // %@ is filled in and the translation can bring its own quotation marks.
    setLocalizationTable({{"Images", "Bilder"}, {"“%@” is gone.", "„%@“ ist weg."}});
    EXPECT_EQ(localized("Images"), "Bilder");
    EXPECT_EQ(localizedFormat("“%@” is gone.", {"a.txt"}), "„a.txt“ ist weg.");
    setLocalizationTable({});
    EXPECT_EQ(localizedFormat("%@ of %@", {"1", "2"}), "1 of 2");
}

TEST(Expected, HoldsAValueOrAnError) {
    // A plain value converts by itself, while an error has to be wrapped in Unexpected.
    Expected<int, std::string> good = 4;
    Expected<int, std::string> bad = Unexpected(std::string("nope"));
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, 4);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "nope");
    EXPECT_EQ(bad.value_or(7), 7);
    // With no value to hold, a default-constructed result counts as success.
    Expected<void, int> done;
    Expected<void, int> failed = Unexpected(5);
    EXPECT_TRUE(done);
    EXPECT_EQ(failed.error(), 5);
}

TEST(PlatformError, FromErrnoKeepsTheNumberAndTheSystemText) {
    const PlatformError error = PlatformError::fromErrno(ENOENT);
    EXPECT_TRUE(error.isPosix(ENOENT));
    // The text is the system's own for ENOENT, so this line expects English system messages.
    EXPECT_EQ(error.message, "No such file or directory");
}

TEST(DeviceNumber, KeepsMajorAndMinorApart) {
    // The major number sits above 20 bits of minor number: 8 and 1 give 8 × 1048576 + 1 = 8388609.
    EXPECT_EQ(deviceNumber(makedev(8, 1)), (8u << 20) | 1u);
    EXPECT_NE(deviceNumber(makedev(0, 44)), deviceNumber(makedev(0, 45)));
    EXPECT_NE(deviceNumber(makedev(259, 0)), deviceNumber(makedev(8, 0)));
}

}  // namespace
}  // namespace kestrune
