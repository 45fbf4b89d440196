#include "Kestrune/duplicates/SimilarPhotoFinder.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <map>
#include <span>
#include <tuple>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/scanning/ScanTree.hpp"
#include "Kestrune/scanning/ScanTreeBuilder.hpp"
#include "tests/kestrune/duplicates/PhotoFixtures.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using F = ScanEntryFlags;
using testing::TemporaryDirectory;
using testing::writeFile;

struct Photo {
    const char* name;
    std::int32_t parent = 0;
    ScanEntryFlags flags = {};
    std::int64_t allocated = 30'000;
    std::int64_t size = 30'000;
};

ScanTree makeTree(const std::string& root, const std::vector<Photo>& photos) {
    ScanTreeBuilder builder;
    builder.append(ScanEntry(root, -1, F::directory, 0, 0, 0, 0, 0, 0, 1, 1, 1));
    std::uint64_t inode = 2;
    for (const Photo& photo : photos) {
        builder.append(ScanEntry(photo.name, photo.parent, photo.flags, photo.size, photo.allocated, 0, 0, 1000.5, 0,
                                 inode++, 1, 1));
    }
    builder.aggregate();
    return ScanTree(root, std::move(builder.entries), std::move(builder.names), {}, 1, {}, std::nullopt, std::nullopt);
}

// A finder whose dates and prints come from tables keyed by path: a print
// of one value, so two prints lie exactly their difference apart.
struct TableFinder {
    SimilarPhotoFinder finder{"/home/u"};
    std::map<std::string, double> dates;
    std::map<std::string, float> prints;
    std::vector<std::string> datesAskedFor;

    TableFinder() {
        finder.captureDate = [this](const std::string& path) -> std::optional<double> {
            datesAskedFor.push_back(path);
            const auto found = dates.find(path);
            return found == dates.end() ? std::nullopt : std::optional<double>(found->second);
        };
        finder.featurePrint = [this](const std::string& path) -> std::optional<ImagePrint> {
            const auto found = prints.find(path);
            if (found == prints.end()) return std::nullopt;
            return ImagePrint{{found->second}};
        };
    }

    // Photos named by their index, taken at the given times with the given
    // prints and sizes.
    std::vector<SimilarPhotoGroup> run(const std::vector<std::tuple<double, float, std::int64_t>>& shots) {
        std::vector<SimilarPhoto> candidates;
        for (std::size_t i = 0; i < shots.size(); ++i) {
            const auto& [taken, print, size] = shots[i];
            const std::string path = "/p/" + std::to_string(i);
            prints[path] = print;
            candidates.push_back({path, size, taken, 0.0});
        }
        return finder.groupSimilar(candidates);
    }
};

std::vector<std::vector<std::string>> paths(const std::vector<SimilarPhotoGroup>& groups) {
    std::vector<std::vector<std::string>> result;
    for (const SimilarPhotoGroup& group : groups) {
        std::vector<std::string> names;
        for (const SimilarPhoto& photo : group.photos) names.push_back(photo.path);
        result.push_back(names);
    }
    return result;
}

TEST(SimilarPhotoFinder, OnlyDatedCameraPhotosOutsideProtectedPlacesAreCandidates) {
    const ScanTree tree = makeTree("/home/u", {
                                                  {"Pictures", 0, F::directory, 0, 0},           // 1
                                                  {"a.jpg", 1},                                  // 2
                                                  {"B.JPG", 1},                                  // 3
                                                  {"c.heic", 1},                                 // 4
                                                  {"d.raf", 1},                                  // 5
                                                  {"e.png", 1},                                  // 6
                                                  {"Viewer.app", 1, {F::directory, F::package}, 0, 0},  // 7
                                                  {"f.jpg", 7, F::insidePackage},                // 8
                                                  {"g.jpg", 1, F::dataless},                     // 9
                                                  {"h.jpg", 1, {}, 16'384},                      // 10
                                                  {"link.jpg", 1, F::symlink},                   // 11
                                                  {"undated.jpg", 1},                            // 12
                                                  {".config", 0, {F::directory, F::hidden}, 0, 0},  // 13
                                                  {"i.jpg", 13},                                 // 14: the user's Library
                                              });
    TableFinder table;
    for (const char* name : {"a.jpg", "B.JPG", "c.heic", "d.raf", "e.png", "Viewer.app/f.jpg", "g.jpg", "h.jpg",
                             "link.jpg"}) {
        table.dates["/home/u/Pictures/" + std::string(name)] = 100;
        table.prints["/home/u/Pictures/" + std::string(name)] = 0.1F;
    }
    table.dates["/home/u/.config/i.jpg"] = 100;
    table.prints["/home/u/.config/i.jpg"] = 0.1F;
    const auto groups = table.finder.find(tree);
    EXPECT_EQ(paths(groups), (std::vector<std::vector<std::string>>{
                                 {"/home/u/Pictures/a.jpg", "/home/u/Pictures/B.JPG", "/home/u/Pictures/c.heic"}}));
    EXPECT_EQ(table.datesAskedFor, (std::vector<std::string>{"/home/u/Pictures/a.jpg", "/home/u/Pictures/B.JPG",
                                                             "/home/u/Pictures/c.heic", "/home/u/Pictures/undated.jpg"}));
    ASSERT_EQ(groups.size(), 1U);
    EXPECT_EQ(groups[0].photos[0].modified, 1000.5);
}

// Photos in a Trash, the home's (its data home lies outside the home here,
// so nothing else keeps it out) or a volume's, are never candidates.
TEST(SimilarPhotoFinder, NoPhotoInATrashIsACandidate) {
    const ScanTree tree = makeTree("/data", {
                                                {"u", 0, F::directory, 0, 0},                 // 1
                                                {"Trash", 1, F::directory, 0, 0},             // 2
                                                {"a.jpg", 2},                                 // 3
                                                {"Pictures", 1, F::directory, 0, 0},          // 4
                                                {"b.jpg", 4},                                 // 5
                                                {"c.jpg", 4},                                 // 6
                                                {".Trash-1000", 0, F::directory, 0, 0},       // 7
                                                {"d.jpg", 7},                                 // 8
                                            });
    TableFinder table;
    table.finder.policy = ProtectedPathPolicy(
        UserLibrary("/home/u", StandardFolders::BaseFolders{"/data/u", "/home/u/.config", "/home/u/.cache",
                                                            "/home/u/.local/state"}));
    for (const char* path : {"/data/u/Trash/a.jpg", "/data/u/Pictures/b.jpg", "/data/u/Pictures/c.jpg",
                             "/data/.Trash-1000/d.jpg"}) {
        table.dates[path] = 100;
        table.prints[path] = 0.1F;
    }
    EXPECT_EQ(paths(table.finder.find(tree)),
              (std::vector<std::vector<std::string>>{{"/data/u/Pictures/b.jpg", "/data/u/Pictures/c.jpg"}}));
}

TEST(SimilarPhotoFinder, ASeriesSpansAtMostTheWindowFromItsFirstPhoto) {
    TableFinder table;
    // 120 s after the first still joins; 121 s after it starts anew, even
    // when identical to the series' second photo, 61 s before.
    EXPECT_EQ(paths(table.run({{0, 0.0F, 1}, {120, 0.0F, 1}, {121, 0.0F, 1}})),
              (std::vector<std::vector<std::string>>{{"/p/0", "/p/1"}}));
    EXPECT_EQ(paths(table.run({{0, 0.0F, 1}, {60, 0.1F, 1}, {121, 0.1F, 1}, {150, 0.1F, 1}})),
              (std::vector<std::vector<std::string>>{{"/p/0", "/p/1"}, {"/p/2", "/p/3"}}));
}

TEST(SimilarPhotoFinder, APhotoMustBeCloseToEveryMemberAndJoinsTheClosestSeries) {
    TableFinder table;
    // Close to the newest member, too far from the first.
    EXPECT_EQ(paths(table.run({{0, 0.0F, 1}, {10, 0.3F, 1}, {20, 0.6F, 1}})),
              (std::vector<std::vector<std::string>>{{"/p/0", "/p/1"}}));
    // Within 0.45 of both series: the closer one, on a tie the older one.
    EXPECT_EQ(paths(table.run({{0, 0.0F, 1}, {1, 0.5F, 1}, {2, 0.3F, 1}})),
              (std::vector<std::vector<std::string>>{{"/p/1", "/p/2"}}));
    EXPECT_EQ(paths(table.run({{0, 0.0F, 1}, {1, 0.8F, 1}, {2, 0.4F, 1}})),
              (std::vector<std::vector<std::string>>{{"/p/0", "/p/2"}}));
    // A photo without a print never joins anyone.
    table.prints.clear();
    std::vector<SimilarPhoto> unprinted = {{"/none/0", 1, 0, 0.0}, {"/none/1", 1, 1, 0.0}};
    EXPECT_TRUE(table.finder.groupSimilar(unprinted).empty());
}

TEST(SimilarPhotoFinder, GroupsListTheLargestFileFirstAndTheBiggestSeriesFirst) {
    TableFinder table;
    EXPECT_EQ(paths(table.run({{0, 0.0F, 10}, {1, 0.0F, 30}, {2, 0.0F, 30}, {500, 1.0F, 5}, {501, 1.0F, 50},
                               {502, 1.0F, 7}, {503, 1.0F, 1}})),
              (std::vector<std::vector<std::string>>{{"/p/4", "/p/5", "/p/3", "/p/6"}, {"/p/1", "/p/2", "/p/0"}}));
}

TEST(SimilarPhotoFinder, OnlyTheEarliestCandidatesUpToTheCapAreCompared) {
    std::vector<Photo> photos;
    std::vector<std::string> names;
    for (int i = 0; i < 20'002; ++i) names.push_back(std::to_string(i) + ".jpg");
    for (const std::string& name : names) photos.push_back({name.c_str()});
    const ScanTree tree = makeTree("/r", photos);
    TableFinder table;
    for (int i = 0; i < 20'002; ++i) {
        const std::string path = "/r/" + names[static_cast<std::size_t>(i)];
        // Far apart in time, but the two latest are a pair.
        table.dates[path] = i < 20'000 ? i * 1000.0 : 1e9 + i;
        table.prints[path] = 0;
    }
    EXPECT_TRUE(table.finder.find(tree).empty());
    table.finder.maximumCandidates = 20'002;
    EXPECT_EQ(table.finder.find(tree).size(), 1U);
}

TEST(SimilarPhotoFinder, ProgressEverySixteenPhotosAndAStopGivesNothing) {
    TableFinder table;
    std::vector<SimilarPhoto> candidates;
    for (int i = 0; i < 40; ++i) {
        const std::string path = "/p/" + std::to_string(i);
        table.prints[path] = 0;
        candidates.push_back({path, 1, static_cast<double>(i), 0.0});
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    const auto groups = table.finder.groupSimilar(candidates, [&](std::int64_t done, std::int64_t total) {
        reports.emplace_back(done, total);
    });
    EXPECT_EQ(groups.size(), 1U);
    EXPECT_EQ(reports, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 40}, {16, 40}, {32, 40}}));

    std::stop_source stop;
    const auto stopped = table.finder.groupSimilar(
        candidates, [&](std::int64_t done, std::int64_t) { if (done == 16) stop.request_stop(); }, stop.get_token());
    EXPECT_TRUE(stopped.empty());
}

// Real photos and real prints: bursts in which the camera moved between
// shots (zoomed by up to 10 %, shifted by up to 10 %, turned by up to 3
// degrees, some shots also smaller, more compressed or brighter) each form
// one series; photos of other scenes taken in the same minute join none.
TEST(SimilarPhotoFinder, BurstsWithAMovingFrameFormOneSeriesEach) {
    namespace Photos = testing::Photos;
    TemporaryDirectory folder;
    struct Shot {
        double zoom, shiftX, shiftY, degrees;
        int width, quality, brighter;
    };
    const Shot burst[] = {
        {1.0, 0.0, 0.0, 0.0, 320, 90, 0},
        {1.1, 0.05, 0.0, 1.5, 320, 85, 0},
        {1.05, -0.05, 0.03, -1.5, 240, 70, 0},
        {1.0, 0.0, 0.05, 0.5, 320, 80, 20},
    };
    const Shot single[] = {{1.0, 0.0, 0.0, 0.0, 320, 90, 0}};
    const std::pair<Photos::Scene, std::span<const Shot>> scenes[] = {
        {Photos::Scene::sunset, burst},  {Photos::Scene::shapes, single},  {Photos::Scene::portrait, burst},
        {Photos::Scene::stripes, single}, {Photos::Scene::noise, burst},   {Photos::Scene::checker, single},
    };
    std::vector<SimilarPhoto> candidates;
    std::vector<std::vector<std::string>> expected;
    for (const auto& [scene, shots] : scenes) {
        const RgbImage picture = Photos::draw(scene, 400, 300);
        std::vector<std::string> series;
        for (const Shot& shot : shots) {
            const std::string path = folder / ("scene" + std::to_string(static_cast<int>(scene)) + "-" +
                                               std::to_string(series.size()) + ".jpg");
            const RgbImage framed = Photos::framed(picture, shot.width, shot.width * 3 / 4, shot.zoom, shot.shiftX,
                                                   shot.shiftY, shot.degrees);
            writeFile(path, Photos::encodeJpeg(Photos::brightened(framed, shot.brighter), shot.quality));
            series.push_back(path);
            // Sizes fall within a series, so each group keeps its order.
            candidates.push_back({path, 100 - static_cast<std::int64_t>(series.size()),
                                  2.0 * static_cast<double>(candidates.size()), 0.0});
        }
        if (series.size() > 1) expected.push_back(series);
    }
    const SimilarPhotoFinder finder("/home/u");
    EXPECT_EQ(paths(finder.groupSimilar(candidates)), expected);
}

// Each kind of set in a session of its own, with every photo of a session
// compared with every other: the shots of one moment and the copies of a
// photo join, and nothing else does. Pages of one document re-shot by hand and a scene a person
// walked across print close; they are told apart in detail.
TEST(SimilarPhotoFinder, HardNegativesNeverJoinWhileBurstsEditsAndReshotsDo) {
    namespace Photos = testing::Photos;
    using Camera = Photos::Camera;
    TemporaryDirectory folder;
    struct Shot {
        RgbImage image;
        int moment;  // shots of one moment belong together
        int quality = 85;
        std::string file{};  // written as it is instead of `image`
    };
    const Camera steady{};
    const Camera moved{1.04, 0.03, -0.02, 1.5, 0.03, -0.02, 12, 0.15};
    const Camera other{1.02, -0.03, 0.02, -0.5, 0.0, 0.02, -15, 0.0};
    const Camera turned{1.08, -0.04, 0.03, -1.5};
    std::map<std::string, std::vector<Shot>> kinds;
    for (const Photos::Scene scene : {Photos::Scene::sunset, Photos::Scene::portrait, Photos::Scene::noise}) {
        const RgbImage world = Photos::draw(scene, 400, 300);
        for (const Camera& camera : {steady, moved, turned}) {
            kinds["bursts"].push_back({Photos::brightened(Photos::framed(world, 320, 240, camera.zoom, camera.shiftX,
                                                                          camera.shiftY, camera.degrees),
                                                          camera.brighter),
                                       static_cast<int>(scene)});
        }
    }
    for (const Photos::Scene scene : {Photos::Scene::shapes, Photos::Scene::checker, Photos::Scene::stripes}) {
        const RgbImage picture = Photos::draw(scene, 400, 300);
        const int moment = static_cast<int>(scene);
        kinds["edits"].push_back({picture, moment});
        kinds["edits"].push_back({Photos::resized(picture, 200, 150), moment, 60});
        kinds["edits"].push_back({Photos::brightened(picture, 25), moment});
        kinds["edits"].push_back({Photos::cropped(picture, 0.9), moment, 40});
    }
    // Copies relit by an editor, each saved at quality 90.
    for (const Photos::Scene scene : {Photos::Scene::sunset, Photos::Scene::portrait, Photos::Scene::noise}) {
        const RgbImage picture = Photos::draw(scene, 400, 300);
        const int moment = static_cast<int>(scene);
        kinds["light"].push_back({picture, moment, 90});
        kinds["light"].push_back({Photos::relit(picture, 1.12), moment, 90});
        kinds["light"].push_back({Photos::relit(picture, 0.8, 1.2), moment, 90});
        kinds["light"].push_back({Photos::relit(picture, 1.2, 0.8), moment, 90});
    }
    for (const Photos::Scene scene : Photos::allScenes) {
        kinds["decoys"].push_back({Photos::draw(scene, 320, 240), static_cast<int>(scene)});
    }
    // Two documents of three pages, each page shot twice; then two set
    // solid (every line full), each page shot from the same place as the
    // next and once more moved, turned, at a slightly other slant and 5 %
    // brighter.
    for (int document = 0; document < 2; ++document) {
        for (int page = 0; page < 3; ++page) {
            for (const Camera& camera : {page % 2 == 0 ? steady : other, moved}) {
                kinds["pages"].push_back({Photos::pageShot(document, page, camera), document * 10 + page});
            }
            const Camera reshot{1.01, 0.02, 0.01, 1.0, 0.02, 0.01};
            kinds["pages shot again"].push_back({Photos::pageShot(document + 100, page, steady), document * 10 + page, 90});
            kinds["pages shot again"].push_back(
                {Photos::relit(Photos::pageShot(document + 100, page, reshot), 1.05), document * 10 + page, 90});
        }
    }
    // Pages lying at a slant on a desk, under light that falls off by 15 %
    // towards one side, another side for every shot. Each page is shot
    // again moved 2 % across and 1.5 % up, turned 1.1°, at a 1 % stronger
    // slant, 3 % larger, 5 % brighter and saved at quality 88 against 90;
    // the next page of the document lies on the same desk at the same slant.
    // First pages whose text ends half-way down, so that much of each is
    // plain paper; then pages full of text filling the frame, where a few
    // lines are taken for their neighbours until the placement is fitted
    // again without them.
    struct Slanted {
        int document, page, lines;
        double zoom;
        int side, sideAgain;  // where the light falls off, in degrees
    };
    const Slanted slanted[] = {{0, 0, 20, 0.8, 0, 90},     {0, 1, 20, 0.8, 90, 180}, {1, 0, 20, 0.8, 180, 270},
                               {1, 1, 20, 0.8, 270, 0},    {6, 1, 40, 1.0, 180, 0},  {6, 2, 40, 1.0, 180, 0},
                               {7, 1, 40, 1.0, 270, 90},   {7, 2, 40, 1.0, 270, 90}};
    for (const Slanted& s : slanted) {
        const Camera first{s.zoom, 0, 0, 0, 0, 0.25, 0, 0.15, static_cast<double>(s.side)};
        const Camera again{s.zoom * 1.03, 0.02, -0.015, 1.1, 0, 0.26, 0, 0.15, static_cast<double>(s.sideAgain)};
        const int moment = s.document * 10 + s.page;
        kinds["pages at a slant"].push_back({Photos::pageShot(s.document, s.page, first, 768, 1024, s.lines), moment, 90});
        kinds["pages at a slant"].push_back(
            {Photos::relit(Photos::pageShot(s.document, s.page, again, 768, 1024, s.lines), 1.05), moment, 88});
    }
    // Small print set solid (lines about two pixels apart in the detail, as
    // 8-point type on a page filling the frame), text down half the page,
    // shot as above; the next page lies in the same place and is shot from
    // the same places under the same light. At the detail's scale the text
    // is a grey texture, the same on every page.
    struct Small {
        int document, side, sideAgain;
    };
    for (const Small& s : {Small{101, 90, 270}, Small{103, 270, 0}, Small{105, 90, 0}}) {
        const Camera first{1.0, 0, 0, 0, 0, 0.25, 0, 0.15, static_cast<double>(s.side)};
        const Camera again{1.03, 0.02, -0.015, 1.1, 0, 0.26, 0, 0.15, static_cast<double>(s.sideAgain)};
        for (const int page : {1, 2}) {
            const int moment = s.document * 10 + page;
            kinds["small print at a slant"].push_back(
                {Photos::pageShot(s.document, page, first, 768, 1024, 20, 0.42), moment, 90});
            kinds["small print at a slant"].push_back(
                {Photos::relit(Photos::pageShot(s.document, page, again, 768, 1024, 20, 0.42), 1.05), moment, 88});
        }
    }
    // Real photographs (the desktop backgrounds of a Debian package: water,
    // flowers, wood, a dune, a storm...), each beside a copy made 20 %
    // lighter or 20 % darker as an editor's lightness change makes it, at
    // full size and saved at quality 90; each photograph is a moment of its
    // own. (The lighter and the darker copy lie 50 % apart, more than is
    // promised: they go to sets of their own.)
    const std::filesystem::path backgrounds = "/usr/share/backgrounds/mate/nature";
    std::vector<std::filesystem::path> photographs;
    if (std::filesystem::is_directory(backgrounds)) {
        for (const auto& entry : std::filesystem::directory_iterator(backgrounds)) {
            if (entry.path().extension() == ".jpg") photographs.push_back(entry.path());
        }
    }
    std::sort(photographs.begin(), photographs.end());
    ASSERT_GE(photographs.size(), 8U) << "the photographs of mate-backgrounds are missing: run scripts/setup";
    for (std::size_t p = 0; p < photographs.size(); ++p) {
        const std::optional<RgbImage> photograph = Photos::decodeJpegFully(photographs[p]);
        ASSERT_TRUE(photograph) << photographs[p];
        const int moment = static_cast<int>(p);
        for (const auto& [kind, lightness] : {std::pair{"real photographs 20 % lighter", 1.2},
                                              std::pair{"real photographs 20 % darker", 0.8}}) {
            kinds[kind].push_back({{}, moment, 0, testing::readFile(photographs[p])});
            kinds[kind].push_back({{}, moment, 0, Photos::encodeJpeg(Photos::lightnessScaled(*photograph, lightness), 90)});
        }
    }
    // A person on the left shot twice, then on the right.
    for (const Photos::Scene scene : {Photos::Scene::sunset, Photos::Scene::shapes, Photos::Scene::checker}) {
        const int moment = static_cast<int>(scene) * 2;
        kinds["moved object"].push_back({Photos::figureShot(scene, 0.2, steady), moment});
        kinds["moved object"].push_back({Photos::figureShot(scene, 0.2, turned), moment});
        kinds["moved object"].push_back({Photos::figureShot(scene, 0.8, other), moment + 1});
    }

    const SimilarPhotoFinder finder("/home/u");
    for (const auto& [kind, shots] : kinds) {
        SCOPED_TRACE(kind);
        std::vector<SimilarPhoto> candidates;
        std::map<std::string, int> momentOf;
        for (const Shot& shot : shots) {
            const std::string path = writeFile(folder / (kind + std::to_string(candidates.size()) + ".jpg"),
                                               shot.file.empty() ? Photos::encodeJpeg(shot.image, shot.quality) : shot.file);
            momentOf[path] = shot.moment;
            candidates.push_back({path, 1, 1.5 * static_cast<double>(candidates.size()), 0.0});
        }
        int truePairs = 0;
        for (std::size_t i = 0; i < shots.size(); ++i) {
            for (std::size_t j = i + 1; j < shots.size(); ++j) truePairs += shots[i].moment == shots[j].moment;
        }
        int found = 0, foundTrue = 0;
        for (const SimilarPhotoGroup& group : finder.groupSimilar(candidates)) {
            for (std::size_t i = 0; i < group.photos.size(); ++i) {
                for (std::size_t j = i + 1; j < group.photos.size(); ++j) {
                    ++found;
                    foundTrue += momentOf[group.photos[i].path] == momentOf[group.photos[j].path];
                }
            }
        }
        EXPECT_EQ(foundTrue, found) << "precision below 1";
        EXPECT_GE(foundTrue, 0.95 * truePairs) << foundTrue << " of " << truePairs << " pairs found";
    }
}

TEST(SimilarPhotoFinder, APhotoIsUnchangedOnlyWhileItIsTheSameRegularFile) {
    TemporaryDirectory folder;
    const std::string path = writeFile(folder / "photo.jpg", "0123456789");
    const double modified = FileStat::lstat(path)->modified;
    const SimilarPhoto photo{path, 10, 0, modified};
    EXPECT_TRUE(photo.isUnchanged());
    EXPECT_TRUE((SimilarPhoto{path, 10, 0, std::nullopt}.isUnchanged()));
    EXPECT_FALSE((SimilarPhoto{path, 11, 0, modified}.isUnchanged()));

    const auto touch = [&path](double seconds) {
        const auto whole = static_cast<std::time_t>(seconds);
        const struct timespec times[2] = {{0, UTIME_OMIT},
                                          {whole, static_cast<long>(std::llround((seconds - whole) * 1e9))}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    touch(modified + 0.0005);
    EXPECT_TRUE(photo.isUnchanged());
    touch(modified + 0.002);
    EXPECT_FALSE(photo.isUnchanged());
    touch(modified);
    ASSERT_EQ(::truncate(path.c_str(), 5), 0);
    EXPECT_FALSE(photo.isUnchanged());
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::symlink((folder / "elsewhere").c_str(), path.c_str()), 0);
    EXPECT_FALSE(photo.isUnchanged());
}

}  // namespace
}  // namespace kestrune
