/*
 * Draws a small photo library on disk and runs an application model over it, so that tests can
 * search real JPEG files for similar photos. The library is written first, then scanned, and the
 * similar-photos model is taken from the application that did the scan. The remaining helpers
 * start an operation of that model and wait for its end, or turn its groups into plain paths for
 * comparison.
 */
#include "tests/stellwick/duplicates/SimilarPhotosFixture.hpp"

#include "tests/kestrune/duplicates/PhotoFixtures.hpp"

namespace stellwick::testing {
namespace {

namespace Photos = kestrune::testing::Photos;
using Scene = Photos::Scene;
using kestrune::testing::writeFile;

// Large enough that every saved copy takes well over 20,000 bytes on disk.
constexpr int width = 1280;
constexpr int height = 960;

// One saved copy of a scene: its quality and a change of brightness.
struct Shot {
    int quality;
    // Zero leaves the drawn picture as it is.
    int brighten;
};

// The capture date is set on the file already written, so it comes last. An empty date leaves the
// photo undated. Returning the path lets the constructor write a file and record it in one
// expression.
std::string save(const std::string& path, Scene scene, const Shot& shot, const std::string& taken) {
    kestrune::RgbImage picture = Photos::draw(scene, width, height);
    if (shot.brighten != 0) picture = Photos::brightened(picture, shot.brighten);
    writeFile(path, Photos::encodeJpeg(picture, shot.quality));
    if (!taken.empty()) Photos::setCaptureDate(path, taken);
    return path;
}

}  // namespace

BurstLibrary::BurstLibrary(const std::string& folder) : root(folder) {
    // The four shots span five seconds and three folders, so neither folder nor exact time ties
    // them together.
    sunset = {save(root + "/Trip/sunset-1.jpg", Scene::sunset, {97, 0}, "2024:06:01 20:10:00"),
              save(root + "/Trip/sunset-2.jpg", Scene::sunset, {92, 6}, "2024:06:01 20:10:02"),
              save(root + "/Phone/sunset-3.jpg", Scene::sunset, {88, 0}, "2024:06:01 20:10:04"),
              save(root + "/Phone/Old/sunset-4.jpg", Scene::sunset, {90, 3}, "2024:06:01 20:10:05")};
    shapes = {save(root + "/Phone/shapes-1.jpg", Scene::shapes, {97, 0}, "2024:06:02 09:00:00"),
              save(root + "/Phone/shapes-2.jpg", Scene::shapes, {92, 8}, "2024:06:02 09:00:01"),
              save(root + "/Phone/shapes-3.jpg", Scene::shapes, {88, 0}, "2024:06:02 09:00:03")};
    portrait = {save(root + "/Trip/portrait-1.jpg", Scene::portrait, {97, 0}, "2024:06:03 15:30:00"),
                save(root + "/Trip/portrait-2.jpg", Scene::portrait, {90, 5}, "2024:06:03 15:30:01")};
    // Each misses for its own reason: the stripes fall between two sunset shots in time but show
    // another scene, the undated sunset has the scene but no time, and the grass differs in scene
    // and comes about four hours after the shapes.
    unrelated = {save(root + "/Trip/stripes.jpg", Scene::stripes, {90, 0}, "2024:06:01 20:10:01"),
                 save(root + "/Trip/sunset-undated.jpg", Scene::sunset, {95, 0}, ""),
                 save(root + "/Phone/grass.jpg", Scene::noise, {90, 0}, "2024:06:02 13:00:00")};
}

// Gives 4 + 3 + 2 + 3 = 12 paths, list after list.
std::vector<std::string> BurstLibrary::all() const {
    std::vector<std::string> paths;
    for (const auto* list : {&sunset, &shapes, &portrait, &unrelated}) paths.insert(paths.end(), list->begin(), list->end());
    return paths;
}

// The files must exist before the scan reads the folder. A failed ASSERT here keeps the test body
// from running.
void SimilarPhotosFixture::SetUp() {
    library = std::make_unique<BurstLibrary>(fixture.home() + "/Pictures");
    app = fixture.makeModel();
    ASSERT_TRUE(scanAndWait(*app, library->root));
    similar = dynamic_cast<SimilarPhotosModel*>(&app->sectionModel(SectionModelKind::similarPhotos));
    ASSERT_NE(similar, nullptr) << "the similar-photos model is registered";
}

void SimilarPhotosFixture::search() {
    model().start();
    ASSERT_TRUE(waitUntil([&] { return !model().isRunning(); }, std::chrono::seconds(60)));
}

void SimilarPhotosFixture::trashAndWait() {
    bool done = false;
    // The callback writes to a local, so this function waits for it before returning.
    model().trash([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
}

std::vector<std::vector<std::string>> SimilarPhotosFixture::groupPaths() const {
    std::vector<std::vector<std::string>> result;
    // No result and an empty result both come back as an empty list; a test that must tell them
    // apart asks the model's groups directly.
    if (!similar->groups()) return result;
    for (const auto& group : *similar->groups()) {
        std::vector<std::string> paths;
        for (const auto& photo : group.photos) paths.push_back(photo.path);
        result.push_back(paths);
    }
    return result;
}

}  // namespace stellwick::testing
