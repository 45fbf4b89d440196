#include "Kestrune/duplicates/ImageAnalysis.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <tuple>

#include "tests/kestrune/duplicates/PhotoFixtures.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;
using testing::writeFile;
namespace Photos = testing::Photos;
using Photos::Scene;

constexpr float threshold = 0.45F;

float printDistance(const std::string& a, const std::string& b) {
    const auto first = ImageAnalysis::featurePrint(a);
    const auto second = ImageAnalysis::featurePrint(b);
    if (!first || !second) ADD_FAILURE() << "no print of " << a << " or " << b;
    if (!first || !second) return 99;
    return ImageAnalysis::distance(*first, *second).value_or(99);
}

// Six drawn scenes (a gradient sky with a sun, flat shapes, a noise
// texture, diagonal stripes, a portrait-like oval, a checker board), each
// saved as a JPEG of quality 90 and compared with its changed copies.
// Measured when the print was tuned:
//   half size, quality 60        at most 0.31 (the portrait)
//   quality 30                   at most 0.15
//   brightened by 25             at most 0.15 (the sunset, whose sky clips)
//   5 % cropped on every side    at most 0.16, the periodic patterns too
// and two different scenes lie 1.25 to 4.7 apart (the nearest two, the
// green grass and the green and white board, since colours of one hue
// compare through a gain of up to 2).
TEST(ImageAnalysis, CopiesOfAPhotoPrintCloseAndOtherScenesFar) {
    TemporaryDirectory folder;
    std::vector<std::string> originals;
    for (const Scene scene : Photos::allScenes) {
        const std::string sceneName = std::to_string(static_cast<int>(scene));
        const auto name = [&](const char* variant) { return folder / (sceneName + variant + ".jpg"); };
        const RgbImage picture = Photos::draw(scene);
        const std::string original = writeFile(name("original"), Photos::encodeJpeg(picture, 90));
        originals.push_back(original);
        const std::pair<const char*, std::string> copies[] = {
            {"half size", Photos::encodeJpeg(Photos::resized(picture, 160, 120), 60)},
            {"quality 30", Photos::encodeJpeg(picture, 30)},
            {"brightened", Photos::encodeJpeg(Photos::brightened(picture, 25), 90)},
            {"cropped", Photos::encodeJpeg(Photos::cropped(picture, 0.9), 90)},
        };
        for (const auto& [variant, bytes] : copies) {
            SCOPED_TRACE(sceneName + " " + variant);
            EXPECT_LE(printDistance(original, writeFile(name(variant), bytes)), threshold);
        }
    }
    for (std::size_t i = 0; i < originals.size(); ++i) {
        for (std::size_t j = i + 1; j < originals.size(); ++j) {
            SCOPED_TRACE(originals[i] + " against " + originals[j]);
            EXPECT_GT(printDistance(originals[i], originals[j]), 1.2F);
        }
    }
}

// Prints made by hand: one part per print is the whole-picture case, and
// the smallest distance between either middle and any part of the other
// counts.
TEST(ImageAnalysis, TheDistanceIsTheClosestMatchOfEitherMiddle) {
    const ImagePrint single{{3.0F, 4.0F}};
    EXPECT_EQ(ImageAnalysis::distance(single, ImagePrint{{0.0F, 0.0F}}), 5.0F);
    // Middle (0, 0); then (10, 0) and (3, 4).
    const ImagePrint a{{0, 0, 10, 0, 3, 4}, 3};
    // Middle (6, 8), which is 5 from a's third part; then (0, 1).
    const ImagePrint b{{6, 8, 0, 1}, 2};
    EXPECT_EQ(ImageAnalysis::distance(a, b), 1.0F);  // a's middle against b's second part
    EXPECT_EQ(ImageAnalysis::distance(b, a), 1.0F);
    const ImagePrint c{{6, 8, 20, 20}, 2};
    EXPECT_EQ(ImageAnalysis::distance(a, c), 5.0F);  // c's middle against a's third part
    // Parts of different lengths, or a count that does not divide: no distance.
    EXPECT_EQ(ImageAnalysis::distance(a, ImagePrint{{1, 2, 3}, 1}), std::nullopt);
    EXPECT_EQ(ImageAnalysis::distance(ImagePrint{{1, 2, 3}, 2}, ImagePrint{{1, 2, 3}, 2}), std::nullopt);
    EXPECT_EQ(ImageAnalysis::distance(ImagePrint{}, ImagePrint{}), std::nullopt);
}

ImagePrint printThroughJpeg(const RgbImage& image, int quality) {
    TemporaryDirectory folder;
    const auto print = ImageAnalysis::featurePrint(writeFile(folder / "photo.jpg", Photos::encodeJpeg(image, quality)));
    if (!print) ADD_FAILURE() << "no print";
    return print.value_or(ImagePrint{});
}

// Whether two prints are close and agree in detail, whichever comes first.
std::pair<bool, bool> agreeBothWays(const ImagePrint& a, const ImagePrint& b) {
    const bool close = ImageAnalysis::distance(a, b).value_or(99) <= threshold;
    return {close && ImageAnalysis::agreeInDetail(a, b), close && ImageAnalysis::agreeInDetail(b, a)};
}

// The detail check on its own: a page shot again by hand agrees with
// itself, the next page of the document does not, though both print
// close; the shots are saved as a phone saves them, small and as large as
// a camera's (decoded scaled down). Prints made by hand have nothing finer
// to check, and a print with detail never agrees with one without.
TEST(ImageAnalysis, DetailTellsPagesOfOneDocumentApart) {
    using Camera = Photos::Camera;
    struct Again {
        const char* what;
        Camera camera;
        double light;
    };
    const Again agains[] = {
        {"moved 2 %, turned 1 degree, tilted, 5 % brighter", {1.0, 0.02, 0.01, 1.0, 0.02, 0.01}, 1.05},
        {"moved 3 %, zoomed, turned 1.5 degrees, shaded", {1.04, 0.03, -0.02, 1.5, 0.03, -0.02, 12, 0.15}, 1.0},
        {"moved down, turned -2 degrees, tilted the other way, darker", {1.02, -0.01, 0.03, -2.0, -0.03, 0.02}, 0.9},
    };
    for (const int height : {640, 2048}) {
        const int width = height * 3 / 4;
        for (const Again& again : agains) {
            if (height > 640 && &again != &agains[0]) continue;  // drawing large is slow; one case shows the scale
            SCOPED_TRACE(std::to_string(height) + " high, " + again.what);
            const int document = height % 7;
            const ImagePrint page = printThroughJpeg(Photos::pageShot(document, 0, {}, width, height), 90);
            const ImagePrint reshot =
                printThroughJpeg(Photos::relit(Photos::pageShot(document, 0, again.camera, width, height), again.light), 85);
            const ImagePrint nextPage = printThroughJpeg(Photos::pageShot(document, 1, again.camera, width, height), 85);
            ASSERT_LT(*ImageAnalysis::distance(page, nextPage), threshold);
            EXPECT_EQ(agreeBothWays(page, reshot), std::pair(true, true));
            EXPECT_EQ(agreeBothWays(page, nextPage), std::pair(false, false));
            EXPECT_EQ(agreeBothWays(reshot, nextPage), std::pair(false, false));
        }
    }

    // Documents set solid (one paragraph, every line full), their pages shot
    // from the same place: the next page's lines lie where this one's did,
    // and only the words differ.
    for (const auto& [document, zoom, height] : {std::tuple{100, 1.0, 2048}, std::tuple{101, 1.0, 2048},
                                                 std::tuple{102, 0.7, 640}}) {
        SCOPED_TRACE("solid document " + std::to_string(document));
        const int width = height * 3 / 4;
        const Camera camera{zoom};
        const ImagePrint page = printThroughJpeg(Photos::pageShot(document, 0, camera, width, height), 90);
        const ImagePrint reshot = printThroughJpeg(
            Photos::relit(Photos::pageShot(document, 0, {zoom * 1.01, 0.02, 0.01, 1.0, 0.02, 0.01}, width, height), 1.05),
            90);
        const ImagePrint nextPage = printThroughJpeg(Photos::pageShot(document, 1, camera, width, height), 90);
        ASSERT_LT(*ImageAnalysis::distance(page, nextPage), threshold);
        EXPECT_EQ(agreeBothWays(page, reshot), std::pair(true, true));
        EXPECT_EQ(agreeBothWays(page, nextPage), std::pair(false, false));
    }

    const ImagePrint page = ImageAnalysis::printOf(Photos::pageShot(3, 0, {}));
    const ImagePrint byHand{{1.0F}};
    EXPECT_TRUE(ImageAnalysis::agreeInDetail(byHand, ImagePrint{{2.0F}}));
    ImagePrint withoutDetail = page;
    withoutDetail.detail.clear();
    EXPECT_FALSE(ImageAnalysis::agreeInDetail(page, withoutDetail));
    EXPECT_FALSE(ImageAnalysis::agreeInDetail(withoutDetail, page));
}

// Copies with the light changed by an editor (brightness and contrast
// within 20 %, saved at quality 90) print close to their original and
// agree with it in detail, also where the brighter copy's light is cut off
// at white and where an even texture lies near the line between plain and
// not; a person moved across the same scene does not.
TEST(ImageAnalysis, DetailAgreesThroughChangedLightButNotAMovedPerson) {
    const std::pair<double, double> lights[] = {{1.12, 1.0}, {1.2, 1.0}, {0.8, 1.0}, {1.0, 1.2},
                                                {1.0, 0.8},  {1.1, 0.9}, {0.9, 1.1}};
    std::vector<std::pair<std::string, RgbImage>> pictures;
    for (const Scene scene : Photos::allScenes) {
        pictures.emplace_back("scene " + std::to_string(static_cast<int>(scene)), Photos::draw(scene, 640, 480));
    }
    pictures.emplace_back("wall", Photos::draw(Scene::wall, 640, 480));
    pictures.emplace_back("page", Photos::pageShot(1, 2, {}));
    pictures.emplace_back("person", Photos::figureShot(Scene::sunset, 0.3, {}));
    for (const auto& [name, picture] : pictures) {
        const ImagePrint original = printThroughJpeg(picture, 90);
        for (const auto& [brightness, contrast] : lights) {
            SCOPED_TRACE(name + ", brightness " + std::to_string(brightness) + ", contrast " + std::to_string(contrast));
            EXPECT_EQ(agreeBothWays(original, printThroughJpeg(Photos::relit(picture, brightness, contrast), 90)),
                      std::pair(true, true));
        }
    }
    for (const Scene scene : {Scene::sunset, Scene::shapes, Scene::checker}) {
        SCOPED_TRACE(static_cast<int>(scene));
        const ImagePrint left = printThroughJpeg(Photos::figureShot(scene, 0.3, {}), 90);
        const ImagePrint right = printThroughJpeg(Photos::relit(Photos::figureShot(scene, 0.7, {}), 1.1), 90);
        EXPECT_EQ(agreeBothWays(left, right), std::pair(false, false));
        // Nobody there (a place far outside the frame), then a person
        // stepping in at the side.
        const ImagePrint empty = printThroughJpeg(Photos::figureShot(scene, -1.0, {}), 90);
        const ImagePrint stepping = printThroughJpeg(Photos::figureShot(scene, 0.15, {}), 90);
        EXPECT_EQ(agreeBothWays(empty, stepping), std::pair(false, false));
    }
}

TEST(ImageAnalysis, HeifAndRawPreviewsPrintLikeTheirJpeg) {
    TemporaryDirectory folder;
    const RgbImage picture = Photos::draw(Scene::sunset);
    const std::string jpeg = writeFile(folder / "photo.jpg", Photos::encodeJpeg(picture, 90));
    const std::optional<std::string> heif = Photos::encodeHeif(picture);
    ASSERT_TRUE(heif.has_value()) << "the HEIF encoder is part of the setup";
    EXPECT_LE(printDistance(jpeg, writeFile(folder / "photo.heic", *heif)), threshold);
    Photos::writeTiffWithPreview(folder / "photo.dng", picture, "2024:05:17 14:03:59");
    EXPECT_LE(printDistance(jpeg, folder / "photo.dng"), threshold);
    EXPECT_TRUE(ImageAnalysis::captureDate(folder / "photo.dng").has_value());
}

// Runs `body` with the time zone set to UTC, then puts the old one back.
template <typename Body>
void inUtc(Body body) {
    const char* old = std::getenv("TZ");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    body();
    if (saved) ::setenv("TZ", saved->c_str(), 1); else ::unsetenv("TZ");
    ::tzset();
}

TEST(ImageAnalysis, CaptureDatesParseStrictlyWithoutTheLocale) {
    inUtc([] {
        const std::pair<const char*, std::optional<double>> dates[] = {
            {"2024:05:17 14:03:59", 1715954639.0},
            {"2024:02:29 00:00:00", 1709164800.0},
            {"2023:02:29 00:00:00", std::nullopt},
            {"2024:13:01 00:00:00", std::nullopt},
            {"2024:05:17 24:00:00", std::nullopt},
            {"2024-05-17 14:03:59", std::nullopt},
            {"2024:05:17 14:03:59 ", std::nullopt},
            {"2024:05:17", std::nullopt},
            {"    :  :     :  :  ", std::nullopt},
        };
        for (const auto& [text, expected] : dates) {
            SCOPED_TRACE(text);
            EXPECT_EQ(ImageAnalysis::parseExifDate(text), expected);
        }
    });
    const std::pair<const char*, std::optional<double>> fractions[] = {
        {"5", 0.5}, {"047", 0.047}, {" 5", std::nullopt}, {"5 ", std::nullopt}, {"", std::nullopt}, {"1e3", std::nullopt},
    };
    for (const auto& [text, expected] : fractions) {
        SCOPED_TRACE(text);
        const std::optional<double> got = ImageAnalysis::subsecondFraction(text);
        ASSERT_EQ(got.has_value(), expected.has_value());
        if (got) {
            EXPECT_NEAR(*got, *expected, 1e-12);
        }
    }
}

TEST(ImageAnalysis, CaptureDatesComeFromTheFilesMetadata) {
    TemporaryDirectory folder;
    const std::string bytes = Photos::encodeJpeg(Photos::draw(Scene::shapes), 90);
    const std::string withSubsecond = writeFile(folder / "a.jpg", bytes);
    Photos::setCaptureDate(withSubsecond, "2024:05:17 14:03:59", "5");
    const std::string wholeSeconds = writeFile(folder / "b.jpg", bytes);
    Photos::setCaptureDate(wholeSeconds, "2024:05:17 14:03:59");
    const std::string malformed = writeFile(folder / "c.jpg", bytes);
    Photos::setCaptureDate(malformed, "yesterday at noon");
    const std::string none = writeFile(folder / "d.jpg", bytes);

    const std::optional<double> whole = ImageAnalysis::captureDate(wholeSeconds);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole, ImageAnalysis::parseExifDate("2024:05:17 14:03:59"));
    EXPECT_EQ(ImageAnalysis::captureDate(withSubsecond), *whole + 0.5);
    EXPECT_EQ(ImageAnalysis::captureDate(malformed), std::nullopt);
    EXPECT_EQ(ImageAnalysis::captureDate(none), std::nullopt);
    // A link to a dated photo is not read.
    ASSERT_EQ(::symlink(wholeSeconds.c_str(), (folder / "link.jpg").c_str()), 0);
    EXPECT_EQ(ImageAnalysis::captureDate(folder / "link.jpg"), std::nullopt);
}

TEST(ImageAnalysis, DamagedOrHostileFilesGiveNoDateAndNoPrint) {
    TemporaryDirectory folder;
    const std::string jpeg = Photos::encodeJpeg(Photos::draw(Scene::portrait, 640, 480), 90);
    std::mt19937 random(7);
    std::string noise(50'000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    // A JPEG header declaring 65,000 × 65,000 pixels, then nothing.
    std::string huge = jpeg.substr(0, 600);
    for (std::size_t i = 0; i + 8 < huge.size(); ++i) {
        if (static_cast<unsigned char>(huge[i]) == 0xFF && static_cast<unsigned char>(huge[i + 1]) == 0xC0) {
            huge[i + 5] = static_cast<char>(0xFD);
            huge[i + 6] = static_cast<char>(0xE8);
            huge[i + 7] = static_cast<char>(0xFD);
            huge[i + 8] = static_cast<char>(0xE8);
            break;
        }
    }
    std::vector<std::pair<std::string, std::string>> files = {
        {"truncated.jpg", jpeg.substr(0, jpeg.size() / 2)},
        {"random.jpg", noise},
        {"random.heic", noise},
        {"random.dng", noise},
        {"huge.jpg", huge},
        {"empty.jpg", ""},
    };
    if (const std::optional<std::string> heif = Photos::encodeHeif(Photos::draw(Scene::shapes, 64, 64))) {
        // The same picture declaring 100,000 × 100,000 pixels in its size box.
        std::string patched = *heif;
        for (std::size_t at = patched.find("ispe"); at != std::string::npos; at = patched.find("ispe", at + 1)) {
            for (std::size_t i = 0; i < 8; ++i) patched[at + 8 + i] = "\x00\x01\x86\xa0\x00\x01\x86\xa0"[i];
        }
        files.emplace_back("huge.heic", patched);
    } else {
        ADD_FAILURE() << "the HEIF encoder is part of the setup";
    }
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const std::string path = writeFile(folder / name, bytes);
        EXPECT_EQ(ImageAnalysis::featurePrint(path), std::nullopt);
        EXPECT_EQ(ImageAnalysis::captureDate(path), std::nullopt);
    }
}

}  // namespace
}  // namespace kestrune
