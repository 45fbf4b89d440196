#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Kestrune/duplicates/ImageAnalysis.hpp"

namespace kestrune::testing {

// Pictures drawn in the test, with the changes a photo library sees.
namespace Photos {

// `wall` is an even texture that grows from faint to clear across the
// frame, much of it near the line between plain and not, below a clear
// pattern near white that a brighter copy cuts off.
enum class Scene { sunset, shapes, noise, stripes, portrait, checker, wall };
inline constexpr Scene allScenes[] = {Scene::sunset, Scene::shapes, Scene::noise, Scene::stripes, Scene::portrait,
                                      Scene::checker};

[[nodiscard]] RgbImage draw(Scene scene, int width = 320, int height = 240);
[[nodiscard]] RgbImage resized(const RgbImage& image, int width, int height);
[[nodiscard]] RgbImage brightened(const RgbImage& image, int amount);
// The light changed as an editor changes it: contrast scaled by `contrast`
// around the middle grey, then every value scaled by `brightness` (1.12 is
// 12 % brighter); what passes white or black is cut off there.
[[nodiscard]] RgbImage relit(const RgbImage& image, double brightness, double contrast = 1.0);
// The lightness changed as an editor's "modulate" changes it: each pixel's
// HSL lightness scaled by `factor` (1.2 is 20 % lighter), hue and
// saturation kept, what passes white cut off there.
[[nodiscard]] RgbImage lightnessScaled(const RgbImage& image, double factor);
// The middle part, `keep` of each side (0.9 keeps 90 %).
[[nodiscard]] RgbImage cropped(const RgbImage& image, double keep);

// A shot of part of `scene`, as a camera that moved between shots takes
// it: the middle 80 % of the picture, zoomed in by `zoom` (1 or more),
// its centre moved by `shiftX` and `shiftY` (fractions of the shot's width
// and height) and turned by `degrees`.
[[nodiscard]] RgbImage framed(const RgbImage& scene, int width, int height, double zoom, double shiftX,
                              double shiftY, double degrees);

// How a hand-held camera took one photo of a page or a scene: zoomed in by
// `zoom` (1 or more), its centre moved by `shiftX` and `shiftY` (shares of
// the frame), turned by `degrees`, tilted (`tiltX`, `tiltY`: the far side
// of the page smaller by about that share), and the light: `brighter` added,
// then darkened by up to `shade` towards the side `shadeDegrees` points to
// (0 the right, 90 the foot of the frame, 180 the left, 270 its top).
struct Camera {
    double zoom = 1, shiftX = 0, shiftY = 0, degrees = 0, tiltX = 0, tiltY = 0;
    int brighter = 0;
    double shade = 0;
    double shadeDegrees = 0;
};

// Page `page` of a document lying on a desk, photographed upright: lines of
// words in paragraphs between fixed margins, the document's heading on
// every page and the page number at the foot. Pages of one document differ
// only in their text; `document` chooses the text and the heading. From
// document 100 on the text is set solid: one paragraph, every line full.
// Only the first `lines` of the page's 40 lines hold text; below them the
// paper is blank, as where a chapter or a letter ends. `textSize` scales
// the body text (lines, letters, words and gaps; 0.5 sets twice as many
// lines of half the size, as 8-point type against 16), the text of one
// page staying down to the same depth.
[[nodiscard]] RgbImage pageShot(int document, int page, const Camera& camera, int width = 480, int height = 640,
                                int lines = 40, double textSize = 1);
// A drawn scene with a person-sized figure standing in it (about half the
// frame high) at `place` across (0 the left edge, 1 the right), taken by
// `camera` (tilts and shade ignored).
[[nodiscard]] RgbImage figureShot(Scene scene, double place, const Camera& camera, int width = 640, int height = 480);

[[nodiscard]] std::string encodeJpeg(const RgbImage& image, int quality);
// Every pixel of a JPEG file, at its full size; none when it cannot be opened.
[[nodiscard]] std::optional<RgbImage> decodeJpegFully(const std::string& path);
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
