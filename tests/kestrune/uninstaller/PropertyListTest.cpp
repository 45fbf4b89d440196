/*
 * Writes a property list with scalars, a date, binary data and nested containers to a temporary
 * file, reads it with readDictionary and compares its JSON form with an object written by hand.
 */
#include <gtest/gtest.h>

#include "Kestrune/uninstaller/PropertyList.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

TEST(PropertyList, EveryKindOfValueBecomesJson) {
    testing::TemporaryDirectory folder;
    const std::string path = testing::writeFile(folder / "values.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>yes</key><true/>
  <key>no</key><false/>
  <key>count</key><integer>9007199254740993</integer>
  <key>below</key><integer>-5</integer>
  <key>ratio</key><real>0.25</real>
  <key>name</key><string>Ünïcode &amp; more</string>
  <key>when</key><date>2024-02-29T12:30:05Z</date>
  <key>bytes</key><data>AAECAwQ=</data>
  <key>list</key><array><string>a</string><integer>2</integer><dict><key>deep</key><true/></dict></array>
  <key>empty</key><dict/>
</dict></plist>)");
    const std::optional<PropertyList> list = PropertyList::readDictionary(path);
    ASSERT_TRUE(list.has_value());
    // The count is 2^53 + 1, which a double cannot hold, so a detour through floating point would
    // give 9007199254740992 and fail here. Dates and data have no JSON type and come out as their
    // text, and the empty dictionary must stay an object and not become null.
    const nlohmann::json expected = {
        {"yes", true},
        {"no", false},
        {"count", 9007199254740993ULL},
        {"below", -5},
        {"ratio", 0.25},
        {"name", "Ünïcode & more"},
        {"when", "2024-02-29T12:30:05Z"},
        {"bytes", "AAECAwQ="},
        {"list", nlohmann::json::array({"a", 2, {{"deep", true}}})},
        {"empty", nlohmann::json::object()},
    };
    EXPECT_EQ(list->toJson(), expected) << list->toJson().dump();
}

}  // namespace
}  // namespace kestrune
