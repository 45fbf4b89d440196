/*
 * Checks that names sort as people expect in a chosen locale, and that the locale is worked out
 * from the environment. Each pair of names is compared directly and through sort keys, which must
 * agree, since a long list is sorted by keys kept in one buffer. The chosen locale and the
 * environment variables belong to the whole process, so two small guard classes change them and
 * undo the change when they go out of scope.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Kestrune/foundation/NaturalOrder.hpp"
#include "Kestrune/foundation/UserLocale.hpp"

namespace kestrune {
namespace {

// Chooses the locale names are ordered in for one test, whatever the machine's.
class ScopedLocale final {
public:
    // The override is shared by the whole process. Guards must follow one another and not nest,
    // because the destructor does not remember an earlier override.
    explicit ScopedLocale(const char* icuIdentifier) { UserLocale::setOverride(icuIdentifier); }
    ~ScopedLocale() { UserLocale::setOverride(""); }
    // A copy would end the override as soon as it was destroyed, while the first guard still
    // counted on it.
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;
};

struct OrderCase {
    const char* name;
    const char* a;
    const char* b;
    int expected;  // sign of the comparison
};

// The order a file manager shows in US English.
constexpr OrderCase orderCases[] = {
    {"an accented capital among the Es", "Été", "Zoo", -1},
    {"an accented letter beside its base letter", "ä", "z", -1},
    {"accents count after the letters", "resume", "résumé", -1},
    {"digit runs compare by value", "File 9", "File 10", -1},
    {"leading zeros keep the value", "a02", "A2", 0},
    {"longer run of a larger value", "a010", "a9", 1},
    {"letters ignore case", "apple", "Banana", -1},
    {"accented capitals ignore case too", "RÉSUMÉ", "résumé", 0},
    {"sharp s sorts as ss", "Straße", "Strast", -1},
    {"sharp s follows the plain ss", "Strasse", "Straße", -1},
    {"half-width katakana is the full-width word", "ｶﾀｶﾅ", "カタカナ", 0},
    {"full-width digits by value", "ファイル９", "ファイル10", -1},
    {"a prefix comes first", "Disk", "Disk 1", -1},
    {"digits before letters", "1a", "a", -1},
    {"different invalid bytes stay different", "\xfe", "\xff", -1},
    {"an invalid byte is not its Latin-1 letter", "\xe9", "é", 1},
    {"an invalid byte after a common start", "Photo \xff", "Photo z", 1},
};

// std::string::compare promises only the sign of its result, not its size, so results are reduced
// to -1, 0 or 1 before they are compared.
int sign(int value) { return (value > 0) - (value < 0); }

TEST(NaturalOrder, OrdersNamesAsAFileManagerDoes) {
    const ScopedLocale locale("en_US");
    for (const OrderCase& c : orderCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sign(NaturalOrder::compare(c.a, c.b)), c.expected);
        // Swapping the names must turn the sign round and keep equal names equal; sorting depends
        // on such consistency.
        EXPECT_EQ(sign(NaturalOrder::compare(c.b, c.a)), -c.expected);
        // Sorting by keys gives the same order as comparing the names.
        EXPECT_EQ(sign(NaturalOrder::sortKey(c.a).compare(NaturalOrder::sortKey(c.b))), c.expected);
    }
}

TEST(NaturalOrder, FollowsTheLocaleChosen) {
    // Swedish puts "ä" after "z"; English beside "a".
    {
        // The block ends the Swedish choice before the English one begins. Comparing the same pair
        // again would expose anything kept from the first locale.
        const ScopedLocale locale("sv_SE");
        EXPECT_GT(NaturalOrder::compare("ä", "z"), 0);
    }
    const ScopedLocale locale("en_US");
    EXPECT_LT(NaturalOrder::compare("ä", "z"), 0);
}

TEST(NaturalOrder, KeysAppendToOneBufferAndSortALongList) {
    const ScopedLocale locale("en_US");
    std::vector<std::string> names = {"file10", "File2", "\xff", "éclair", "file9", "Zebra", "eclair", "file1"};
    // The buffer starts with other text to show that keys are appended and that what stands before
    // them is kept.
    std::string keys = "left";
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (const std::string& name : names) {
        // The offset must be taken before the call, which makes the buffer longer. Positions are
        // stored rather than views, as growth may move the text.
        const std::size_t offset = keys.size();
        spans.emplace_back(offset, NaturalOrder::appendSortKey(name, keys));
    }
    EXPECT_EQ(keys.substr(0, 4), "left");
    std::vector<std::size_t> order(names.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The view is made only after the last key was appended; an earlier one could point to freed
    // memory.
    const std::string_view all = keys;
    // Indices are sorted and the names stay where they are. Comparing the bytes of the keys is
    // enough, with no locale involved any more.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return all.substr(spans[a].first, spans[a].second) < all.substr(spans[b].first, spans[b].second);
    });
    std::vector<std::string> sorted;
    for (const std::size_t i : order) sorted.push_back(names[i]);
    EXPECT_EQ(sorted, (std::vector<std::string>{"eclair", "éclair", "file1", "File2", "file9", "file10", "Zebra",
                                                "\xff"}));
}

// Sets one environment variable for the life of the object.
class ScopedVariable final {
public:
    // A null value removes the variable. The old value is copied, since the text behind getenv may
    // not survive the change.
    ScopedVariable(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedVariable() {
        // A variable that was not set before is removed again, not left behind empty.
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object, as a string literal does.
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(UserLocale, ComesFromTheEnvironmentAsTheCLibraryReadsIt) {
    // LC_ALL outranks every other locale variable, so one set on the machine would decide all the
    // results below.
    const ScopedVariable all("LC_ALL", nullptr);
    const ScopedVariable lang("LANG", "de_DE.UTF-8");
    const ScopedVariable collate("LC_COLLATE", "sv_SE.UTF-8");
    const ScopedVariable time("LC_TIME", nullptr);
    EXPECT_EQ(UserLocale::identifier(UserLocale::Category::collation), "sv_SE");
    // Without a variable of its own the time category falls back to LANG, while collation has
    // LC_COLLATE.
    EXPECT_EQ(UserLocale::identifier(UserLocale::Category::time), "de_DE");
    {
        // LC_ALL now beats both variables, and the end of the block unsets it again for the checks
        // that follow.
        const ScopedVariable over("LC_ALL", "C.UTF-8");
        EXPECT_EQ(UserLocale::identifier(UserLocale::Category::collation), "");
        EXPECT_EQ(UserLocale::identifier(UserLocale::Category::time), "en_US_POSIX");
    }
    UserLocale::setOverride("ja_JP");
    // The override wins over LC_COLLATE, which is still set and takes effect again once the
    // override is cleared.
    EXPECT_EQ(UserLocale::identifier(UserLocale::Category::collation), "ja_JP");
    UserLocale::setOverride("");
    EXPECT_EQ(UserLocale::identifier(UserLocale::Category::collation), "sv_SE");

    EXPECT_EQ(UserLocale::fromPosixName("de_DE.UTF-8@euro"), "de_DE");
    // The modifier "latin" selects a script and becomes "Latn" between language and region; "euro"
    // above is dropped together with the encoding.
    EXPECT_EQ(UserLocale::fromPosixName("sr_RS.UTF-8@latin"), "sr_Latn_RS");
    EXPECT_EQ(UserLocale::fromPosixName("POSIX"), "");
}

}  // namespace
}  // namespace kestrune
