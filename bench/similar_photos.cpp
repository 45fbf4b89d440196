// Measures the similar-photo finder on photos it generates: how well the
// photo print joins the shots of a burst and keeps other scenes apart, and
// what it costs per photo, for the whole-frame grid print the finder used
// before and for the print it uses now, side by side in one run.
//
//   similar_photos [--sessions N] [--documents D] [--moved M] [--edited E] [--seed S] [--width W]
//                  [--rounds R] [--photographs DIR] [--keep DIR]
//
// The photos go to a temporary folder, removed at the end; with --keep they
// go to DIR and stay, and a later run with the same options reuses them.
//
// A session is three scenes of one kind of place and one palette (a meadow,
// a beach, a town at dusk...), drawn with different layouts, all within
// 100 seconds: most are bursts of 2 to 8 shots, the others one photo. The
// shots of a burst frame the scene differently: every two of them differ by
// a zoom of up to 10 %, a shift of up to 10 % of the frame across and down
// and a turn of up to 3 degrees; each is also saved at its own size (100,
// 80 or 60 % of the width), JPEG quality (60 to 95) and brightness (-20 to
// +20), with its own grain. Sessions lie 1000 s apart.
//
// Then the hard cases, each set in a session of its own: D documents of
// four pages lying on a desk, each page shot twice by hand (the pages
// differ only in their text; the light changes by up to 10 % between
// shots; every second document is set solid, every line full, and its
// pages are shot first from one place; every third lies at a slant with
// text down half of each page, under light falling off by 15 % towards
// another side in every shot; one both solid and at a slant is in small
// print), M scenes with a person in front, shot twice
// standing on the left and twice on the right, E sessions of two photos
// with three edited copies each (brightness and contrast within 20 %, JPEG
// quality, a resize, a crop of up to 5 % on every side) beside a photo of
// a third scene of the same kind, and the real photographs of DIR (the
// desktop backgrounds of mate-backgrounds, when installed), each beside a
// copy made 20 % lighter and, in another session, one made 20 % darker. Precision and recall are also printed by kind of set, for
// the print alone (its detail left out, as the finder compared before) and
// for the print with its detail.
//
// Prints precision and recall over pairs of photos (a pair is found when
// the finder puts both photos in one group; it is true when both are shots
// of one burst), the largest print distance inside a burst and the
// smallest between different scenes of a session, and the processor and
// wall time per photo: decoding, the print and the grouping, the median of
// the rounds with their range; the methods take turns in every round, and
// the ratio of processor times is taken per round. Capture dates come from
// the generator, so reading them is not measured: it is the same for all.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Kestrune/duplicates/ImageAnalysis.hpp"
#include "Kestrune/duplicates/SimilarPhotoFinder.hpp"
#include "tests/kestrune/duplicates/PhotoFixtures.hpp"
#include "tests/support/TestSupport.hpp"

namespace {

using kestrune::ImagePrint;
using kestrune::RgbImage;
using kestrune::SimilarPhoto;
using kestrune::SimilarPhotoFinder;
using kestrune::SimilarPhotoGroup;
namespace ImageAnalysis = kestrune::ImageAnalysis;

// splitmix64: small, fast and the same everywhere.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
    double between(double low, double high) { return low + (high - low) * uniform(); }
    int below(int bound) { return static_cast<int>(next() % static_cast<std::uint64_t>(bound)); }

private:
    std::uint64_t m_state;
};

// --- The print the finder used before: the whole frame's brightness on a
// 16 × 16 grid (mean and contrast taken out) and its colour on a 4 × 4 grid,
// compared by Euclidean distance.

ImagePrint gridPrint(const RgbImage& image) {
    constexpr int lumaGrid = 16;
    constexpr int chromaGrid = 4;
    constexpr double chromaWeight = 2.0;
    const auto cellAverages = [&image](int grid, auto value) {
        std::vector<double> cells(static_cast<std::size_t>(grid * grid), 0.0);
        for (int gy = 0; gy < grid; ++gy) {
            const int y0 = gy * image.height / grid;
            const int y1 = std::max(y0 + 1, (gy + 1) * image.height / grid);
            for (int gx = 0; gx < grid; ++gx) {
                const int x0 = gx * image.width / grid;
                const int x1 = std::max(x0 + 1, (gx + 1) * image.width / grid);
                double sum = 0;
                for (int y = y0; y < std::min(y1, image.height); ++y) {
                    const std::uint8_t* row = image.rgb.data() + static_cast<std::size_t>(y) * image.width * 3;
                    for (int x = x0; x < std::min(x1, image.width); ++x) sum += value(row + x * 3);
                }
                const double count = static_cast<double>(std::min(y1, image.height) - y0) *
                                     static_cast<double>(std::min(x1, image.width) - x0);
                cells[static_cast<std::size_t>(gy * grid + gx)] = count > 0 ? sum / count : 0;
            }
        }
        return cells;
    };
    const std::vector<double> luma =
        cellAverages(lumaGrid, [](const std::uint8_t* p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; });
    const std::vector<double> blue = cellAverages(
        chromaGrid, [](const std::uint8_t* p) { return -0.168736 * p[0] - 0.331264 * p[1] + 0.5 * p[2]; });
    const std::vector<double> red = cellAverages(
        chromaGrid, [](const std::uint8_t* p) { return 0.5 * p[0] - 0.418688 * p[1] - 0.081312 * p[2]; });
    double mean = 0;
    for (const double v : luma) mean += v;
    mean /= static_cast<double>(luma.size());
    double variance = 0;
    for (const double v : luma) variance += (v - mean) * (v - mean);
    const double deviation = std::sqrt(variance / static_cast<double>(luma.size()));
    ImagePrint print;
    const double lumaScale = 1.0 / std::sqrt(static_cast<double>(luma.size()));
    for (const double v : luma) {
        print.values.push_back(deviation < 1.0 ? 0.0F : static_cast<float>((v - mean) / deviation * lumaScale));
    }
    const double chromaScale = std::sqrt(chromaWeight / static_cast<double>(blue.size() + red.size())) / 128.0;
    for (const double v : blue) print.values.push_back(static_cast<float>(v * chromaScale));
    for (const double v : red) print.values.push_back(static_cast<float>(v * chromaScale));
    return print;
}

// --- Scenes ----------------------------------------------------------------

struct Colour {
    double r, g, b;
};

Colour mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Colour scaled(Colour c, double f) { return {c.r * f, c.g * f, c.b * f}; }

double hashUnit(std::int64_t x, std::int64_t y, std::uint64_t seed) {
    std::uint64_t h = seed ^ (static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ULL) ^
                      (static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4FULL);
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 29;
    return static_cast<double>(h >> 11) / 9007199254740992.0;
}

double smooth(double t) { return t * t * (3 - 2 * t); }

// Value noise in [0, 1] and its sum over octaves: clouds, grass, ridges.
double noise(double x, double y, std::uint64_t seed) {
    const double fx = std::floor(x), fy = std::floor(y);
    const auto ix = static_cast<std::int64_t>(fx), iy = static_cast<std::int64_t>(fy);
    const double tx = smooth(x - fx), ty = smooth(y - fy);
    const double top = hashUnit(ix, iy, seed) * (1 - tx) + hashUnit(ix + 1, iy, seed) * tx;
    const double bottom = hashUnit(ix, iy + 1, seed) * (1 - tx) + hashUnit(ix + 1, iy + 1, seed) * tx;
    return top * (1 - ty) + bottom * ty;
}
double fractal(double x, double y, std::uint64_t seed, int octaves) {
    double sum = 0, amplitude = 0.5, total = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += amplitude * noise(x, y, seed + static_cast<std::uint64_t>(o) * 1013);
        total += amplitude;
        x *= 2.03;
        y *= 2.03;
        amplitude *= 0.5;
    }
    return sum / total;
}

// A kind of place: its palette and what stands in it.
struct Kind {
    const char* name;
    Colour skyTop, skyHorizon, far, near, groundFar, groundNear, accent;
    double horizonLow, horizonHigh;
    int objectsLow, objectsHigh;
    enum class Object { tree, umbrella, building, rock, person } objects[2];
};

const std::array<Kind, 6> kinds = {{
    {"meadow", {70, 120, 200}, {190, 215, 235}, {120, 150, 170}, {70, 120, 60}, {110, 160, 70}, {60, 120, 40},
     {30, 70, 30}, 0.35, 0.55, 3, 9, {Kind::Object::tree, Kind::Object::person}},
    {"beach", {60, 140, 220}, {200, 225, 240}, {40, 100, 170}, {30, 110, 160}, {225, 205, 160}, {210, 185, 135},
     {220, 60, 50}, 0.4, 0.6, 2, 8, {Kind::Object::umbrella, Kind::Object::person}},
    {"dusk", {60, 40, 90}, {240, 140, 70}, {70, 50, 80}, {40, 30, 50}, {60, 50, 55}, {35, 30, 35},
     {250, 210, 120}, 0.45, 0.7, 4, 10, {Kind::Object::building, Kind::Object::person}},
    {"snow", {40, 80, 160}, {170, 200, 230}, {150, 160, 180}, {120, 125, 140}, {235, 240, 245}, {220, 225, 235},
     {40, 60, 40}, 0.35, 0.55, 3, 9, {Kind::Object::tree, Kind::Object::rock}},
    {"autumn", {150, 160, 170}, {215, 215, 210}, {150, 120, 90}, {170, 100, 40}, {150, 100, 50}, {110, 70, 35},
     {200, 80, 30}, 0.3, 0.5, 5, 12, {Kind::Object::tree, Kind::Object::tree}},
    {"desert", {110, 160, 210}, {235, 220, 200}, {200, 150, 110}, {215, 160, 100}, {225, 175, 115}, {205, 150, 90},
     {120, 80, 60}, 0.35, 0.6, 2, 7, {Kind::Object::rock, Kind::Object::person}},
}};

struct Thing {
    Kind::Object type;
    double x, base, size;  // across in units of the height, base line, height
    Colour colour;
    std::uint64_t seed;
};

struct Scene {
    const Kind* kind;
    double horizon;
    bool sun;
    double sunX, sunY;
    double clouds;
    std::uint64_t seed;
    std::vector<Thing> things;
};

Scene makeScene(const Kind& kind, Random& random) {
    Scene scene{&kind, random.between(kind.horizonLow, kind.horizonHigh), random.uniform() < 0.4,
                random.between(0.2, 1.1), 0, random.between(0.0, 0.6), random.next(), {}};
    scene.sunY = scene.horizon * random.between(0.3, 0.8);
    const int count = kind.objectsLow + random.below(kind.objectsHigh - kind.objectsLow + 1);
    for (int i = 0; i < count; ++i) {
        const Kind::Object type = kind.objects[random.below(2)];
        const double base = random.between(scene.horizon + 0.03, 1.05);
        // Nearer things (lower in the frame) are larger.
        const double depth = (base - scene.horizon) / (1.05 - scene.horizon);
        double size = 0.05 + 0.35 * depth;
        if (type == Kind::Object::building) size *= 1.6;
        if (type == Kind::Object::person) size *= 0.6;
        if (type == Kind::Object::rock) size *= 0.4;
        const Colour colour = mix(kind.accent, {random.between(0, 255), random.between(0, 255), random.between(0, 255)},
                                  type == Kind::Object::umbrella ? 0.7 : 0.2);
        scene.things.push_back({type, random.between(-0.1, 1.43), base, size, colour, random.next()});
    }
    // Most photos have a subject: one large thing in front.
    if (random.uniform() < 0.8) {
        const Kind::Object type = kind.objects[random.below(2)];
        const double size = random.between(0.35, 0.75) * (type == Kind::Object::rock ? 0.6 : 1.0);
        const Colour colour = mix(kind.accent, {random.between(0, 255), random.between(0, 255), random.between(0, 255)},
                                  0.4);
        scene.things.push_back({type, random.between(0.25, 1.1), random.between(0.85, 1.1), size, colour, random.next()});
    }
    std::sort(scene.things.begin(), scene.things.end(), [](const Thing& a, const Thing& b) { return a.base < b.base; });
    return scene;
}

// The scene drawn over a world larger than any shot: x across and y down in
// units of the world's height, the world 4:3.
struct World {
    int width, height;
    std::vector<float> rgb;

    Colour at(double x, double y) const {  // bilinear, in pixels
        x = std::clamp(x, 0.0, width - 1.001);
        y = std::clamp(y, 0.0, height - 1.001);
        const int ix = static_cast<int>(x), iy = static_cast<int>(y);
        const double fx = x - ix, fy = y - iy;
        const auto pixel = [this](int px, int py) {
            const float* p = rgb.data() + (static_cast<std::size_t>(py) * width + px) * 3;
            return Colour{p[0], p[1], p[2]};
        };
        return mix(mix(pixel(ix, iy), pixel(ix + 1, iy), fx), mix(pixel(ix, iy + 1), pixel(ix + 1, iy + 1), fx), fy);
    }
};

World render(const Scene& scene, int height) {
    const int width = height * 4 / 3;
    World world{width, height, std::vector<float>(static_cast<std::size_t>(width) * height * 3)};
    const Kind& kind = *scene.kind;
    const double aspect = 4.0 / 3.0;
    std::vector<double> farLine(static_cast<std::size_t>(width)), nearLine(static_cast<std::size_t>(width));
    for (int px = 0; px < width; ++px) {
        const double x = static_cast<double>(px) / height;
        farLine[static_cast<std::size_t>(px)] = scene.horizon - 0.05 - 0.22 * fractal(x * 2.5, 0.5, scene.seed + 1, 5);
        nearLine[static_cast<std::size_t>(px)] = scene.horizon - 0.01 - 0.09 * fractal(x * 4, 1.5, scene.seed + 2, 4);
    }
    for (int py = 0; py < height; ++py) {
        const double y = static_cast<double>(py) / height;
        for (int px = 0; px < width; ++px) {
            const double x = static_cast<double>(px) / height;
            Colour c;
            if (y < nearLine[static_cast<std::size_t>(px)]) {
                c = mix(kind.skyTop, kind.skyHorizon, std::clamp(y / scene.horizon, 0.0, 1.0));
                if (scene.sun) {
                    const double d = std::hypot(x - scene.sunX * aspect, y - scene.sunY);
                    if (d < 0.04) c = {255, 245, 210};
                    else c = mix(c, {255, 235, 190}, 0.5 * std::exp(-(d - 0.04) * 12));
                }
                const double cloud = fractal(x * 3, y * 6, scene.seed + 3, 5);
                const double cover = std::clamp((cloud - (0.75 - scene.clouds * 0.4)) * 4, 0.0, 1.0);
                c = mix(c, {245, 245, 248}, cover * 0.9);
                if (y >= farLine[static_cast<std::size_t>(px)]) {
                    const double shade = 0.85 + 0.3 * fractal(x * 8, y * 8, scene.seed + 4, 4);
                    c = mix(scaled(kind.far, shade), kind.skyHorizon, 0.35);
                }
            } else {
                const double depth = std::clamp((y - scene.horizon) / (1 - scene.horizon), 0.0, 1.0);
                const double grain = fractal(x * (6 + 30 * depth), y * 40, scene.seed + 5, 4);
                const double patches = fractal(x * 2, y * 3, scene.seed + 6, 3);
                c = scaled(mix(kind.groundFar, kind.groundNear, depth), 0.7 + 0.35 * grain + 0.25 * (patches - 0.5));
                if (y < scene.horizon + 0.02) c = mix(scaled(kind.near, 0.9 + 0.2 * grain), c, (y - nearLine[static_cast<std::size_t>(px)]) / 0.05);
            }
            float* p = world.rgb.data() + (static_cast<std::size_t>(py) * width + px) * 3;
            p[0] = static_cast<float>(c.r);
            p[1] = static_cast<float>(c.g);
            p[2] = static_cast<float>(c.b);
        }
    }
    const auto paint = [&world, height](double x, double y, Colour c) {
        const int px = static_cast<int>(x * height), py = static_cast<int>(y * height);
        if (px < 0 || py < 0 || px >= world.width || py >= world.height) return;
        float* p = world.rgb.data() + (static_cast<std::size_t>(py) * world.width + px) * 3;
        p[0] = static_cast<float>(c.r);
        p[1] = static_cast<float>(c.g);
        p[2] = static_cast<float>(c.b);
    };
    const double step = 1.0 / height;
    for (const Thing& t : scene.things) {
        const double s = t.size;
        for (double y = t.base - s * 1.1; y < t.base; y += step) {
            for (double x = t.x - s * 0.6; x < t.x + s * 0.6; x += step) {
                const double u = (x - t.x) / s, v = (t.base - y) / s;  // v: 0 at the base, 1 at the top
                const double rough = fractal(x * 30, y * 30, t.seed, 3);
                switch (t.type) {
                    case Kind::Object::tree:
                        if (std::abs(u) < 0.05 && v < 0.4) paint(x, y, {70, 50, 35});
                        else if (std::hypot(u / 0.32, (v - 0.62) / 0.38) < 0.85 + 0.3 * rough)
                            paint(x, y, scaled(t.colour, 0.6 + 0.7 * rough));
                        break;
                    case Kind::Object::umbrella:
                        if (std::abs(u) < 0.015 && v < 0.7) paint(x, y, {90, 90, 90});
                        else if (v > 0.6 && v < 0.6 + 0.2 * (1 - (u / 0.45) * (u / 0.45)))
                            paint(x, y, scaled(t.colour, 0.8 + 0.3 * rough));
                        break;
                    case Kind::Object::building:
                        if (std::abs(u) < 0.25 && v < 0.9) {
                            const bool window = std::fmod(std::abs(u) * 20, 2) < 1 && std::fmod(v * 16, 2) < 1 &&
                                                hashUnit(static_cast<int>(u * 10), static_cast<int>(v * 8), t.seed) < 0.5;
                            paint(x, y, window ? t.colour : scaled(Colour{35, 30, 40}, 0.8 + 0.4 * rough));
                        }
                        break;
                    case Kind::Object::rock:
                        if (std::hypot(u / 0.5, (v - 0.25) / 0.3) < 0.9 + 0.3 * rough)
                            paint(x, y, scaled(t.colour, 0.5 + 0.6 * rough));
                        break;
                    case Kind::Object::person:
                        if (std::hypot(u / 0.08, (v - 0.88) / 0.09) < 1) paint(x, y, {200, 160, 130});
                        else if (std::abs(u) < 0.12 && v > 0.35 && v < 0.8) paint(x, y, t.colour);
                        else if (std::abs(std::abs(u) - 0.05) < 0.035 && v < 0.4) paint(x, y, {40, 40, 60});
                        break;
                }
            }
        }
    }
    return world;
}

// How one shot frames the world: its centre (fraction of the world), the
// zoom (1 shows 80 % of the world's height) and the turn in degrees; then
// how it was saved.
struct Shot {
    double centreX, centreY, zoom, degrees;
    int width;
    int quality;
    double brightness;
    std::uint64_t grainSeed;
};

// Sensor grain: a triangular spread of about ±4.
void addGrain(RgbImage& image, std::uint64_t seed) {
    Random grain(seed);
    for (std::size_t at = 0; at < image.rgb.size(); at += 3) {
        const double n = (grain.uniform() + grain.uniform() - 1) * 6;
        for (std::size_t c = 0; c < 3; ++c) {
            image.rgb[at + c] = static_cast<std::uint8_t>(std::clamp(image.rgb[at + c] + n, 0.0, 255.0));
        }
    }
}

RgbImage shoot(const World& world, const Shot& shot) {
    const int width = shot.width;
    const int height = width * 3 / 4;
    RgbImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    const double frameHeight = world.height * 0.8 / shot.zoom;
    const double perPixel = frameHeight / height;
    const double turn = shot.degrees * 3.14159265358979323846 / 180;
    const double cosine = std::cos(turn) * perPixel, sine = std::sin(turn) * perPixel;
    const double cx = shot.centreX * world.width, cy = shot.centreY * world.height;
    Random grain(shot.grainSeed);
    for (int py = 0; py < height; ++py) {
        const double dy = py + 0.5 - height / 2.0;
        for (int px = 0; px < width; ++px) {
            const double dx = px + 0.5 - width / 2.0;
            const Colour c = world.at(cx + dx * cosine - dy * sine - 0.5, cy + dx * sine + dy * cosine - 0.5);
            // Sensor grain: a triangular spread of about ±4.
            const double n = (grain.uniform() + grain.uniform() - 1) * 6;
            std::uint8_t* p = image.rgb.data() + (static_cast<std::size_t>(py) * width + px) * 3;
            p[0] = static_cast<std::uint8_t>(std::clamp(c.r + shot.brightness + n, 0.0, 255.0));
            p[1] = static_cast<std::uint8_t>(std::clamp(c.g + shot.brightness + n, 0.0, 255.0));
            p[2] = static_cast<std::uint8_t>(std::clamp(c.b + shot.brightness + n, 0.0, 255.0));
        }
    }
    return image;
}

std::string photograph(const World& world, const Shot& shot) {
    return kestrune::testing::Photos::encodeJpeg(shoot(world, shot), shot.quality);
}

// A copy of a photo as an editor saves it: relit (brightness and contrast
// each within ±20 %, saved at quality 90), saved again at another quality,
// resized, or cropped by up to 5 % on every side.
struct Edit {
    enum class Type { light, quality, resize, crop } type;
    double brightness = 1, contrast = 1, keep = 1;
    int quality = 90;
};

std::string edited(const RgbImage& original, const Edit& edit) {
    namespace Photos = kestrune::testing::Photos;
    switch (edit.type) {
        case Edit::Type::light: return Photos::encodeJpeg(Photos::relit(original, edit.brightness, edit.contrast), 90);
        case Edit::Type::quality: return Photos::encodeJpeg(original, edit.quality);
        case Edit::Type::resize: {
            const int width = static_cast<int>(original.width * edit.keep);
            return Photos::encodeJpeg(Photos::resized(original, width, width * original.height / original.width), edit.quality);
        }
        case Edit::Type::crop: return Photos::encodeJpeg(Photos::cropped(original, edit.keep), edit.quality);
    }
    return {};
}

// --- The sets --------------------------------------------------------------

enum class SetKind { scenes, pages, moved, edits, photographs };
constexpr std::size_t setKinds = 5;
constexpr const char* setKindNames[] = {"bursts and scenes", "document pages", "moved subject", "edited copies",
                                        "real photographs"};

struct Photo {
    std::string path;
    int scene;  // photos of one scene form one burst
    int session;
    double taken;
    SetKind kind = SetKind::scenes;
};

struct Options {
    int sessions = 30;
    int documents = 6;  // sessions of one document's pages, each shot twice
    int movedSessions = 6;  // sessions of one scene with its subject moved across
    int editSessions = 6;   // sessions of photos with their edited copies
    std::uint64_t seed = 2026;
    int width = 2048;
    int rounds = 3;
    std::string keep;
    // Real photographs, each beside a copy made 20 % lighter and, in another
    // session, beside one made 20 % darker; none when the folder is missing.
    std::string photographs = "/usr/share/backgrounds/mate/nature";
};

// Writes every photo of the sets into `folder`; returns them in the order taken.
std::vector<Photo> generate(const Options& options, const std::filesystem::path& folder) {
    struct Job {
        Scene scene;
        std::vector<Shot> shots;
        std::vector<Photo> photos;
        int document = -1, page = -1;  // a page of a document instead of a scene
        bool slant = false;            // that page lies at a slant, half its text, under uneven light
        std::vector<Edit> edits{};     // copies of the first shot instead of more shots
        std::string photograph{};      // a real photograph and its copy of this lightness instead
        double lightness = 1;
        double textSize = 1;           // of a page's body text
    };
    std::vector<Job> jobs;
    Random random(options.seed);
    int sceneNumber = 0;
    for (int session = 0; session < options.sessions; ++session) {
        const Kind& kind = kinds[static_cast<std::size_t>(session) % kinds.size()];
        for (int s = 0; s < 3; ++s) {
            Job job{makeScene(kind, random), {}, {}};
            const int shots = random.uniform() < 0.7 ? 2 + random.below(7) : 1;
            // Every two shots differ by at most the limits: each lies within
            // half of them from the scene's middle framing.
            double taken = session * 1000.0 + random.between(0, 85);
            for (int i = 0; i < shots; ++i) {
                const double widths[] = {1.0, 0.8, 0.6};
                job.shots.push_back({0.5 + random.between(-0.05, 0.05) * 0.8,
                                     0.5 + random.between(-0.05, 0.05) * 0.8, random.between(1.0, 1.1),
                                     random.between(-1.5, 1.5),
                                     static_cast<int>(options.width * widths[random.below(3)]) / 8 * 8,
                                     70 + random.below(26), random.between(-20, 20), random.next()});
                const std::string name = "s" + std::to_string(session) + "-" + std::to_string(sceneNumber) + "-" +
                                         std::to_string(i) + ".jpg";
                job.photos.push_back({(folder / name).string(), sceneNumber, session, taken});
                taken += random.between(0.3, 2.0);
            }
            ++sceneNumber;
            jobs.push_back(std::move(job));
        }
    }
    // Shots of one moment by a hand-held camera: every two differ by a zoom
    // of up to 5 %, a shift of up to 4 %, a turn of up to 2°.
    const auto handHeld = [&random, &options] {
        const double widths[] = {1.0, 0.8, 0.6};
        return Shot{0.5 + random.between(-0.02, 0.02), 0.5 + random.between(-0.02, 0.02), random.between(1.0, 1.05),
                    random.between(-1.0, 1.0), static_cast<int>(options.width * widths[random.below(3)]) / 8 * 8,
                    70 + random.below(26), random.between(-15, 15), random.next()};
    };
    // Pages of one document on a desk, each shot twice; the pages differ
    // only in their text.
    // Every second document is set solid (every line full) and its pages
    // are shot first from one place, as from a copy stand, so that the
    // lines of every page lie where the others' do. Every third lies at a
    // slant on the desk with text down half of each page, under light that
    // falls off by 15 % towards another side in every shot. One that is
    // both is in small print: its lines about two pixels apart in the
    // detail, a grey texture the same on every page at that scale.
    for (int d = 0; d < options.documents; ++d) {
        const int session = options.sessions + d;
        double taken = session * 1000.0;
        const bool solid = d % 2 == 1;
        const bool slant = d % 3 == 2;
        const Shot stand = handHeld();
        for (int page = 0; page < 4; ++page) {
            Job job{makeScene(kinds[0], random), {}, {}, solid ? 100 + d : d, page, slant};
            if (solid && slant) job.textSize = 0.5;
            for (int i = 0; i < 2; ++i) {
                Shot shot = solid && i == 0 ? stand : handHeld();
                shot.grainSeed = random.next();  // every shot its own grain
                job.shots.push_back(shot);
                const std::string name = std::string(solid ? "ds" : "d") + (slant ? "t" : "") + std::to_string(d) + "-" +
                                         std::to_string(page) + "-" +
                                         std::to_string(i) + ".jpg";
                job.photos.push_back({(folder / name).string(), sceneNumber, session, taken, SetKind::pages});
                taken += random.between(2, 6);
            }
            ++sceneNumber;
            jobs.push_back(std::move(job));
        }
    }
    // One scene with a person in front, standing on the left and then on
    // the right, each shot twice.
    for (int m = 0; m < options.movedSessions; ++m) {
        const int session = options.sessions + options.documents + m;
        Scene scene = makeScene(kinds[static_cast<std::size_t>(m) % kinds.size()], random);
        const Colour colour = mix(scene.kind->accent, {random.between(0, 255), random.between(0, 255), random.between(0, 255)}, 0.4);
        const double size = random.between(0.3, 0.45);
        double taken = session * 1000.0;
        for (const double place : {0.35, 1.0}) {
            Job job{scene, {}, {}};
            job.scene.things.push_back({Kind::Object::person, place, random.between(0.78, 0.85), size, colour, random.next()});
            for (int i = 0; i < 2; ++i) {
                job.shots.push_back(handHeld());
                const std::string name = "m" + std::to_string(m) + "-" + std::to_string(sceneNumber) + "-" + std::to_string(i) + ".jpg";
                job.photos.push_back({(folder / name).string(), sceneNumber, session, taken, SetKind::moved});
                taken += random.between(1, 4);
            }
            ++sceneNumber;
            jobs.push_back(std::move(job));
        }
    }
    // Photos with copies edited from them, beside another scene of the same
    // kind with its copies and a single photo of a third: each copy is
    // relit, saved at another quality, resized or cropped.
    for (int e = 0; e < options.editSessions; ++e) {
        const int session = options.sessions + options.documents + options.movedSessions + e;
        const Kind& kind = kinds[static_cast<std::size_t>(e) % kinds.size()];
        double taken = session * 1000.0;
        for (int s = 0; s < 3; ++s) {
            Job job{makeScene(kind, random), {}, {}};
            job.shots.push_back({0.5 + random.between(-0.04, 0.04), 0.5 + random.between(-0.04, 0.04),
                                 random.between(1.0, 1.1), random.between(-1.5, 1.5), options.width / 8 * 8, 92, 0,
                                 random.next()});
            const int copies = s < 2 ? 3 : 0;
            for (int c = 0; c < copies; ++c) {
                Edit edit{static_cast<Edit::Type>(random.below(4))};
                edit.brightness = random.between(0.8, 1.2);
                edit.contrast = random.uniform() < 0.5 ? random.between(0.8, 1.2) : 1.0;
                edit.quality = 60 + random.below(36);
                edit.keep = edit.type == Edit::Type::crop ? random.between(0.9, 1.0) : random.between(0.5, 0.9);
                job.edits.push_back(edit);
            }
            for (int i = 0; i <= copies; ++i) {
                const std::string name = "e" + std::to_string(e) + "-" + std::to_string(sceneNumber) + "-" + std::to_string(i) + ".jpg";
                job.photos.push_back({(folder / name).string(), sceneNumber, session, taken, SetKind::edits});
                taken += random.between(1, 10);
            }
            ++sceneNumber;
            jobs.push_back(std::move(job));
        }
    }
    // Every real photograph of the folder, with all the others: first each
    // beside its copy made 20 % lighter, then, in the next session, beside
    // its copy made 20 % darker (as an editor's HSL lightness change makes
    // them, at full size, saved at quality 90). The lighter and the darker
    // copy lie 50 % apart, which is not promised, so they never meet.
    std::vector<std::filesystem::path> photographs;
    std::error_code listing;
    for (const auto& entry : std::filesystem::directory_iterator(options.photographs, listing)) {
        if (entry.path().extension() == ".jpg") photographs.push_back(entry.path());
    }
    std::sort(photographs.begin(), photographs.end());
    for (const double lightness : {1.2, 0.8}) {
        if (photographs.empty()) break;
        const int session = options.sessions + options.documents + options.movedSessions + options.editSessions +
                            (lightness > 1 ? 0 : 1);
        double taken = session * 1000.0;
        for (const std::filesystem::path& photograph : photographs) {
            Job job{makeScene(kinds[0], random), {}, {}};
            job.photograph = photograph.string();
            job.lightness = lightness;
            for (const char* copy : {"original", lightness > 1 ? "lighter" : "darker"}) {
                const std::string name = "r-" + photograph.stem().string() + "-" + copy + (lightness > 1 ? "" : "-2") + ".jpg";
                job.photos.push_back({(folder / name).string(), sceneNumber, session, taken, SetKind::photographs});
                taken += 2;
            }
            ++sceneNumber;
            jobs.push_back(std::move(job));
        }
    }
    // Drawing is the slow part: three threads, leaving the machine to others.
    std::atomic<std::size_t> next{0};
    const int worldHeight = std::max(480, options.width * 3 / 4 * 3 / 4);
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w) {
        workers.emplace_back([&] {
            for (std::size_t j = next++; j < jobs.size(); j = next++) {
                if (std::all_of(jobs[j].photos.begin(), jobs[j].photos.end(), [](const Photo& photo) {
                        std::error_code error;
                        return std::filesystem::file_size(photo.path, error) > 0 && !error;
                    })) {
                    continue;  // kept from an earlier run with these options
                }
                const bool drawn = jobs[j].page < 0 && jobs[j].photograph.empty();
                const World world = drawn ? render(jobs[j].scene, worldHeight) : World{};
                std::vector<std::string> files;
                if (!jobs[j].photograph.empty()) {
                    namespace Photos = kestrune::testing::Photos;
                    const std::optional<RgbImage> photograph = Photos::decodeJpegFully(jobs[j].photograph);
                    if (!photograph) {
                        std::fprintf(stderr, "cannot read %s\n", jobs[j].photograph.c_str());
                        std::exit(1);
                    }
                    files.push_back(kestrune::testing::readFile(jobs[j].photograph));
                    files.push_back(Photos::encodeJpeg(Photos::lightnessScaled(*photograph, jobs[j].lightness), 90));
                }
                for (const Shot& shot : jobs[j].shots) {
                    namespace Photos = kestrune::testing::Photos;
                    if (jobs[j].page >= 0) {
                        // The light of a page changes by a share, as a camera's exposure does.
                        Photos::Camera camera{shot.zoom, (shot.centreX - 0.5) * 2, (shot.centreY - 0.5) * 2,
                                              shot.degrees, (shot.centreX - 0.5) * 0.5, (shot.centreY - 0.5) * 0.5, 0,
                                              0.1 * (shot.zoom - 1) * 20};
                        if (jobs[j].slant) {
                            camera.zoom *= 0.8;
                            camera.tiltY += 0.25;
                            camera.shade = 0.15;
                            camera.shadeDegrees = 90.0 * static_cast<double>(shot.grainSeed % 4);
                        }
                        RgbImage page = Photos::relit(Photos::pageShot(jobs[j].document, jobs[j].page, camera,
                                                                       shot.width * 3 / 4, shot.width,
                                                                       jobs[j].slant ? 20 : 40, jobs[j].textSize),
                                                      1 + shot.brightness / 150);
                        addGrain(page, shot.grainSeed);
                        files.push_back(Photos::encodeJpeg(page, shot.quality));
                    } else if (!jobs[j].edits.empty()) {
                        const RgbImage original = shoot(world, shot);
                        files.push_back(Photos::encodeJpeg(original, shot.quality));
                        for (const Edit& edit : jobs[j].edits) files.push_back(edited(original, edit));
                    } else {
                        files.push_back(photograph(world, shot));
                    }
                }
                for (std::size_t i = 0; i < files.size(); ++i) {
                    const std::string& bytes = files[i];
                    std::FILE* file = std::fopen(jobs[j].photos[i].path.c_str(), "wb");
                    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
                        std::fprintf(stderr, "cannot write %s\n", jobs[j].photos[i].path.c_str());
                        std::exit(1);
                    }
                    std::fclose(file);
                }
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    std::vector<Photo> photos;
    for (const Job& job : jobs) photos.insert(photos.end(), job.photos.begin(), job.photos.end());
    std::stable_sort(photos.begin(), photos.end(), [](const Photo& a, const Photo& b) { return a.taken < b.taken; });
    return photos;
}

// --- Measuring ---------------------------------------------------------------

struct Method {
    const char* name;
    std::function<std::optional<ImagePrint>(const std::string&)> print;
};

// The median of some measures with the smallest and largest.
struct Spread {
    double median = 0, low = 0, high = 0;
};

Spread spreadOf(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const std::size_t half = values.size() / 2;
    const double median = values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
    return {median, values.front(), values.back()};
}

struct Outcome {
    // Per round: the grouping's processor time and wall time per photo.
    std::vector<double> processorPerPhoto, wallPerPhoto;
    double precision = 0, recall = 0;
    long found = 0, trueFound = 0, truePairs = 0;
    float largestInBurst = 0, smallestBetweenScenes = 99;
    long burstPairsOver = 0, scenePairsUnder = 0;
    double printFloats = 0;
    // By kind of set: pairs found, of those true, and true pairs.
    std::array<std::array<long, 3>, setKinds> byKind{};
};

// The finder's grouping over all photos, with prints made as it needs them
// (each once while its photo is in the window): the processor time of this
// thread, which does all of it, and the wall time, each per photo.
double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void timeGrouping(const Method& method, const std::vector<SimilarPhoto>& candidates,
                  std::vector<SimilarPhotoGroup>& groups, Outcome& outcome) {
    SimilarPhotoFinder finder("/nonexistent-home");
    finder.featurePrint = method.print;
    const auto start = std::chrono::steady_clock::now();
    const double processorStart = threadSeconds();
    groups = finder.groupSimilar(candidates);
    const double processor = threadSeconds() - processorStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.processorPerPhoto.push_back(processor / static_cast<double>(candidates.size()));
    outcome.wallPerPhoto.push_back(wall / static_cast<double>(candidates.size()));
}

void score(const Method& method, const std::vector<Photo>& photos, const std::vector<SimilarPhotoGroup>& groups,
           Outcome& outcome) {
    std::map<std::string, const Photo*> byPath;
    for (const Photo& photo : photos) byPath[photo.path] = &photo;
    for (const SimilarPhotoGroup& group : groups) {
        for (std::size_t i = 0; i < group.photos.size(); ++i) {
            for (std::size_t j = i + 1; j < group.photos.size(); ++j) {
                ++outcome.found;
                const Photo& first = *byPath[group.photos[i].path];
                const bool same = first.scene == byPath[group.photos[j].path]->scene;
                if (same) ++outcome.trueFound;
                std::array<long, 3>& kind = outcome.byKind[static_cast<std::size_t>(first.kind)];
                ++kind[0];
                if (same) ++kind[1];
            }
        }
    }
    // Every pair of one session: the distances the finder could have seen.
    const float threshold = SimilarPhotoFinder("/nonexistent-home").threshold;
    std::vector<std::optional<ImagePrint>> prints;
    for (const Photo& photo : photos) prints.push_back(method.print(photo.path));
    for (std::size_t i = 0; i < photos.size(); ++i) {
        if (prints[i]) outcome.printFloats += static_cast<double>(prints[i]->values.size()) / photos.size();
        for (std::size_t j = i + 1; j < photos.size() && photos[j].session == photos[i].session; ++j) {
            const bool same = photos[i].scene == photos[j].scene;
            if (same) ++outcome.truePairs;
            if (same) ++outcome.byKind[static_cast<std::size_t>(photos[i].kind)][2];
            const float d = prints[i] && prints[j] ? ImageAnalysis::distance(*prints[i], *prints[j]).value_or(99) : 99;
            if (same) {
                outcome.largestInBurst = std::max(outcome.largestInBurst, d);
                if (d > threshold) ++outcome.burstPairsOver;
            } else {
                outcome.smallestBetweenScenes = std::min(outcome.smallestBetweenScenes, d);
                if (d <= threshold) ++outcome.scenePairsUnder;
            }
        }
    }
    outcome.precision = outcome.found > 0 ? static_cast<double>(outcome.trueFound) / outcome.found : 1.0;
    outcome.recall = outcome.truePairs > 0 ? static_cast<double>(outcome.trueFound) / outcome.truePairs : 1.0;
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--sessions" && hasValue) options.sessions = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--seed" && hasValue) options.seed = std::strtoull(argv[++i], nullptr, 10);
        else if (argument == "--width" && hasValue) options.width = std::clamp(std::atoi(argv[++i]), 320, 8000);
        else if (argument == "--documents" && hasValue) options.documents = std::max(0, std::atoi(argv[++i]));
        else if (argument == "--moved" && hasValue) options.movedSessions = std::max(0, std::atoi(argv[++i]));
        else if (argument == "--edited" && hasValue) options.editSessions = std::max(0, std::atoi(argv[++i]));
        else if (argument == "--photographs" && hasValue) options.photographs = argv[++i];
        else if (argument == "--rounds" && hasValue) options.rounds = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--keep" && hasValue) options.keep = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: similar_photos [--sessions N] [--documents D] [--moved M] [--edited E] [--seed S] [--width W] "
                         "[--rounds R] [--photographs DIR] "
                         "[--keep DIR]\n");
            std::exit(2);
        }
    }
    return options;
}

double loadAverage() {
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    namespace fs = std::filesystem;
    const char* temporary = std::getenv("TMPDIR");
    const fs::path folder = options.keep.empty()
                                ? fs::path(temporary ? temporary : "/tmp") /
                                      ("stellwick-similar-photos-" + std::to_string(::getpid()))
                                : fs::path(options.keep);
    fs::create_directories(folder);
    const auto generationStart = std::chrono::steady_clock::now();
    const std::vector<Photo> photos = generate(options, folder);
    std::uintmax_t bytes = 0;
    std::set<int> scenes, bursts;
    std::map<int, int> shotsPerScene;
    for (const Photo& photo : photos) {
        bytes += fs::file_size(photo.path);
        ++shotsPerScene[photo.scene];
    }
    for (const auto& [scene, shots] : shotsPerScene) (shots > 1 ? bursts : scenes).insert(scene);
    std::printf("%zu photos (%d px wide at most, %.2f MB each on average) of %zu scenes: %zu bursts, %zu single "
                "photos, in %d sessions; generated in %.1f s\n",
                photos.size(), options.width, static_cast<double>(bytes) / photos.size() / 1e6, shotsPerScene.size(),
                bursts.size(), scenes.size(), options.sessions,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - generationStart).count());

    // Warm the page cache, so both prints read from memory.
    for (const Photo& photo : photos) (void)ImageAnalysis::decodePhoto(photo.path);

    const Method methods[] = {
        {"before (whole-frame grid)",
         [](const std::string& path) -> std::optional<ImagePrint> {
             const std::optional<RgbImage> image = ImageAnalysis::decodePhoto(path);
             if (!image) return std::nullopt;
             return gridPrint(*image);
         }},
        {"print alone (no detail)",
         [](const std::string& path) -> std::optional<ImagePrint> {
             std::optional<ImagePrint> print = ImageAnalysis::featurePrint(path);
             if (print) print->detail.clear(), print->detailWidth = print->detailHeight = 0;
             return print;
         }},
        {"print and detail (now)", [](const std::string& path) { return ImageAnalysis::featurePrint(path); }},
    };
    std::printf("load average before: %.2f\n", loadAverage());
    // The methods in turn in every round, so that all see the same load;
    // the median of the rounds with their range.
    std::vector<SimilarPhoto> candidates;
    for (const Photo& photo : photos) candidates.push_back({photo.path, 1, photo.taken, 0.0});
    std::vector<Outcome> outcomes(std::size(methods));
    std::vector<std::vector<SimilarPhotoGroup>> groups(std::size(methods));
    for (int round = 0; round < options.rounds; ++round) {
        for (std::size_t m = 0; m < std::size(methods); ++m) timeGrouping(methods[m], candidates, groups[m], outcomes[m]);
    }
    std::printf("load average after: %.2f\n\n", loadAverage());
    for (std::size_t m = 0; m < std::size(methods); ++m) score(methods[m], photos, groups[m], outcomes[m]);
    std::printf("%-28s %9s %7s %9s %11s %11s %10s %10s %22s %22s\n", "print", "precision", "recall", "pairs",
                "burst max", "others min", "over 0.45", "under", "CPU ms/photo (range)", "wall ms/photo (range)");
    for (std::size_t m = 0; m < std::size(methods); ++m) {
        const Outcome& o = outcomes[m];
        const Spread processor = spreadOf(o.processorPerPhoto), wall = spreadOf(o.wallPerPhoto);
        std::printf("%-28s %9.4f %7.4f %4ld/%-4ld %11.3f %11.3f %10ld %10ld %8.3f (%5.2f-%5.2f) %8.3f (%5.2f-%5.2f)\n",
                    methods[m].name, o.precision, o.recall, o.trueFound, o.truePairs, o.largestInBurst,
                    o.smallestBetweenScenes, o.burstPairsOver, o.scenePairsUnder, processor.median * 1000,
                    processor.low * 1000, processor.high * 1000, wall.median * 1000, wall.low * 1000, wall.high * 1000);
    }
    std::printf("\nby kind of set: precision, recall (true pairs found of all true pairs)\n");
    for (std::size_t m = 0; m < std::size(methods); ++m) {
        std::printf("%s\n", methods[m].name);
        for (std::size_t k = 0; k < setKinds; ++k) {
            const auto& [found, foundTrue, truePairs] = outcomes[m].byKind[k];
            std::printf("    %-18s precision %.3f  recall %.3f (%ld/%ld)\n", setKindNames[k],
                        found > 0 ? static_cast<double>(foundTrue) / static_cast<double>(found) : 1.0,
                        truePairs > 0 ? static_cast<double>(foundTrue) / static_cast<double>(truePairs) : 1.0,
                        foundTrue, truePairs);
        }
    }
    // Each round's ratio of processor times, the methods having run one
    // after the other in it.
    const auto ratios = [&outcomes](std::size_t over, std::size_t under) {
        std::vector<double> each;
        for (std::size_t r = 0; r < outcomes[over].processorPerPhoto.size(); ++r) {
            each.push_back(outcomes[over].processorPerPhoto[r] / outcomes[under].processorPerPhoto[r]);
        }
        return spreadOf(each);
    };
    const Spread overGrid = ratios(2, 0), overPrint = ratios(2, 1);
    std::printf("\nprocessor time now/before: %.2f (%.2f-%.2f), now/print alone: %.2f (%.2f-%.2f); "
                "floats per print now/before: %.0f/%.0f\n",
                overGrid.median, overGrid.low, overGrid.high, overPrint.median, overPrint.low, overPrint.high,
                outcomes[2].printFloats, outcomes[0].printFloats);
    if (options.keep.empty()) fs::remove_all(folder);
    return 0;
}
