#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// Decoded pixels, 8-bit RGB, row after row.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // width × height × 3
};

// What a photo shows, in a form that survives a moved camera: descriptors
// of the middle of the frame and of the places that middle can move to when
// the next shot is zoomed, shifted or turned a little. Each descriptor is
// the brightness layout with mean and contrast taken out, the directions of
// its edges, and the colour, all from the decoded, downscaled pixels.
// `values` holds `parts` descriptors of equal length; the first is the
// middle. `detail` is the brightness of the whole frame at a finer scale,
// where lines of text and the place of a person still show, for checking
// a close pair once more; prints made by hand may leave it empty. A plain
// value.
struct ImagePrint {
    std::vector<float> values;
    int parts = 1;
    std::vector<std::uint8_t> detail{};  // detailWidth × detailHeight, row after row
    int detailWidth = 0;
    int detailHeight = 0;
    // The same at twice the scale (2·detailWidth × 2·detailHeight), where
    // the lines of small print still stand apart; empty in prints made by
    // hand.
    std::vector<std::uint8_t> fineDetail{};

    friend bool operator==(const ImagePrint&, const ImagePrint&) = default;
};

// Reading photos' capture times and prints. Files are outside input: every
// decoder runs with limits on size and memory and reports failure as "none",
// never by ending the process. Files are opened without following links or
// blocking, and only when they are regular files. Stateless; any thread.
namespace ImageAnalysis {

// The EXIF DateTimeOriginal ("yyyy:MM:dd HH:mm:ss", in the current time
// zone) plus SubSecTimeOriginal as a fraction of a second, in seconds since
// 1970; none when the file has no such date or it does not parse. Reads
// JPEG, HEIF, TIFF and camera raw files.
[[nodiscard]] std::optional<double> captureDate(const std::string& path);

// The text of a DateTimeOriginal as seconds since 1970 in the current time
// zone; digits and separators exactly as in "2024:05:17 14:03:59", no
// locale involved.
[[nodiscard]] std::optional<double> parseExifDate(std::string_view text);
// The fraction of a second that SubSecTimeOriginal "5" (0.5) or "047"
// (0.047) stands for; none unless the text is digits only.
[[nodiscard]] std::optional<double> subsecondFraction(std::string_view text);

// The pixels of a JPEG or HEIF file, or of the largest JPEG preview inside
// a TIFF or camera raw file, decoded at a reduced scale; none when nothing
// can be decoded within limits.
[[nodiscard]] std::optional<RgbImage> decodePhoto(const std::string& path);
// The print of what `decodePhoto` gives.
[[nodiscard]] std::optional<ImagePrint> featurePrint(const std::string& path);
// The print of pixels already decoded.
[[nodiscard]] ImagePrint printOf(const RgbImage& image);
// How far apart two prints are: the smallest distance between the middle
// of either and any part of the other, the colour of each cell taken as
// equal when one is up to twice as strong (brightness, contrast and
// lightness scale them), and gentle slopes of light left out. 0 for the
// same picture, below 0.45 for a resized, re-encoded, brightened or
// darkened copy and for the next shot of a burst, also when uneven light
// falls from another side, above it for other scenes; none when the
// prints are of different kinds.
[[nodiscard]] std::optional<float> distance(const ImagePrint& a, const ImagePrint& b);
// Whether two prints that `distance` finds close show the same moment in
// detail too: the middle of one is laid over the place in the other where
// the prints matched best, its patches are looked for around there, and
// the one placement of the whole frame the patches found agree on (turned,
// tilted, bent as a page seen at a slant) is fitted to them; where it puts
// them, nearly every patch with something in it must be found again, a
// pixel away at most, and most of them well, brightness and contrast not
// counting; then, where that placement puts them, the patches of the
// detail at twice the scale, nearly all found again. Different pages of one
// document (also in print so small that its lines blur into grey at the
// first scale) and a scene in which a person moved across fail here. True
// when neither print has detail (nothing finer to check); false when only
// one has, or when `distance` cannot compare them.
[[nodiscard]] bool agreeInDetail(const ImagePrint& a, const ImagePrint& b);

// JPEG bytes decoded, scaled down by the decoder towards a short side of at
// least 192 pixels; none for anything broken or too large.
[[nodiscard]] std::optional<RgbImage> decodeJpeg(const std::uint8_t* bytes, std::size_t size);

}  // namespace ImageAnalysis
}  // namespace kestrune
