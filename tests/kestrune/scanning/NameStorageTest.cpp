#include "Kestrune/scanning/NameStorage.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Kestrune/scanning/ScanEntry.hpp"

namespace kestrune {
namespace {

// Lengths around the one-byte length limit and beyond a whole chunk.
const std::vector<std::size_t> nameLengths{1, 2, 254, 255, 256, 4096, 300'000};

std::string textOfLength(std::size_t length, char first) {
    std::string text(length, 'x');
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>(first + static_cast<char>(i % 23));
    return text;
}

TEST(NameStorage, EntriesNameStoredNamesInPlaceWhateverTheirLength) {
    NameStorage storage;
    std::vector<std::string> texts;
    std::vector<std::string_view> stored;
    for (const std::size_t length : nameLengths) {
        texts.push_back(textOfLength(length, 'a'));
        stored.push_back(storage.store(texts.back()));
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ScanEntry entry;
        entry.setName(stored[i]);
        EXPECT_EQ(entry.name(), texts[i]) << "length " << texts[i].size();
        EXPECT_EQ(entry.name().data(), stored[i].data()) << "a stored name is not copied again";
    }
    EXPECT_EQ(ScanEntry().name(), "");
    EXPECT_EQ(NameStorage::handleFor({}), 0u);
}

TEST(NameStorage, OtherTextIsCopiedOnceAndOutlivesTheCaller) {
    const std::string longText = textOfLength(1000, 'A');
    std::string text = "report.pdf";
    ScanEntry first;
    first.setName(text);
    ScanEntry longEntry;
    longEntry.setName(longText);
    text = "overwritten";
    EXPECT_EQ(first.name(), "report.pdf");
    EXPECT_EQ(longEntry.name(), longText);

    ScanEntry second;
    second.setName(std::string("report.pdf"));
    EXPECT_EQ(second.name().data(), first.name().data());
}

TEST(NameStorage, CopiesStoreApartFromEachOther) {
    NameStorage original;
    const std::string_view shared = original.store("shared");
    NameStorage copy = original;
    const std::string_view ownOfOriginal = original.store("original");
    const std::string_view ownOfCopy = copy.store("copy");
    EXPECT_EQ(shared, "shared");
    EXPECT_EQ(ownOfOriginal, "original");
    EXPECT_EQ(ownOfCopy, "copy");
    EXPECT_EQ(copy.storedBytes(), std::string_view("sharedcopy").size());

    // Adopted chunks keep names alive after their storage is gone.
    NameStorage adopter;
    {
        NameStorage donor;
        ScanEntry entry;
        entry.setName(donor.store("kept"));
        adopter.adopt(donor);
        donor = NameStorage();
        EXPECT_EQ(entry.name(), "kept");
    }
}

// Storages come and go with every scan; their chunks must be handed out
// again, or the range a handle reaches would run out.
TEST(NameStorage, ReleasedChunksAreReused) {
    for (int round = 0; round < 20'000; ++round) {
        NameStorage storage;
        const std::string_view name = storage.store("round");
        ASSERT_EQ(name, "round");
    }
}

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer the arena's own memory is watched as the heap is: a
// name read after its storage is gone, or past the last stored name, is
// reported at once instead of reading whatever the chunk holds next.
TEST(NameStorageDeathTest, NamesOfReleasedChunksAreReportedWhenRead) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScanEntry entry;
    {
        NameStorage storage;
        entry.setName(storage.store("gone"));
    }
    EXPECT_DEATH(std::fprintf(stderr, "%zu", entry.name().size()), "use-after-poison");
    NameStorage storage;
    const std::string_view last = storage.store("last");
    EXPECT_EQ(NameStorage::nameAt(NameStorage::handleFor(last)), "last");
    EXPECT_DEATH(std::fprintf(stderr, "%c", last.data()[last.size()]), "use-after-poison");
}
#endif

}  // namespace
}  // namespace kestrune
