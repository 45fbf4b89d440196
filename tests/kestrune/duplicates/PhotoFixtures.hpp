#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Kestrune/duplicates/ImageAnalysis.hpp"

namespace kestrune::testing {

// Pictures drawn in the test, with the changes a photo library sees.
namespace Photos {

enum class Scene { sunset, shapes, noise, stripes, portrait, checker };
inline constexpr Scene allScenes[] = {Scene::sunset, Scene::shapes, Scene::noise, Scene::stripes, Scene::portrait,
                                      Scene::checker};

[[nodiscard]] RgbImage draw(Scene scene, int width = 320, int height = 240);
[[nodiscard]] RgbImage resized(const RgbImage& image, int width, int height);
[[nodiscard]] RgbImage brightened(const RgbImage& image, int amount);
// The middle part, `keep` of each side (0.9 keeps 90 %).
[[nodiscard]] RgbImage cropped(const RgbImage& image, double keep);

// A shot of part of `scene`, as a camera that moved between shots takes
// it: the middle 80 % of the picture, zoomed in by `zoom` (1 or more),
// its centre moved by `shiftX` and `shiftY` (fractions of the shot's width
// and height) and turned by `degrees`.
[[nodiscard]] RgbImage framed(const RgbImage& scene, int width, int height, double zoom, double shiftX,
                              double shiftY, double degrees);

[[nodiscard]] std::string encodeJpeg(const RgbImage& image, int quality);
// A HEIF file of the image; none when no encoder is available.
[[nodiscard]] std::optional<std::string> encodeHeif(const RgbImage& image);
// Writes EXIF DateTimeOriginal (and SubSecTimeOriginal when given) into an
// existing JPEG or TIFF file.
void setCaptureDate(const std::string& path, const std::string& dateTime,
                    const std::optional<std::string>& subsecond = std::nullopt);
// A TIFF file holding the EXIF date and a JPEG preview of the image, as a
// camera's raw file does.
void writeTiffWithPreview(const std::string& path, const RgbImage& image, const std::string& dateTime);

}  // namespace Photos
}  // namespace kestrune::testing
