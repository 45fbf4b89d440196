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

// Calibration, on six drawn scenes (a gradient sky with a sun, flat shapes,
// a noise texture, diagonal stripes, a portrait-like oval, a checker board),
// each saved as a JPEG of quality 90 and compared with its changed copies.
// Measured when the print was tuned:
//   half size, quality 60        at most 0.029 (the noise texture)
//   quality 30                   at most 0.028
//   brightened by 25             at most 0.033 (the sunset, whose sky clips)
//   5 % cropped on every side    0.06 to 0.39 for the sunset, shapes, noise
//                                and portrait; 0.59 and 0.93 for the
//                                checker board and the stripes
// and two different scenes lie 1.33 to 1.72 apart. The 0.45 threshold holds
// every resized, re-encoded or brightened copy and no other scene. A crop
// moves a sharp periodic pattern under the 16 × 16 grid, so those two count
// as other pictures: the price of a print this cheap.
TEST(ImageAnalysis, CopiesOfAPhotoPrintCloseAndOtherScenesFar) {
    TemporaryDirectory folder;
    std::vector<std::string> originals;
    for (const Scene scene : Photos::allScenes) {
        const std::string sceneName = std::to_string(static_cast<int>(scene));
        const auto name = [&](const char* variant) { return folder / (sceneName + variant + ".jpg"); };
        const RgbImage picture = Photos::draw(scene);
        const std::string original = writeFile(name("original"), Photos::encodeJpeg(picture, 90));
        originals.push_back(original);
        const bool periodic = scene == Scene::stripes || scene == Scene::checker;
        const std::tuple<const char*, std::string, bool> copies[] = {
            {"half size", Photos::encodeJpeg(Photos::resized(picture, 160, 120), 60), true},
            {"quality 30", Photos::encodeJpeg(picture, 30), true},
            {"brightened", Photos::encodeJpeg(Photos::brightened(picture, 25), 90), true},
            {"cropped", Photos::encodeJpeg(Photos::cropped(picture, 0.9), 90), !periodic},
        };
        for (const auto& [variant, bytes, similar] : copies) {
            SCOPED_TRACE(sceneName + " " + variant);
            const float d = printDistance(original, writeFile(name(variant), bytes));
            if (similar) {
                EXPECT_LE(d, threshold);
            } else {
                EXPECT_GT(d, threshold);
            }
        }
    }
    for (std::size_t i = 0; i < originals.size(); ++i) {
        for (std::size_t j = i + 1; j < originals.size(); ++j) {
            SCOPED_TRACE(originals[i] + " against " + originals[j]);
            EXPECT_GT(printDistance(originals[i], originals[j]), 1.0F);
        }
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
