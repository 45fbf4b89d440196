#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/duplicates/SimilarPhotosModel.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/qt/AppFixture.hpp"

namespace stellwick::testing {

// Writes photos drawn in the test into `folder` as a camera would: three
// bursts of one scene each, saved a few times with small changes seconds
// apart, plus photos that match nothing. Gives the bursts' paths, each burst
// largest file first, as the finder lists a series.
struct BurstLibrary {
    explicit BurstLibrary(const std::string& folder);

    std::string root;
    // Sunset: two in Trip, one in Phone, one in Phone/Old.
    std::vector<std::string> sunset;
    // Shapes: three in Phone.
    std::vector<std::string> shapes;
    // Portrait: two in Trip.
    std::vector<std::string> portrait;
    // A stripes photo a second after a sunset shot, an undated copy of the
    // sunset and a noise photo hours later: never grouped.
    std::vector<std::string> unrelated;

    [[nodiscard]] std::vector<std::string> all() const;
};

// An application in a temporary home with a burst library in ~/Pictures,
// scanned, and its similar-photos model.
class SimilarPhotosFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override {
        similar = nullptr;  // the application model's own
        app.reset();
    }

    [[nodiscard]] SimilarPhotosModel& model() { return *similar; }
    // Starts a search and waits for its end.
    void search();
    void trashAndWait();
    // The paths of each group, in the model's order.
    [[nodiscard]] std::vector<std::vector<std::string>> groupPaths() const;

    AppFixture fixture;
    std::unique_ptr<BurstLibrary> library;
    std::unique_ptr<AppModel> app;
    SimilarPhotosModel* similar = nullptr;  // the application's one, made on first use
};

}  // namespace stellwick::testing
