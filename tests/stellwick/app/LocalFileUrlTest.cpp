/*
 * Checks the conversion between file URLs and local paths, where a path is a string of bytes and
 * an empty string means that the URL has no local path.
 */
#include <gtest/gtest.h>

#include "Stellwick/app/LocalFileUrl.hpp"

namespace stellwick {
namespace {

TEST(LocalFileUrl, OnlyAbsolutePathsOfThisComputerAreLocalPaths) {
    struct Case {
        const char* url;
        std::string path;  // empty: no local path
    };
    // In the fourth case %C3%A9 is an é in UTF-8 while %E9 is a lone byte that is no valid UTF-8;
    // both must come through unchanged. An encoded zero byte is refused, since it would end a C
    // path early.
    const Case cases[] = {
        {"file:///home/a/notes.txt", "/home/a/notes.txt"},
        {"file://localhost/home/a/notes.txt", "/home/a/notes.txt"},
        {"file://LOCALHOST/home/a/notes.txt", "/home/a/notes.txt"},
        {"file:///home/a/caf%C3%A9%20%E9.txt", "/home/a/caf\xC3\xA9 \xE9.txt"},
        {"file:/home/a/notes.txt", "/home/a/notes.txt"},
        {"file://otherhost/etc/hosts", ""},
        {"file:////otherhost/etc/hosts", ""},
        {"file:notes.txt", ""},
        {"file:../etc/hosts", ""},
        {"file:///home/a/x%00.txt", ""},
        {"https://example.org/home/a/notes.txt", ""},
        {"/home/a/notes.txt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(localFilePath(QUrl::fromEncoded(c.url)), c.path);
    }
    // URLs without a local path are left out and the others keep their order.
    EXPECT_EQ(localFilePaths({QUrl::fromEncoded("https://example.org/a"), QUrl::fromEncoded("file:///a"),
                              QUrl::fromEncoded("file://otherhost/b"), QUrl::fromEncoded("file:///c")}),
              (std::vector<std::string>{"/a", "/c"}));
    // A path's bytes survive the round trip, whatever they are.
    const std::string odd = "/home/a/\xFF\x01 %25 #?.txt";
    // The literal "%25" must not decode to "%", and "#" and "?" must not start a fragment or a
    // query.
    EXPECT_EQ(localFilePath(localFileUrl(odd)), odd);
}

}  // namespace
}  // namespace stellwick
