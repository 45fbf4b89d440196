/*
 * Paints test pictures by arithmetic alone and turns them into the variants and file formats that
 * tests of photo comparison need. A picture starts as a page of text or a painted scene, passes
 * through functions that return a changed copy, and ends in an encoder or a metadata writer.
 * Pixels sit in one tightly packed array, row by row, three bytes each, and that layout is what
 * the functions share. Nothing is kept between calls and the randomness comes from fixed seeds, so
 * equal arguments paint equal pixels. Metadata can be added only once a file exists on disk.
 */
#include "tests/kestrune/duplicates/PhotoFixtures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <cstdio>
#include <stdexcept>

#include <jpeglib.h>
#include <libheif/heif.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include "tests/support/TestSupport.hpp"

namespace kestrune::testing::Photos {
namespace {

// Clamping here lets callers pass colours that arithmetic has pushed outside 0 to 255. The
// position is not checked, so x and y must lie inside the image. The index is widened before
// multiplying so that a large picture does not overflow an int.
void put(RgbImage& image, int x, int y, int r, int g, int b) {
    const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 3;
    image.rgb[at] = static_cast<std::uint8_t>(std::clamp(r, 0, 255));
    image.rgb[at + 1] = static_cast<std::uint8_t>(std::clamp(g, 0, 255));
    image.rgb[at + 2] = static_cast<std::uint8_t>(std::clamp(b, 0, 255));
}

// Spreads neighbouring inputs over the whole 64-bit range by unsigned arithmetic that wraps. Zero
// maps to zero, so a seed of 0 gives no scatter by itself.
std::uint64_t mixBits(std::uint64_t x) {
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 29;
    x *= 0x94D049BB133111EBULL;
    return x ^ (x >> 32);
}
// Keeps the top 53 bits, as many as a double holds exactly, and divides by 2 to the 53rd, so the
// result can be 0 but stays below 1.
double unit(std::uint64_t x) { return static_cast<double>(mixBits(x) >> 11) / 9007199254740992.0; }

// Noise that changes smoothly between whole-numbered places, from 0 to 1,
// the same for every run and nowhere repeating.
double smoothNoise(double x, double y) {
    const double fx = std::floor(x), fy = std::floor(y);
    const auto corner = [](double cx, double cy) {
        // The 4096 keeps slightly negative places positive before the cast to unsigned, which is
        // undefined for negative results. Coordinates must therefore stay above -4096.
        return unit(static_cast<std::uint64_t>(cx + 4096) * 0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(cy + 4096));
    };
    // The curve is flat at 0 and 1, so neighbouring cells join without a visible crease. A quarter
    // of the way across, t = 0.25 becomes 0.15625.
    const auto ease = [](double t) { return t * t * (3 - 2 * t); };
    const double tx = ease(x - fx), ty = ease(y - fy);
    const double top = corner(fx, fy) * (1 - tx) + corner(fx + 1, fy) * tx;
    const double bottom = corner(fx, fy + 1) * (1 - tx) + corner(fx + 1, fy + 1) * tx;
    return top * (1 - ty) + bottom * ty;
}

// Where a pixel of a shot falls in the scene's plane, in units of the
// frame's height seen at zoom 1, the centre at 0.
struct Lens {
    int width, height;
    Camera camera;
    double cosine, sine;

    Lens(int w, int h, const Camera& c)
        : width(w), height(h), camera(c), cosine(std::cos(c.degrees * 3.14159265358979323846 / 180)),
          sine(std::sin(c.degrees * 3.14159265358979323846 / 180)) {}
    // Maps a position in the shot back to the scene, the direction a renderer needs to fill every
    // pixel. The order is tilt, zoom, turn, then shift, so the shift is not affected by zoom: it
    // counts in frame widths and heights as seen at zoom 1.
    [[nodiscard]] std::pair<double, double> at(double x, double y) const {
        // Both axes are divided by the height, which keeps shapes undistorted. In a 400 by 300
        // shot, cx runs from -0.67 to 0.67 and cy from -0.5 to 0.5.
        const double cx = (x - width / 2.0) / height;
        const double cy = (y - height / 2.0) / height;
        // A tilted page: the far side smaller.
        const double w = 1 + camera.tiltX * cx * 2 + camera.tiltY * cy * 2;
        // The divisor w must stay above zero across the frame, or the plane folds over. With tilt
        // on one axis and cy within 0.5, that means a tiltY between -1 and 1.
        const double px = cx / w / camera.zoom, py = cy / w / camera.zoom;
        return {px * cosine - py * sine + camera.shiftX * width / height, px * sine + py * cosine + camera.shiftY};
    }
    // A value as lit at a pixel: darkened by up to `shade` towards the side
    // the shade points to (`along` is 0 at the opposite edge, 1 at that
    // one), then `brighter` added.
    [[nodiscard]] int light(double x, double y, double value) const {
        const double towards = camera.shadeDegrees * 3.14159265358979323846 / 180;
        const double c = std::cos(towards), s = std::sin(towards);
        // Dividing by the sum of the absolute cosine and sine makes the extremes land on 0 and 1
        // at any angle: on opposite edges at 0 degrees, on opposite corners at 45.
        const double along = ((x / width - 0.5) * c + (y / height - 0.5) * s) / (std::abs(c) + std::abs(s)) + 0.5;
        // A value of 200 with a shade of 0.3 becomes 140 at the far end of the shade. The result
        // may leave 0 to 255, which put() cuts off.
        return static_cast<int>(std::lround(value * (1 - camera.shade * along))) + camera.brighter;
    }
};

// The text of a page: its lines, each a list of words as [begin, end) across
// the page, and whether the line is blank.
struct PageText {
    // A blank line is an empty list of words, and it still takes up its place in the page.
    std::vector<std::vector<std::pair<double, double>>> lines;
};

constexpr double pageWidth = 1.0, pageHeight = 1.3;  // the frame at zoom 1 is 1.45 high
constexpr double margin = 0.11, firstLine = 0.16, linePitch = 0.027;
constexpr int linesPerPage = 40;
// Documents numbered from here up are set as one unbroken block of text.
constexpr int solidDocuments = 100;

// Lays out a page from a seed made of the document and page numbers. The draws form one sequence,
// so adding, dropping or reordering a call to next() changes the words that follow it. Larger text
// gives fewer lines: size 2 gives 20 instead of 40.
PageText pageText(int document, int page, double size = 1) {
    PageText text;
    const int lineCount = static_cast<int>(std::lround(linesPerPage / size));
    // A page of -1, used for headings, wraps around in unsigned arithmetic and gives a seed of its
    // own.
    std::uint64_t seed = mixBits(static_cast<std::uint64_t>(document) * 7919 + static_cast<std::uint64_t>(page) * 104729 + 1);
    const auto next = [&seed] { return unit(++seed); };
    int left = 0;  // lines left in the paragraph
    bool starting = false;
    // Set solid: one paragraph, every line full.
    const bool solid = document >= solidDocuments;
    // One more than the line count means the counter reaches neither 0 nor 1 inside the loop. With
    // 40 lines it goes from 41 down to 2, so there is no paragraph break and no short last line.
    if (solid) left = lineCount + 1;
    for (int line = 0; line < lineCount; ++line) {
        std::vector<std::pair<double, double>> words;
        if (left == 0) {
            // A paragraph has 2 to 8 lines.
            left = 2 + static_cast<int>(next() * 7);
            starting = true;
            if (line > 0 && next() < 0.5) {  // a blank line between paragraphs
                text.lines.push_back(words);
                // Skipping the rest leaves both the paragraph's line count and the pending indent
                // in place, so the first line after the gap is the one indented.
                continue;
            }
        }
        double x = margin + (starting ? 0.05 : 0.0);
        starting = false;
        // The last line of a paragraph stops somewhere between 25 and 85 percent of the text
        // width; the others may run to the right margin.
        const double end = left == 1 ? margin + (pageWidth - 2 * margin) * (0.25 + 0.6 * next()) : pageWidth - margin;
        while (true) {
            const double length = (0.02 + 0.08 * next()) * size;
            // The word that does not fit is dropped rather than carried over, which leaves a
            // ragged right edge.
            if (x + length > end) break;
            words.emplace_back(x, x + length);
            x += (length + 0.014 * size);
        }
        text.lines.push_back(words);
        --left;
    }
    return text;
}

// Ink at a point of a word: strokes of letters, some with ascenders.
bool ink(double u, double t, double wordBegin, std::uint64_t seed, double size = 1) {
    const double letter = 0.011 * size;
    const double position = (u - wordBegin) / letter;
    const auto index = static_cast<std::uint64_t>(position);
    const double within = position - std::floor(position);
    const double shape = unit(seed ^ (index * 0x9E37U));
    // The last quarter of the letter's width is the gap to the next letter.
    if (within > 0.75) return false;
    // The body of a letter is two upright strokes, and about half the letters also get a bar
    // across the top.
    if (t > 0.42 && t < 0.78) return within < 0.22 || within > 0.55 || (shape < 0.5 && t < 0.5);
    if (t >= 0.18 && t <= 0.42) return shape > 0.7 && within < 0.22;  // an ascender
    return false;
}

}  // namespace

// Works backwards from the shot: each pixel is traced through the lens to a point on the page, and
// the colour there is worked out on the spot. Zoomed and tilted shots therefore keep crisp text
// without an intermediate picture.
RgbImage pageShot(int document, int page, const Camera& camera, int width, int height, int lines, double textSize) {
    const PageText text = pageText(document, page, textSize);
    const double pitch = linePitch * textSize;
    const auto lineCount = static_cast<double>(text.lines.size());
    // The lines asked for are counted at normal text size, so 20 lines at size 2 fill 10 large
    // ones and cover the same part of the page. Lines beyond that stay bare paper.
    const int linesWithText = static_cast<int>(std::lround(lines / textSize));
    // The word spans of the heading depend on the document alone, so its pages share them whatever
    // their text size.
    const PageText heading = pageText(document, -1);
    RgbImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    const Lens lens(width, height, camera);
    // The page is 1.3 high in a frame of 1.45, which leaves a strip of desk 0.075 wide above and
    // below at zoom 1 when the camera is not moved.
    const double unitsPerFrame = 1.45;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Four samples per pixel, as a lens blurs what it cannot resolve.
            double sum[3] = {0, 0, 0};
            for (int s = 0; s < 4; ++s) {
                const auto [sx, sy] = lens.at(x + 0.25 + 0.5 * (s % 2), y + 0.25 + 0.5 * (s / 2));
                const double u = sx * unitsPerFrame + pageWidth / 2, v = sy * unitsPerFrame + pageHeight / 2;
                double r = 0, g = 0, b = 0;
                if (u < 0 || u > pageWidth || v < 0 || v > pageHeight) {
                    // A wooden desk.
                    const double grain = 0.85 + 0.15 * std::sin(v * 60 + std::sin(u * 7) * 3);
                    r = 125 * grain, g = 88 * grain, b = 58 * grain;
                } else {
                    r = 236, g = 233, b = 224;
                    bool dark = false;
                    const auto inLine = [&](const std::vector<std::pair<double, double>>& words, double t, std::uint64_t seed) {
                        for (const auto& [begin, end] : words) {
                            if (u >= begin && u < end) {
                                // Adding the word's start to the seed gives words on the same line
                                // different letters, while the same word looks alike in every
                                // shot.
                                return ink(u, t, begin, seed + static_cast<std::uint64_t>(begin * 1e4), textSize);
                            }
                        }
                        return false;
                    };
                    if (v >= 0.07 && v < 0.07 + linePitch * 1.4) {  // the heading, in larger letters
                        const double t = (v - 0.07) / (linePitch * 1.4);
                        dark = !heading.lines.empty() && inLine(heading.lines[0], t, 77);
                    } else if (v >= firstLine && v < firstLine + lineCount * pitch) {
                        // Rounding in the division could give an index just past the end at the
                        // lower edge, so it is held to the last line. A page without lines cannot
                        // get here, because the band tested above would be empty.
                        const auto line = std::min(text.lines.size() - 1, static_cast<std::size_t>((v - firstLine) / pitch));
                        const double t = (v - firstLine) / pitch - static_cast<double>(line);
                        dark = static_cast<int>(line) < linesWithText &&
                               inLine(text.lines[line], t, static_cast<std::uint64_t>(page) * 131 + line);
                    } else if (v >= 1.2 && v < 1.2 + linePitch && std::abs(u - 0.5) < 0.02) {  // the page number
                        const double t = (v - 1.2) / linePitch;
                        dark = ink(u, t, 0.48, static_cast<std::uint64_t>(page) * 31);
                    }
                    if (dark) r = 35, g = 35, b = 45;
                }
                sum[0] += r, sum[1] += g, sum[2] += b;
            }
            // Light is applied after the four samples are averaged, so shade and brightness change
            // the blurred picture as a whole.
            put(image, x, y, lens.light(x, y, sum[0] / 4), lens.light(x, y, sum[1] / 4), lens.light(x, y, sum[2] / 4));
        }
    }
    return image;
}

// Paints the figure into a larger world and then photographs it, so figure and background move,
// turn and scale together. The camera's tilt and shade have no effect here.
RgbImage figureShot(Scene scene, double place, const Camera& camera, int width, int height) {
    RgbImage world = draw(scene, width * 3 / 2, height * 3 / 2);
    // A person: head, body and legs, half the frame's height, standing on
    // the lower part of the picture.
    const double frame = world.height * 0.8;  // the height a shot at zoom 1 sees
    // A place of 0.5 is the centre, while 0 and 1 lie 45 percent of the frame's width to either
    // side. For a 400 by 300 shot the world is 600 by 450 and the frame 360 high, so place 1 puts
    // the figure at 300 + 216 = 516.
    const double cx = world.width * 0.5 + (place - 0.5) * frame * width / height * 0.9;
    const double foot = world.height * 0.5 + frame * 0.3;
    const double tall = frame * 0.5;
    for (int y = 0; y < world.height; ++y) {
        for (int x = 0; x < world.width; ++x) {
            const double u = (x - cx) / tall, v = (foot - y) / tall;  // v 0 at the feet, 1 at the top
            // A negative red marks a pixel outside the figure, where the background stays.
            int r = -1, g = 0, b = 0;
            if (std::hypot(u / 0.09, (v - 0.9) / 0.1) < 1) r = 190, g = 150, b = 125;
            else if (std::abs(u) < 0.14 && v > 0.42 && v < 0.8) r = 80, g = 70, b = 65;
            else if (std::abs(std::abs(u) - 0.06) < 0.045 && v >= 0 && v <= 0.42) r = 45, g = 45, b = 55;
            if (r >= 0) put(world, x, y, r, g, b);
        }
    }
    RgbImage shot = framed(world, width, height, camera.zoom, camera.shiftX, camera.shiftY, camera.degrees);
    return brightened(shot, camera.brighter);
}

// Most scenes are described in fractions of the picture, so they look alike at any size. The noise
// and the wall depend on pixel positions, so drawing them at another size gives a different
// texture, not a scaled one; use resized() for that.
RgbImage draw(Scene scene, int width, int height) {
    RgbImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    std::uint64_t seed = 0x9e3779b97f4a7c15ULL;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / width;
            const double v = static_cast<double>(y) / height;
            switch (scene) {
                case Scene::sunset: {  // sky gradient, a sun, dark ground below the horizon
                    const bool ground = v > 0.65;
                    const bool sun = std::hypot(u - 0.7, v - 0.45) < 0.08;
                    if (sun) put(image, x, y, 255, 220, 120);
                    else if (ground) put(image, x, y, 40, 35 + static_cast<int>(30 * u), 30);
                    else put(image, x, y, 250 - static_cast<int>(120 * v), 120 + static_cast<int>(60 * v), 90 + static_cast<int>(100 * v));
                    break;
                }
                case Scene::shapes: {  // a red disc and a blue block on grey
                    if (std::hypot(u - 0.3, v - 0.5) < 0.2) put(image, x, y, 210, 40, 40);
                    else if (u > 0.55 && u < 0.9 && v > 0.2 && v < 0.8) put(image, x, y, 40, 60, 200);
                    else put(image, x, y, 128, 128, 128);
                    break;
                }
                case Scene::noise: {  // grass-like texture, brighter to the right
                    // The generator steps once per pixel in row order. Its high bits are used
                    // because the low bits of such a generator repeat after short periods.
                    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
                    const int grain = static_cast<int>((seed >> 33) % 60);
                    put(image, x, y, 40 + grain / 2 + static_cast<int>(60 * u), 110 + grain + static_cast<int>(60 * u), 40);
                    break;
                }
                case Scene::stripes: {  // diagonal stripes
                    const bool dark = static_cast<int>((u + v) * 8) % 2 == 0;
                    put(image, x, y, dark ? 30 : 230, dark ? 30 : 230, dark ? 60 : 200);
                    break;
                }
                case Scene::portrait: {  // a face-coloured oval in front of a dark wall
                    const double dx = (u - 0.5) / 0.18;
                    const double dy = (v - 0.45) / 0.3;
                    if (dx * dx + dy * dy < 1) put(image, x, y, 225, 180, 150);
                    else if (v > 0.8) put(image, x, y, 60, 60, 120);
                    else put(image, x, y, 50 + static_cast<int>(20 * v), 45, 40);
                    break;
                }
                case Scene::wall: {  // an even texture, from faint on the left to twice as strong on the right
                    if (v < 0.15) {  // above it, a clear pattern near white
                        // Levels span 203 to 263, and put() cuts those above 255 to pure white.
                        const int level = 233 + static_cast<int>(std::lround(60 * (smoothNoise(x / 10.0, y / 10.0) - 0.5)));
                        put(image, x, y, level, level, level - 6);
                        break;
                    }
                    // Strength grows from 12 to nearly 36, and the noise is centred on 0, so
                    // levels stray from 150 by up to 6 on the left and up to 18 on the right.
                    const double strength = 12 + 24 * u;
                    const double texture = smoothNoise(x / 14.0, y / 14.0) - 0.5;
                    const int level = 150 + static_cast<int>(std::lround(strength * texture));
                    put(image, x, y, level + 12, level, level - 14);
                    break;
                }
                case Scene::checker: {  // a coarse green and white board
                    const bool white = (static_cast<int>(u * 6) + static_cast<int>(v * 4)) % 2 == 0;
                    put(image, x, y, white ? 240 : 30, white ? 240 : 140, white ? 240 : 60);
                    break;
                }
            }
        }
    }
    return image;
}

// Width and height are scaled separately, so the caller must choose a size that keeps the
// proportions. The old and new widths multiplied must fit an int, and likewise the heights.
RgbImage resized(const RgbImage& image, int width, int height) {
    RgbImage out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The average of the source box, as a photo editor scales down.
            const int x0 = x * image.width / width;
            // Boxes meet without gaps: from 10 columns to 4, the first covers columns 0 and 1, the
            // second 2 to 4. When enlarging, a box could be empty, so it is given at least one
            // pixel, which repeats source pixels and avoids a division by zero.
            const int x1 = std::max(x0 + 1, (x + 1) * image.width / width);
            const int y0 = y * image.height / height;
            const int y1 = std::max(y0 + 1, (y + 1) * image.height / height);
            int sum[3] = {0, 0, 0};
            for (int sy = y0; sy < y1; ++sy) {
                for (int sx = x0; sx < x1; ++sx) {
                    for (int c = 0; c < 3; ++c) sum[c] += image.rgb[(static_cast<std::size_t>(sy) * image.width + sx) * 3 + c];
                }
            }
            const int count = (x1 - x0) * (y1 - y0);
            put(out, x, y, sum[0] / count, sum[1] / count, sum[2] / count);
        }
    }
    return out;
}

// Cut-off values cannot be recovered: 250 raised by 20 becomes 255, and lowering that by 20 gives
// 235.
RgbImage brightened(const RgbImage& image, int amount) {
    RgbImage out = image;
    for (std::uint8_t& value : out.rgb) value = static_cast<std::uint8_t>(std::clamp(value + amount, 0, 255));
    return out;
}

RgbImage relit(const RgbImage& image, double brightness, double contrast) {
    RgbImage out = image;
    for (std::uint8_t& value : out.rgb) {
        // Contrast spreads values around 128 first and brightness then multiplies the result. With
        // contrast 1.5 and brightness 1.1, a value of 100 goes to 86 and then 94.6, stored as 95.
        const double changed = ((value - 128.0) * contrast + 128.0) * brightness;
        value = static_cast<std::uint8_t>(std::clamp(std::lround(changed), 0L, 255L));
    }
    return out;
}

// Converts each pixel to hue, saturation and lightness, scales the lightness and converts back.
// Pure red at a factor of 0.5 drops from lightness 0.5 to 0.25, giving 128, 0, 0.
RgbImage lightnessScaled(const RgbImage& image, double factor) {
    RgbImage out = image;
    for (std::size_t at = 0; at + 2 < image.rgb.size(); at += 3) {
        const double r = image.rgb[at] / 255.0, g = image.rgb[at + 1] / 255.0, b = image.rgb[at + 2] / 255.0;
        const double high = std::max({r, g, b}), low = std::min({r, g, b}), chroma = high - low;
        double lightness = (high + low) / 2, hue = 0, saturation = 0;
        // Greys keep a hue and saturation of 0. The test also protects the division below, since
        // lightness is exactly 0 or 1 only when the channels are equal.
        if (chroma > 0) {
            // Hue is counted in sixths of the circle. Adding 6 before the remainder brings reds
            // that lean towards blue into 5 to 6 instead of below 0.
            if (high == r) hue = std::fmod((g - b) / chroma + 6, 6);
            else if (high == g) hue = 2 + (b - r) / chroma;
            else hue = 4 + (r - g) / chroma;
            saturation = chroma / (1 - std::abs(2 * lightness - 1));
        }
        lightness *= factor;
        // Past white the formula runs on and every channel ends cut off there.
        const double c = (lightness <= 0.5 ? 2 * lightness : 2 - 2 * lightness) * saturation;
        const double m = lightness - c / 2;
        const double x = c * (1 - std::abs(std::fmod(hue, 2) - 1));
        double channel[3];
        switch (static_cast<int>(hue)) {
            case 0: channel[0] = m + c, channel[1] = m + x, channel[2] = m; break;
            case 1: channel[0] = m + x, channel[1] = m + c, channel[2] = m; break;
            case 2: channel[0] = m, channel[1] = m + c, channel[2] = m + x; break;
            case 3: channel[0] = m, channel[1] = m + x, channel[2] = m + c; break;
            case 4: channel[0] = m + x, channel[1] = m, channel[2] = m + c; break;
            default: channel[0] = m + c, channel[1] = m, channel[2] = m + x; break;
        }
        for (std::size_t k = 0; k < 3; ++k) {
            out.rgb[at + k] = static_cast<std::uint8_t>(std::clamp(std::lround(channel[k] * 255), 0L, 255L));
        }
    }
    return out;
}

// Keeps the given share of each side, so 0.5 leaves a quarter of the area. The share must not
// exceed 1, or the offsets turn negative and the copy reads outside the source.
RgbImage cropped(const RgbImage& image, double keep) {
    const int width = static_cast<int>(image.width * keep);
    const int height = static_cast<int>(image.height * keep);
    // An odd remainder falls to the right and bottom: 101 columns at 0.5 keep 50, with 25 cut on
    // the left and 26 on the right.
    const int left = (image.width - width) / 2;
    const int top = (image.height - height) / 2;
    RgbImage out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y) {
        std::copy_n(image.rgb.begin() + ((static_cast<std::ptrdiff_t>(top + y) * image.width + left) * 3), width * 3,
                    out.rgb.begin() + static_cast<std::ptrdiff_t>(y) * width * 3);
    }
    return out;
}

RgbImage framed(const RgbImage& scene, int width, int height, double zoom, double shiftX, double shiftY,
               double degrees) {
    RgbImage out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    // Scene pixels per shot pixel, and the shot's centre in the scene.
    const double scale = scene.height * 0.8 / zoom / height;
    const double turn = degrees * 3.14159265358979323846 / 180;
    // The shift is a share of the shot as zoomed, so at zoom 2 the same shift moves half as far
    // across the scene, unlike in Lens.
    const double cx = scene.width / 2.0 + shiftX * width * scale;
    const double cy = scene.height / 2.0 + shiftY * height * scale;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double dx = (x + 0.5 - width / 2.0) * scale;
            const double dy = (y + 0.5 - height / 2.0) * scale;
            // The limit leaves room for the right-hand neighbour: in a scene 100 wide, 98.999
            // gives columns 98 and 99. Points outside repeat the edge. The scene must be at least
            // two pixels wide and high.
            const double sx = std::clamp(cx + dx * std::cos(turn) - dy * std::sin(turn) - 0.5, 0.0, scene.width - 1.001);
            const double sy = std::clamp(cy + dx * std::sin(turn) + dy * std::cos(turn) - 0.5, 0.0, scene.height - 1.001);
            const int ix = static_cast<int>(sx), iy = static_cast<int>(sy);
            const double fx = sx - ix, fy = sy - iy;
            int channel[3];
            for (int c = 0; c < 3; ++c) {
                const auto at = [&](int px, int py) {
                    return scene.rgb[(static_cast<std::size_t>(py) * scene.width + px) * 3 + c];
                };
                channel[c] = static_cast<int>(std::lround((at(ix, iy) * (1 - fx) + at(ix + 1, iy) * fx) * (1 - fy) +
                                                          (at(ix, iy + 1) * (1 - fx) + at(ix + 1, iy + 1) * fx) * fy));
            }
            put(out, x, y, channel[0], channel[1], channel[2]);
        }
    }
    return out;
}

// Compresses into memory. The standard error handler ends the process on a fatal error, so there
// is no failure result to check.
std::string encodeJpeg(const RgbImage& image, int quality) {
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer makes the library allocate and grow one itself, which the caller
    // then has to free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that is set before. They also set a
    // quality, so the wanted one has to come after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // The library's row type is not const, though compressing only reads from the row.
        auto* row = const_cast<JSAMPROW>(image.rgb.data() + static_cast<std::size_t>(info.next_scanline) * image.width * 3);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Buffer and size are final only once compression has finished, so the copy is made after
    // that.
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return bytes;
}

// An empty result means the file could not be opened. A fatal decoding error goes to the standard
// handler instead, which ends the process.
std::optional<RgbImage> decodeJpegFully(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    jpeg_decompress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // Reading the header chooses a default output colour space, so the request for RGB must come
    // after it and before decompression starts.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    RgbImage image{static_cast<int>(info.output_width), static_cast<int>(info.output_height), {}};
    image.rgb.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.rgb.data() + static_cast<std::size_t>(info.output_scanline) * static_cast<std::size_t>(image.width) * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return image;
}

// Returns nothing when the library has no HEVC encoder or when one of the checked steps fails, so
// callers can skip where the codec is absent.
std::optional<std::string> encodeHeif(const RgbImage& image) {
    if (!heif_have_encoder_for_format(heif_compression_HEVC)) return std::nullopt;
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* picture = nullptr;
    std::optional<std::string> result;
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok &&
        heif_image_create(image.width, image.height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &picture).code ==
            heif_error_Ok &&
        heif_image_add_plane(picture, heif_channel_interleaved, image.width, image.height, 8).code == heif_error_Ok) {
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
        for (int y = 0; y < image.height; ++y) {
            // Rows in the library's plane may be padded to a longer stride, so the picture is
            // copied row by row.
            std::copy_n(image.rgb.begin() + static_cast<std::ptrdiff_t>(y) * image.width * 3, image.width * 3,
                        plane + static_cast<std::ptrdiff_t>(y) * stride);
        }
        heif_encoder_set_lossy_quality(encoder, 80);
        if (heif_context_encode_image(context, picture, encoder, nullptr, nullptr).code == heif_error_Ok) {
            heif_writer writer{};
            writer.writer_api_version = 1;
            writer.write = [](heif_context*, const void* data, size_t size, void* userdata) {
                static_cast<std::string*>(userdata)->append(static_cast<const char*>(data), size);
                return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
            };
            std::string bytes;
            // The bytes are handed over only after a successful write, so a partly written file is
            // not returned.
            if (heif_context_write(context, &writer, &bytes).code == heif_error_Ok) result = std::move(bytes);
        }
    }
    // A step that failed early leaves these pointers null, hence the tests before releasing them.
    if (picture) heif_image_release(picture);
    if (encoder) heif_encoder_release(encoder);
    heif_context_free(context);
    return result;
}

// Changes the file in place, keeping its other Exif fields because they are read first. Without a
// subsecond, one already in the file stays. Exiv2 reports failures by throwing.
void setCaptureDate(const std::string& path, const std::string& dateTime, const std::optional<std::string>& subsecond) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    auto image = Exiv2::ImageFactory::open(path);
#pragma GCC diagnostic pop
    image->readMetadata();
    Exiv2::ExifData exif = image->exifData();
    exif["Exif.Photo.DateTimeOriginal"] = dateTime;
    if (subsecond) exif["Exif.Photo.SubSecTimeOriginal"] = *subsecond;
    // The edits were made on a copy, which has to be put back before writing.
    image->setExifData(exif);
    image->writeMetadata();
}

// Builds a file whose main image is a single pixel while the real picture sits in the embedded
// preview. The bare TIFF has to be on disk before Exiv2 can open it and add the date and preview.
void writeTiffWithPreview(const std::string& path, const RgbImage& image, const std::string& dateTime) {
    // A one-pixel grey TIFF, little-endian: header, then one directory of
    // eight entries, then the pixel.
    std::string tiff("II*\0\x08\0\0\0", 8);
    const auto add16 = [&tiff](unsigned value) { tiff.push_back(static_cast<char>(value & 0xFF)); tiff.push_back(static_cast<char>(value >> 8)); };
    const auto add32 = [&](unsigned value) { add16(value & 0xFFFF); add16(value >> 16); };
    // Header, entry count, eight entries of 12 bytes and the closing offset come to 8 + 2 + 96 + 4
    // = 110, where the pixel follows. Adding an entry changes this sum, the array size and the
    // count written below.
    const unsigned pixelAt = 8 + 2 + 8 * 12 + 4;
    // Each row holds tag, type and value, in the ascending order of tags that TIFF requires. Types
    // 3 and 4 are 16-bit and 32-bit numbers; written low byte first, a short value fits the
    // four-byte field unchanged.
    const unsigned entries[8][3] = {{256, 3, 1}, {257, 3, 1}, {258, 3, 8}, {259, 3, 1},
                                    {262, 3, 1}, {273, 4, pixelAt}, {278, 3, 1}, {279, 4, 1}};
    add16(8);
    for (const auto& entry : entries) {
        add16(entry[0]);
        add16(entry[1]);
        add32(1);
        add32(entry[2]);
    }
    // A zero offset says that no further directory follows.
    add32(0);
    tiff.push_back('\x80');
    testing::writeFile(path, tiff);

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    auto file = Exiv2::ImageFactory::open(path);
#pragma GCC diagnostic pop
    file->readMetadata();
    Exiv2::ExifData exif = file->exifData();
    exif["Exif.Photo.DateTimeOriginal"] = dateTime;
    const std::string preview = encodeJpeg(image, 85);
    Exiv2::ExifThumb thumbnail(exif);
    // The thumbnail is stored in the exif object it was built on, so this must happen before that
    // object is handed to the file.
    thumbnail.setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(preview.data()), static_cast<long>(preview.size()));
    file->setExifData(exif);
    file->writeMetadata();
}

}  // namespace kestrune::testing::Photos
