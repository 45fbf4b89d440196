#include <gtest/gtest.h>

#include "Kestrune/storage/StorageValues.hpp"

namespace kestrune {
namespace {

using namespace std::chrono;

TEST(StorageValues, DatesSurviveTheirRealSecondsAsCloseAsADoubleAllows) {
    const system_clock::time_point base{seconds(1'765'000'000)};
    // Fractions a double holds exactly come back exactly; others within the
    // double's resolution at this magnitude (about a quarter of a microsecond).
    for (const auto fraction : {nanoseconds(0), nanoseconds(250'000'000), nanoseconds(500'000'000),
                                nanoseconds(125'000'000)}) {
        const auto date = base + duration_cast<system_clock::duration>(fraction);
        EXPECT_EQ(StorageValues::dateFromSecondsSince1970(StorageValues::secondsSince1970(date)), date)
            << fraction.count();
    }
    const auto date = base + duration_cast<system_clock::duration>(nanoseconds(123'456'789));
    const auto back = StorageValues::dateFromSecondsSince1970(StorageValues::secondsSince1970(date));
    EXPECT_LE(std::chrono::abs(back - date), nanoseconds(250));
    const system_clock::time_point before1970{seconds(-5) + milliseconds(250)};
    EXPECT_EQ(StorageValues::dateFromSecondsSince1970(StorageValues::secondsSince1970(before1970)), before1970);
}

TEST(StorageValues, ADateOutsideTheClocksRangeReadsAsNoDateLikeANonNumber) {
    // A damaged row must not wrap into some arbitrary date.
    for (const double seconds : {1e300, -1e300, 1e12, -1e12, std::nan("")}) {
        EXPECT_EQ(StorageValues::dateFromSecondsSince1970(seconds), system_clock::time_point{}) << seconds;
    }
    const system_clock::time_point year2200{seconds(7'258'118'400)};
    EXPECT_EQ(StorageValues::dateFromSecondsSince1970(7'258'118'400.0), year2200);
}

}  // namespace
}  // namespace kestrune
