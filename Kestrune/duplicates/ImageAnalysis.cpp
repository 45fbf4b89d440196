#include "Kestrune/duplicates/ImageAnalysis.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <ctime>
#include <exception>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <libheif/heif.h>

// The metadata library still spells its owning pointers as std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include "Kestrune/duplicates/FileHasher.hpp"
#include "Kestrune/platform/FileDescriptor.hpp"

namespace kestrune::ImageAnalysis {
namespace {

// Limits for files from the disk: no side above 20,000 pixels is decoded,
// and the decoder's own output (after scaling) stays under 16 megapixels.
constexpr long maximumSourcePixels = 20'000L * 20'000L;
constexpr int maximumSourceSide = 20'000;
constexpr long maximumDecodedPixels = 16L << 20;
constexpr long jpegMemoryLimit = 256L << 20;
// Enough for the fine detail of a print (twice 192, a little less so that
// a 12-megapixel photo still decodes at 1/8); JPEGs decode at 1/8 down to this.
constexpr int shortSideWanted = 376;

// The print is made at a fixed, small scale, whatever the photo's size.
constexpr int workingShortSide = 64;
// The middle of the frame, as a fraction of each side: it stays inside the
// next shot when that one is zoomed in by 10 % and shifted by 10 %.
constexpr double middleSide = 0.72;
// Where the middle of another shot can lie in this one: up to 10 % larger
// (this shot zoomed out against the other; the opposite case is found from
// the other side) and its centre up to 10 % of each side away, in steps
// of 2.5 %.
constexpr std::array<double, 3> viewScales = {1.0, 1.05, 1.1};
constexpr int viewShiftSteps = 4;
constexpr double viewShiftStep = 0.025;
constexpr int edgeCells = 4;
constexpr std::size_t edgeDirections = 8;
// Uneven light (a page darker towards one side, a vignette) slopes the
// brightness gently over the whole frame, and the side it falls towards
// changes from shot to shot; on plain paper that slope would be the only
// edge and decide the cell. This much of every gradient (grey levels over
// two working pixels: light falling by a fifth across the short side) is
// taken as light, not as the picture.
constexpr float unevenLight = 1.5F;
constexpr int colourCells = 2;
// Cells overlap their neighbours by half, so that a shift by part of a cell
// changes their values gradually.
constexpr double cellOverlap = 1.5;
// Colour against edges: edge parts have unit length, colour differences are
// in units of half the colour range.
constexpr double colourWeight = 1.0;
constexpr std::size_t edgeLength = edgeCells * edgeCells * edgeDirections;
constexpr std::size_t partLength = edgeLength + colourCells * colourCells * 2;
// Brightness and contrast scale the colour differences with them, and an
// editor's lightness change (which keeps hue and saturation) scales them by
// how light each part is: a pale colour made 20 % darker grows 1.6 times
// as strong, a light one made 20 % lighter fades to half. So each colour
// cell is compared as if either were up to this much stronger than it is:
// what tells colours apart is then mostly their hue.
constexpr float colourGain = 2.0F;
// Measured on generated bursts and on other scenes of the same colours:
// scaled so that 0.45 lies in the middle (by ratio) between the farthest two
// shots of a burst and the nearest two different scenes.
constexpr double distanceScale = 3.1;

// The detail a close pair is checked on: the brightness at this short side,
// where a line of text on a photographed page is a few pixels high.
constexpr int detailShortSide = 192;
// Patches are squares, this many across the middle's short side.
constexpr int patchesAcrossMiddle = 6;
// The share of each side the patches cover.
constexpr double checkedSide = 0.92;
// How far the whole middle is moved first to where it fits best (the places
// of the print lie 2.5 % apart, and a coarse print can match a few places
// off), then how far each patch is looked for from there (a turn of 3°
// moves the middle's corners by about 2 %), as shares of the short side.
constexpr double middleReach = 0.06;
constexpr double patchReach = 0.02;
// A patch whose brightness varies by less than this (standard deviation in
// grey levels) holds nothing to compare: sky, a wall, the paper's margin.
// One plain on one side counts only against one clearly more than plain on
// the other: brightness and contrast within 20 % scale the spread, and
// must not carry a patch across the line.
constexpr float plainPatch = 6.0F;
constexpr float clearPatch = 12.0F;
// Normalized correlation at which a patch counts as found again where the
// fitted placement puts it, and the share of patches with something in
// them that may be missing (grain, a part turned out of its place). A slim
// person moved across a plain scene leaves 7 % or more missing; the bursts
// of the generated sets stay within.
constexpr float patchFound = 0.6F;
constexpr double patchesMissingAllowed = 0.06;
// And the share of the patches compared that may be found less than well:
// the same page or scene, placed right, correlates at 0.9 nearly
// everywhere, a burst's grain and turned parts pull a fifth at most below
// this; another page of the same layout, its lines where the first one's
// were, correlates at 0.4 to 0.8 wherever there is text.
constexpr float patchFoundWell = 0.8F;
constexpr double patchesFoundPoorlyAllowed = 0.25;
// Patches found at least this well say where the rest lie, as long as they
// lie within `fitResidual` (a share of the short side) of where the others
// put them; once placed by them, a patch is looked for this close.
constexpr double patchUsedForFit = 0.6;
constexpr double fitResidual = 0.01;
constexpr int fittingRounds = 3;
constexpr double patchReachFitted = 0.006;
// What a pixel of distance from where a patch is expected costs its
// correlation when the best place is chosen.
constexpr double nearerPreferred = 0.001;
// How much a patch's correlation falls a pixel off its place along a
// direction for its place along it to count; every patch counts a little.
constexpr double sharpEnough = 0.02;
constexpr double sharpnessFloor = 0.005;
// A bend is fitted from this many patches at least.
constexpr std::size_t patchesForBend = 24;
// At twice the scale, the share of patches with something in them that may
// be missing where the placement found puts them. Small print re-shot
// loses up to 7 % there, the next page of the document in the same place
// 21 % or more; how well the rest are found says little at this scale (a
// third of a re-shot page's patches fall below 0.8).
constexpr double fineMissingAllowed = 0.06;
// Placements fitted and checked, each from the patches the last one found.
constexpr int checkingRounds = 2;

std::optional<FileDescriptor> openRegularFile(const std::string& path) {
    std::optional<FileHasher::OpenedFile> opened = FileHasher::openRegularFile(path);
    if (!opened) return std::nullopt;
    return std::move(opened->fd);
}

// The libraries open by path; this path reaches the descriptor already
// checked, whatever happens to the name meanwhile.
std::string descriptorPath(const FileDescriptor& fd) { return "/proc/self/fd/" + std::to_string(fd.get()); }

void quietMetadataLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::enableBMFF(true);
    });
}

// --- JPEG ----------------------------------------------------------------

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// The library's default ends the process; this returns to the decoder's
// setjmp instead.
[[noreturn]] void leaveDecoder(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}
void ignoreMessage(j_common_ptr) {}

using JpegSource = void (*)(j_decompress_ptr, void*);

// Decodes through `setSource`. Only plain data lives between setjmp and a
// possible longjmp; the output buffer belongs to the caller.
bool decodeJpegInto(JpegSource setSource, void* source, RgbImage& out) {
    jpeg_decompress_struct info {};
    JpegErrors errors {};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = leaveDecoder;
    errors.manager.output_message = ignoreMessage;
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = jpegMemoryLimit;
    setSource(&info, source);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const long width = info.image_width;
    const long height = info.image_height;
    if (width <= 0 || height <= 0 || width > maximumSourceSide || height > maximumSourceSide ||
        width * height > maximumSourcePixels) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    unsigned denominator = 8;
    while (denominator > 1 && std::min(width, height) / denominator < shortSideWanted) denominator /= 2;
    info.scale_num = 1;
    info.scale_denom = denominator;
    info.out_color_space = JCS_RGB;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    jpeg_calc_output_dimensions(&info);
    if (static_cast<long>(info.output_width) * info.output_height > maximumDecodedPixels ||
        info.output_components != 3) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    out.rgb.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.rgb.data() + static_cast<std::size_t>(info.output_scanline) * out.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    // Warnings mean damaged data (a file cut short is padded with grey):
    // such a picture would print as something it is not.
    const bool damaged = errors.manager.num_warnings > 0;
    jpeg_destroy_decompress(&info);
    return !damaged;
}

struct MemorySource {
    const std::uint8_t* bytes;
    std::size_t size;
};

std::optional<RgbImage> decodeJpegFile(const FileDescriptor& fd) {
    const int copy = ::dup(fd.get());
    if (copy < 0) return std::nullopt;
    std::FILE* file = ::fdopen(copy, "rb");
    if (file == nullptr) {
        ::close(copy);
        return std::nullopt;
    }
    RgbImage image;
    const bool decoded = decodeJpegInto(
        [](j_decompress_ptr info, void* stream) { jpeg_stdio_src(info, static_cast<std::FILE*>(stream)); }, file,
        image);
    std::fclose(file);
    if (!decoded) return std::nullopt;
    return image;
}

// --- HEIF ----------------------------------------------------------------

std::optional<RgbImage> decodeHeif(const FileDescriptor& fd) {
    heif_context* context = heif_context_alloc();
    if (context == nullptr) return std::nullopt;
    heif_context_set_maximum_image_size_limit(context, maximumSourceSide);
    std::optional<RgbImage> result;
    heif_image_handle* primary = nullptr;
    heif_image_handle* thumbnail = nullptr;
    heif_image* decoded = nullptr;
    const std::string path = descriptorPath(fd);
    if (heif_context_read_from_file(context, path.c_str(), nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(context, &primary).code == heif_error_Ok) {
        // A stored thumbnail big enough for a print saves decoding the photo.
        heif_image_handle* chosen = primary;
        heif_item_id thumbnailID = 0;
        if (heif_image_handle_get_list_of_thumbnail_IDs(primary, &thumbnailID, 1) == 1 &&
            heif_image_handle_get_thumbnail(primary, thumbnailID, &thumbnail).code == heif_error_Ok &&
            std::min(heif_image_handle_get_width(thumbnail), heif_image_handle_get_height(thumbnail)) >=
                shortSideWanted) {
            chosen = thumbnail;
        }
        const long width = heif_image_handle_get_width(chosen);
        const long height = heif_image_handle_get_height(chosen);
        if (width > 0 && height > 0 && width * height <= maximumDecodedPixels * 4 &&
            heif_decode_image(chosen, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code ==
                heif_error_Ok) {
            int stride = 0;
            const std::uint8_t* plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
            const int w = heif_image_get_width(decoded, heif_channel_interleaved);
            const int h = heif_image_get_height(decoded, heif_channel_interleaved);
            if (plane != nullptr && w > 0 && h > 0 && stride >= w * 3) {
                RgbImage image;
                image.width = w;
                image.height = h;
                image.rgb.resize(static_cast<std::size_t>(w) * h * 3);
                for (int y = 0; y < h; ++y) {
                    std::copy_n(plane + static_cast<std::size_t>(y) * stride, static_cast<std::size_t>(w) * 3,
                                image.rgb.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * w * 3));
                }
                result = std::move(image);
            }
        }
    }
    if (decoded != nullptr) heif_image_release(decoded);
    if (thumbnail != nullptr) heif_image_handle_release(thumbnail);
    if (primary != nullptr) heif_image_handle_release(primary);
    heif_context_free(context);
    return result;
}

// --- TIFF and camera raw: the largest JPEG preview inside ------------------

std::optional<RgbImage> decodeLargestPreview(const FileDescriptor& fd) {
    quietMetadataLibrary();
    try {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        auto image = Exiv2::ImageFactory::open(descriptorPath(fd));
#pragma GCC diagnostic pop
        if (image.get() == nullptr) return std::nullopt;
        image->readMetadata();
        Exiv2::PreviewManager previews(*image);
        const Exiv2::PreviewPropertiesList properties = previews.getPreviewProperties();
        // Listed smallest first.
        for (auto it = properties.rbegin(); it != properties.rend(); ++it) {
            if (it->mimeType_ != "image/jpeg") continue;
            const Exiv2::PreviewImage preview = previews.getPreviewImage(*it);
            return decodeJpeg(preview.pData(), preview.size());
        }
    } catch (const std::exception&) {
        // Broken or hostile metadata: no preview.
    }
    return std::nullopt;
}

enum class Format { jpeg, heif, embeddedPreview, none };

Format formatOf(const std::string& path) {
    const std::size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.') return Format::none;
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "jpg" || extension == "jpeg") return Format::jpeg;
    if (extension == "heic" || extension == "heif") return Format::heif;
    if (extension == "tif" || extension == "tiff" || extension == "dng" || extension == "cr2" || extension == "cr3" ||
        extension == "nef" || extension == "arw") {
        return Format::embeddedPreview;
    }
    return Format::none;
}

// --- Dates -----------------------------------------------------------------

bool readNumber(std::string_view text, std::size_t at, std::size_t digits, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

std::optional<double> parseExifDate(std::string_view text) {
    // "yyyy:MM:dd HH:mm:ss"
    if (text.size() != 19 || text[4] != ':' || text[7] != ':' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readNumber(text, 0, 4, year) || !readNumber(text, 5, 2, month) || !readNumber(text, 8, 2, day) ||
        !readNumber(text, 11, 2, hour) || !readNumber(text, 14, 2, minute) || !readNumber(text, 17, 2, second)) {
        return std::nullopt;
    }
    static constexpr std::array<int, 12> daysInMonth = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return std::nullopt;
    const int monthDays = daysInMonth[static_cast<std::size_t>(month - 1)] + (month == 2 && isLeapYear(year) ? 1 : 0);
    if (day > monthDays || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    std::tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;  // the current zone's rules decide
    const std::time_t seconds = std::mktime(&local);
    if (seconds == static_cast<std::time_t>(-1) && !(year == 1969 && month == 12 && day == 31)) return std::nullopt;
    return static_cast<double>(seconds);
}

std::optional<double> subsecondFraction(std::string_view text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    double fraction = 0;
    double scale = 0.1;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        fraction += (c - '0') * scale;
        scale /= 10;
    }
    return fraction;
}

std::optional<double> captureDate(const std::string& path) {
    const std::optional<FileDescriptor> fd = openRegularFile(path);
    if (!fd) return std::nullopt;
    quietMetadataLibrary();
    try {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        auto image = Exiv2::ImageFactory::open(descriptorPath(*fd));
#pragma GCC diagnostic pop
        if (image.get() == nullptr) return std::nullopt;
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        const auto original = exif.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
        if (original == exif.end() || original->typeId() != Exiv2::asciiString) return std::nullopt;
        std::optional<double> date = parseExifDate(original->toString());
        if (!date) return std::nullopt;
        const auto subsecond = exif.findKey(Exiv2::ExifKey("Exif.Photo.SubSecTimeOriginal"));
        if (subsecond != exif.end() && subsecond->typeId() == Exiv2::asciiString) {
            if (const auto fraction = subsecondFraction(subsecond->toString())) *date += *fraction;
        }
        return date;
    } catch (const std::exception&) {
        return std::nullopt;  // unreadable or hostile metadata: no date
    }
}

std::optional<RgbImage> decodeJpeg(const std::uint8_t* bytes, std::size_t size) {
    if (bytes == nullptr || size == 0) return std::nullopt;
    MemorySource source{bytes, size};
    RgbImage image;
    const bool decoded = decodeJpegInto(
        [](j_decompress_ptr info, void* memory) {
            const auto* from = static_cast<MemorySource*>(memory);
            jpeg_mem_src(info, from->bytes, static_cast<unsigned long>(from->size));
        },
        &source, image);
    if (!decoded) return std::nullopt;
    return image;
}

std::optional<RgbImage> decodePhoto(const std::string& path) {
    const Format format = formatOf(path);
    if (format == Format::none) return std::nullopt;
    const std::optional<FileDescriptor> fd = openRegularFile(path);
    if (!fd) return std::nullopt;
    std::optional<RgbImage> image;
    try {
        switch (format) {
            case Format::jpeg: image = decodeJpegFile(*fd); break;
            case Format::heif: image = decodeHeif(*fd); break;
            case Format::embeddedPreview: image = decodeLargestPreview(*fd); break;
            case Format::none: break;
        }
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (!image || image->width <= 0 || image->height <= 0) return std::nullopt;
    return image;
}

std::optional<ImagePrint> featurePrint(const std::string& path) {
    std::optional<RgbImage> image = decodePhoto(path);
    if (!image) return std::nullopt;
    return printOf(*image);
}

namespace {

// One or more channels of pixels, interleaved, row after row, in storage
// that the caller keeps.
struct Plane {
    int width = 0;
    int height = 0;
    int channels = 1;
    float* values = nullptr;

    // Zeroed pixels in `storage`, which keeps its memory from earlier prints.
    Plane(std::vector<float>& storage, int w, int h, int c) : width(w), height(h), channels(c) {
        storage.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * static_cast<std::size_t>(c), 0.0F);
        values = storage.data();
    }
    float* at(int x, int y) { return values + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * channels; }
    [[nodiscard]] const float* at(int x, int y) const {
        return values + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * channels;
    }
};

// The working memory of one thread's prints. Kept between prints: fresh
// memory costs a page fault per page, which took longer than the print.
struct Scratch {
    std::vector<float> rows, pixels, edges, pixelSums, edgeSums;
};

// For each pixel of a line of `to` pixels, the source pixels of a line of
// `from` pixels it covers and how much of each: averaging by area, so the
// result does not depend on the photo's size.
struct AxisWeights {
    std::vector<int> first;                   // per target pixel, its first source pixel
    std::vector<std::vector<float>> weights;  // per target pixel, summing to 1
};

AxisWeights areaWeights(int from, int to) {
    AxisWeights axis;
    const double step = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
        const double begin = i * step;
        const double end = std::min(static_cast<double>(from), (i + 1) * step);
        const int firstPixel = std::min(from - 1, static_cast<int>(begin));
        std::vector<float> weights;
        for (int p = firstPixel; p < from && p < end; ++p) {
            const double covered = std::min(end, p + 1.0) - std::max(begin, static_cast<double>(p));
            weights.push_back(static_cast<float>(std::max(covered, 0.0) / (end - begin)));
        }
        if (weights.empty()) weights.push_back(1.0F);
        axis.first.push_back(firstPixel);
        axis.weights.push_back(std::move(weights));
    }
    return axis;
}

// Brightness and the two colour differences of the image, averaged down to
// `width` × `height`: three channels.
Plane workingPixels(const RgbImage& image, int width, int height, Scratch& scratch) {
    const AxisWeights across = areaWeights(image.width, width);
    const AxisWeights down = areaWeights(image.height, height);
    Plane rows(scratch.rows, width, image.height, 3);  // across first, one source row at a time
    std::vector<float> row(static_cast<std::size_t>(image.width) * 3);
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* rgb = image.rgb.data() + static_cast<std::size_t>(y) * image.width * 3;
        for (std::size_t x = 0; x < static_cast<std::size_t>(image.width); ++x) {
            const float r = rgb[x * 3], g = rgb[x * 3 + 1], b = rgb[x * 3 + 2];
            row[x * 3] = 0.299F * r + 0.587F * g + 0.114F * b;
            row[x * 3 + 1] = -0.168736F * r - 0.331264F * g + 0.5F * b;
            row[x * 3 + 2] = 0.5F * r - 0.418688F * g - 0.081312F * b;
        }
        for (int i = 0; i < width; ++i) {
            const std::vector<float>& weights = across.weights[static_cast<std::size_t>(i)];
            const float* source = row.data() + static_cast<std::size_t>(across.first[static_cast<std::size_t>(i)]) * 3;
            float* target = rows.at(i, y);
            for (std::size_t k = 0; k < weights.size(); ++k) {
                for (std::size_t c = 0; c < 3; ++c) target[c] += weights[k] * source[k * 3 + c];
            }
        }
    }
    Plane pixels(scratch.pixels, width, height, 3);
    for (int j = 0; j < height; ++j) {
        const std::vector<float>& weights = down.weights[static_cast<std::size_t>(j)];
        const int first = down.first[static_cast<std::size_t>(j)];
        for (std::size_t k = 0; k < weights.size(); ++k) {
            const float* source = rows.at(0, first + static_cast<int>(k));
            float* target = pixels.at(0, j);
            for (std::size_t v = 0; v < static_cast<std::size_t>(width) * 3; ++v) target[v] += weights[k] * source[v];
        }
    }
    return pixels;
}

// How strongly the brightness changes in each of `edgeDirections` directions
// at every pixel: its gradient shared between the two directions nearest its
// own. The direction is kept with its sign (dark to light), which brightness
// and contrast changes leave alone.
Plane edgeStrengths(const Plane& pixels, Scratch& scratch) {
    Plane edges(scratch.edges, pixels.width, pixels.height, edgeDirections);
    const auto luma = [&pixels](int x, int y) {
        return pixels.at(std::clamp(x, 0, pixels.width - 1), std::clamp(y, 0, pixels.height - 1))[0];
    };
    constexpr double turn = 2 * 3.14159265358979323846;
    for (int y = 0; y < pixels.height; ++y) {
        for (int x = 0; x < pixels.width; ++x) {
            const float dx = luma(x + 1, y) - luma(x - 1, y);
            const float dy = luma(x, y + 1) - luma(x, y - 1);
            const float strength = std::sqrt(dx * dx + dy * dy) - unevenLight;
            if (strength <= 0) continue;
            const double position = (std::atan2(dy, dx) + turn / 2) / turn * edgeDirections - 0.5;
            const double below = std::floor(position);
            const auto share = static_cast<float>(position - below);
            const std::size_t lower =
                static_cast<std::size_t>(static_cast<long>(below) + static_cast<long>(edgeDirections)) % edgeDirections;
            float* edge = edges.at(x, y);
            edge[lower] += strength * (1 - share);
            edge[(lower + 1) % edgeDirections] += strength * share;
        }
    }
    return edges;
}

// Means over any rectangle of a plane, its corners at fractional positions,
// from running sums: these are exact, since the running sum of an image of
// constant pixels is bilinear within each pixel.
template <std::size_t Channels>
class AreaMeans {
public:
    using Means = std::array<float, Channels>;

    // The running sums of the plane's first `Channels` channels go to
    // `storage`.
    AreaMeans(const Plane& plane, std::vector<float>& storage)
        : m_width(plane.width), m_height(plane.height), m_sums(storage) {
        m_sums.assign(static_cast<std::size_t>(m_width + 1) * static_cast<std::size_t>(m_height + 1) * Channels, 0.0F);
        std::array<double, Channels> row{};
        for (int y = 0; y < m_height; ++y) {
            row.fill(0.0);
            for (int x = 0; x < m_width; ++x) {
                const float* pixel = plane.at(x, y);
                const float* above = sumAt(x + 1, y);
                float* sum = sumAt(x + 1, y + 1);
                for (std::size_t c = 0; c < Channels; ++c) {
                    row[c] += pixel[c];
                    sum[c] = static_cast<float>(above[c] + row[c]);
                }
            }
        }
    }

    // The mean of every channel over the rectangle, clamped to the plane;
    // all zero when nothing of it is left.
    [[nodiscard]] Means mean(double x0, double y0, double x1, double y1) const {
        x0 = std::clamp(x0, 0.0, static_cast<double>(m_width));
        x1 = std::clamp(x1, 0.0, static_cast<double>(m_width));
        y0 = std::clamp(y0, 0.0, static_cast<double>(m_height));
        y1 = std::clamp(y1, 0.0, static_cast<double>(m_height));
        Means sums{};
        const double area = (x1 - x0) * (y1 - y0);
        if (area <= 1e-9) return sums;
        const auto scale = static_cast<float>(1 / area);
        addRunningSum(x1, y1, scale, sums);
        addRunningSum(x0, y1, -scale, sums);
        addRunningSum(x1, y0, -scale, sums);
        addRunningSum(x0, y0, scale, sums);
        return sums;
    }

private:
    float* sumAt(int x, int y) {
        return m_sums.data() + (static_cast<std::size_t>(y) * (m_width + 1) + x) * Channels;
    }
    [[nodiscard]] const float* sumAt(int x, int y) const {
        return m_sums.data() + (static_cast<std::size_t>(y) * (m_width + 1) + x) * Channels;
    }
    void addRunningSum(double x, double y, float scale, Means& sums) const {
        const int left = std::min(static_cast<int>(x), m_width - 1);
        const int top = std::min(static_cast<int>(y), m_height - 1);
        const auto fx = static_cast<float>(x - left);
        const auto fy = static_cast<float>(y - top);
        const float weights[4] = {(1 - fx) * (1 - fy) * scale, fx * (1 - fy) * scale, (1 - fx) * fy * scale,
                                  fx * fy * scale};
        const float* corners[4] = {sumAt(left, top), sumAt(left + 1, top), sumAt(left, top + 1),
                                   sumAt(left + 1, top + 1)};
        for (std::size_t k = 0; k < 4; ++k) {
            for (std::size_t c = 0; c < Channels; ++c) sums[c] += weights[k] * corners[k][c];
        }
    }

    int m_width;
    int m_height;
    std::vector<float>& m_sums;  // the caller's, outliving this
};

// The rectangles of `cells` × `cells` overlapping cells covering a region.
template <typename Visit>
void forEachCell(double left, double top, double width, double height, int cells, Visit visit) {
    const double cellWidth = width / cells;
    const double cellHeight = height / cells;
    const double halfWidth = cellWidth * cellOverlap / 2;
    const double halfHeight = cellHeight * cellOverlap / 2;
    for (int j = 0; j < cells; ++j) {
        const double cy = top + (j + 0.5) * cellHeight;
        for (int i = 0; i < cells; ++i) {
            const double cx = left + (i + 0.5) * cellWidth;
            visit(cx - halfWidth, cy - halfHeight, cx + halfWidth, cy + halfHeight);
        }
    }
}

// One part of a print: the region's edge directions per cell, as square
// roots of their shares of all its edge strength (so the part has unit
// length and a few strong edges do not drown the rest), then its colour.
void describe(double left, double top, double width, double height, const AreaMeans<edgeDirections>& edges,
              const AreaMeans<3>& pixels, std::vector<float>& out) {
    const std::size_t begin = out.size();
    forEachCell(left, top, width, height, edgeCells, [&](double x0, double y0, double x1, double y1) {
        const auto strengths = edges.mean(x0, y0, x1, y1);
        out.insert(out.end(), strengths.begin(), strengths.end());
    });
    double total = 0;
    for (std::size_t i = begin; i < out.size(); ++i) total += std::max(0.0F, out[i]);
    const double scale = total <= 1e-6 ? 0.0 : distanceScale / std::sqrt(total);
    for (std::size_t i = begin; i < out.size(); ++i) out[i] = static_cast<float>(std::sqrt(std::max(0.0F, out[i])) * scale);
    // Brightness is left out: the edges carry the picture's layout.
    forEachCell(left, top, width, height, colourCells, [&](double x0, double y0, double x1, double y1) {
        const auto colour = pixels.mean(x0, y0, x1, y1);
        out.push_back(static_cast<float>(colour[1] / 128 * colourWeight * distanceScale));
        out.push_back(static_cast<float>(colour[2] / 128 * colourWeight * distanceScale));
    });
}

// Where a part of a print lies: its size against the middle's, and its
// centre's shift from the frame's, as shares of each side.
struct View {
    double scale = 1.0;
    double shiftX = 0.0;
    double shiftY = 0.0;
};

// The parts of a print in their order: the middle first.
const std::vector<View>& views() {
    static const std::vector<View> all = [] {
        std::vector<View> made{View{}};
        for (const double scale : viewScales) {
            for (int row = -viewShiftSteps; row <= viewShiftSteps; ++row) {
                for (int column = -viewShiftSteps; column <= viewShiftSteps; ++column) {
                    if (scale == 1.0 && row == 0 && column == 0) continue;  // the middle, already first
                    made.push_back({scale, column * viewShiftStep, row * viewShiftStep});
                }
            }
        }
        return made;
    }();
    return all;
}

// The brightness of the whole frame at `width` × `height`, softened by a
// 1-2-1 filter both ways: grain and grass finer than a pixel or two alias
// differently in every shot and would hide the picture; lines of text stay.
std::vector<std::uint8_t> softenedBrightness(const RgbImage& image, int w, int h, Scratch& scratch) {
    const Plane pixels = workingPixels(image, w, h, scratch);
    const auto luma = [&pixels, w, h](int x, int y) {
        return pixels.at(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1))[0];
    };
    std::vector<float> across(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            across[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
                (luma(x - 1, y) + 2 * luma(x, y) + luma(x + 1, y)) / 4;
        }
    }
    std::vector<std::uint8_t> softened(across.size());
    for (int y = 0; y < h; ++y) {
        const float* above = across.data() + static_cast<std::size_t>(std::max(0, y - 1)) * static_cast<std::size_t>(w);
        const float* here = across.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        const float* below = across.data() + static_cast<std::size_t>(std::min(h - 1, y + 1)) * static_cast<std::size_t>(w);
        for (int x = 0; x < w; ++x) {
            const float value = (above[x] + 2 * here[x] + below[x]) / 4;
            softened[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
        }
    }
    return softened;
}

// The brightness of the whole frame at the detail's scale, and at twice it.
void addDetail(const RgbImage& image, ImagePrint& print, Scratch& scratch) {
    const bool wide = image.width >= image.height;
    const double aspect = wide ? static_cast<double>(image.width) / image.height
                               : static_cast<double>(image.height) / image.width;
    const int longSide = std::clamp(static_cast<int>(std::lround(detailShortSide * aspect)), detailShortSide,
                                    detailShortSide * 16);
    print.detailWidth = wide ? longSide : detailShortSide;
    print.detailHeight = wide ? detailShortSide : longSide;
    print.detail = softenedBrightness(image, print.detailWidth, print.detailHeight, scratch);
    print.fineDetail = softenedBrightness(image, 2 * print.detailWidth, 2 * print.detailHeight, scratch);
}

// The best match `distance` finds: whose middle, found in which part of
// the other, and the squared distance.
struct Match {
    float squared = 0;
    bool firstInSecond = true;  // the first print's middle lies in a part of the second
    std::size_t part = 0;
};

std::optional<Match> closestMatch(const ImagePrint& a, const ImagePrint& b) {
    if (a.parts < 1 || b.parts < 1 || a.values.empty() || a.values.size() % static_cast<std::size_t>(a.parts) != 0 ||
        a.values.size() / static_cast<std::size_t>(a.parts) * static_cast<std::size_t>(b.parts) != b.values.size()) {
        return std::nullopt;
    }
    const std::size_t length = a.values.size() / static_cast<std::size_t>(a.parts);
    // The squared distance of two parts, given up as soon as it passes
    // `limit`: most parts are far from the best. The colours of parts of a
    // made print are compared cell by cell as |x/√k − √k·y|², k chosen for
    // each cell within the gain allowed (it is |x|/|y| where that lies
    // within it): a copy made lighter, brighter or of more contrast has the
    // same hues, only stronger or weaker, and by how much depends on how
    // light the cell is.
    const bool made = length == partLength;
    const std::size_t compared = made ? edgeLength : length;
    const auto between = [compared, made](const float* x, const float* y, float limit) {
        float sum = 0;
        std::size_t i = 0;
        while (i < compared) {
            const std::size_t end = std::min(compared, i + 8);
            for (; i < end; ++i) {
                const float difference = x[i] - y[i];
                sum += difference * difference;
            }
            if (sum > limit) return sum;
        }
        if (!made) return sum;
        for (std::size_t from = edgeLength; from < partLength; from += 2) {
            float xx = 0, yy = 0, xy = 0;
            for (std::size_t c = from; c < from + 2; ++c) xx += x[c] * x[c], yy += y[c] * y[c], xy += x[c] * y[c];
            const float k = yy > 1e-12F ? std::clamp(std::sqrt(xx / yy), 1 / colourGain, colourGain) : colourGain;
            sum += std::max(0.0F, xx / k - 2 * xy + k * yy);
        }
        return sum;
    };
    // The middle of each against every part of the other: whichever shot is
    // zoomed in, its whole middle appears somewhere in the other.
    Match best{between(a.values.data(), b.values.data(), std::numeric_limits<float>::infinity()), true, 0};
    for (std::size_t part = 1; part < static_cast<std::size_t>(b.parts); ++part) {
        const float squared = between(a.values.data(), b.values.data() + part * length, best.squared);
        if (squared < best.squared) best = {squared, true, part};
    }
    for (std::size_t part = 1; part < static_cast<std::size_t>(a.parts); ++part) {
        const float squared = between(b.values.data(), a.values.data() + part * length, best.squared);
        if (squared < best.squared) best = {squared, false, part};
    }
    return best;
}

// A print's detail as a picture to read from.
struct Detail {
    const std::uint8_t* pixels;
    int width;
    int height;

    [[nodiscard]] float at(int x, int y) const {
        return pixels[static_cast<std::size_t>(std::clamp(y, 0, height - 1)) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(std::clamp(x, 0, width - 1))];
    }
    // Bilinear, at a position in pixels (pixel centres at whole numbers).
    [[nodiscard]] float sample(double x, double y) const {
        // Places far outside (a placement fitted to few patches can send the
        // corners anywhere) read the nearest edge.
        x = x > -1.0 ? std::min(x, static_cast<double>(width)) : -1.0;
        y = y > -1.0 ? std::min(y, static_cast<double>(height)) : -1.0;
        const double fx = std::floor(x), fy = std::floor(y);
        const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
        const auto tx = static_cast<float>(x - fx), ty = static_cast<float>(y - fy);
        if (ix >= 0 && iy >= 0 && ix + 1 < width && iy + 1 < height) {
            const std::uint8_t* p = pixels + static_cast<std::size_t>(iy) * static_cast<std::size_t>(width) + static_cast<std::size_t>(ix);
            const float top = p[0] + (p[1] - p[0]) * tx;
            const float bottom = p[width] + (p[width + 1] - p[width]) * tx;
            return top + (bottom - top) * ty;
        }
        const float top = at(ix, iy) * (1 - tx) + at(ix + 1, iy) * tx;
        const float bottom = at(ix, iy + 1) * (1 - tx) + at(ix + 1, iy + 1) * tx;
        return top * (1 - ty) + bottom * ty;
    }
};

bool hasFineDetail(const ImagePrint& print) {
    return print.detailWidth > 0 && print.detailHeight > 0 &&
           print.fineDetail.size() == 4 * static_cast<std::size_t>(print.detailWidth) * static_cast<std::size_t>(print.detailHeight);
}

bool hasDetail(const ImagePrint& print) {
    return print.detailWidth > 0 && print.detailHeight > 0 &&
           print.detail.size() == static_cast<std::size_t>(print.detailWidth) * static_cast<std::size_t>(print.detailHeight);
}

}  // namespace

ImagePrint printOf(const RgbImage& image) {
    thread_local Scratch scratch;
    ImagePrint print;
    addDetail(image, print, scratch);

    // The working scale: the short side fixed, the long side by the aspect.
    const bool wide = image.width >= image.height;
    const double aspect = wide ? static_cast<double>(image.width) / image.height
                               : static_cast<double>(image.height) / image.width;
    const int longSide = std::clamp(static_cast<int>(std::lround(workingShortSide * aspect)), workingShortSide,
                                    workingShortSide * 16);
    const int width = wide ? longSide : workingShortSide;
    const int height = wide ? workingShortSide : longSide;
    const Plane pixels = workingPixels(image, width, height, scratch);
    const AreaMeans<3> pixelMeans(pixels, scratch.pixelSums);
    const AreaMeans<edgeDirections> edgeMeans(edgeStrengths(pixels, scratch), scratch.edgeSums);

    print.parts = 0;
    print.values.reserve(views().size() * partLength);
    for (const View& view : views()) {
        const double regionWidth = width * middleSide * view.scale;
        const double regionHeight = height * middleSide * view.scale;
        describe(width * (0.5 + view.shiftX) - regionWidth / 2, height * (0.5 + view.shiftY) - regionHeight / 2,
                 regionWidth, regionHeight, edgeMeans, pixelMeans, print.values);
        ++print.parts;
    }
    return print;
}

std::optional<float> distance(const ImagePrint& a, const ImagePrint& b) {
    const std::optional<Match> match = closestMatch(a, b);
    if (!match) return std::nullopt;
    return std::sqrt(match->squared);
}

namespace {

// Where a pixel of one detail lies in the other: a map of the second degree
// in the pixel's place, so that a turn, a tilt and the perspective of a page
// shot at a slant are followed. The place is taken relative to an origin
// and in units of `unit` pixels, which keeps the fit well conditioned.
struct Placement {
    std::array<double, 6> x{0, 1, 0, 0, 0, 0};  // other x = x0 + x1·u + x2·v + x3·u·v + x4·u² + x5·v²
    std::array<double, 6> y{0, 0, 1, 0, 0, 0};
    double originX = 0, originY = 0, unit = 1;

    [[nodiscard]] std::pair<double, double> at(double px, double py) const {
        const double u = (px - originX) / unit, v = (py - originY) / unit;
        const std::array<double, 6> terms = {1, u, v, u * v, u * u, v * v};
        double ox = 0, oy = 0;
        for (std::size_t i = 0; i < terms.size(); ++i) ox += x[i] * terms[i], oy += y[i] * terms[i];
        return {ox, oy};
    }

    // The placement along one row: a + b·u + c·u² across and down.
    struct Row {
        double ax, bx, cx, ay, by, cy, originX, unit;
        [[nodiscard]] std::pair<double, double> at(double px) const {
            const double u = (px - originX) / unit;
            return {ax + (bx + cx * u) * u, ay + (by + cy * u) * u};
        }
    };
    // The same placement between pictures of twice the size: pixel centres
    // p there stand at (p + 0.5) / 2 − 0.5 here.
    [[nodiscard]] Placement doubled() const {
        Placement twice = *this;
        for (double& c : twice.x) c *= 2;
        for (double& c : twice.y) c *= 2;
        twice.x[0] += 0.5;
        twice.y[0] += 0.5;
        twice.originX = 2 * originX + 0.5;
        twice.originY = 2 * originY + 0.5;
        twice.unit = 2 * unit;
        return twice;
    }
    [[nodiscard]] Row row(double py) const {
        const double v = (py - originY) / unit;
        return {x[0] + (x[2] + x[5] * v) * v, x[1] + x[3] * v, x[4], y[0] + (y[2] + y[5] * v) * v, y[1] + y[3] * v, y[4],
                originX, unit};
    }
};

// The placement a view of the print stands for: the middle of `own` (its
// pixel centres) lies at `view` in `other`.
Placement placementOf(const View& view, int ownWidth, int ownHeight, int otherWidth, int otherHeight) {
    const double sx = view.scale * otherWidth / ownWidth;
    const double sy = view.scale * otherHeight / ownHeight;
    Placement placement;
    placement.x = {((0.5 + view.shiftX) - 0.5 * view.scale) * otherWidth - 0.5 + 0.5 * sx, sx, 0, 0, 0, 0};
    placement.y = {((0.5 + view.shiftY) - 0.5 * view.scale) * otherHeight - 0.5 + 0.5 * sy, 0, sy, 0, 0, 0};
    return placement;
}

struct PatchCount {
    int informative = 0;  // patches with something in them, here or there
    int missing = 0;      // of those, not found again
    // For each patch compared by correlation: its centre and where it was
    // found best in `other`, with how well, and how much worse the places a
    // pixel off across and down fit (little along an edge: such a patch
    // does not say where it lies along it).
    struct Found {
        double x, y, otherX, otherY, correlation, sharpX, sharpY;
    };
    std::vector<Found> found;
    int foundPoorly = 0;  // of `found`, less than well

    // Whether too many are missing (a share, and one more, which among few
    // patches is much) or found poorly; nothing to compare agrees.
    [[nodiscard]] bool tooManyMissing() const {
        return missing > patchesMissingAllowed * informative + 1 ||
               foundPoorly > patchesFoundPoorlyAllowed * static_cast<double>(found.size());
    }
    // Whether this share missing is smaller than that of `other`: how many
    // patches fall inside the other detail differs between placements.
    [[nodiscard]] bool betterThan(const PatchCount& other) const {
        return static_cast<long>(missing) * other.informative < static_cast<long>(other.missing) * informative;
    }
};

// The patches of `own` looked for in `other` around where `placement` puts
// them, at most `reach` pixels away; first the whole middle is moved by up
// to `shiftReach` pixels to where it fits best.
PatchCount comparePatches(const Detail& own, const Detail& other, const Placement& placement, int reach,
                          int shiftReach) {
    const int shortSide = std::min(own.width, own.height);
    const int patch = std::max(4, static_cast<int>(std::lround(shortSide * middleSide / patchesAcrossMiddle)));
    // Patches cover more than the middle, so that what changed near the
    // edges counts too; those that fall outside `other` are left out.
    const int across = std::max(1, static_cast<int>(own.width * checkedSide / patch));
    const int down = std::max(1, static_cast<int>(own.height * checkedSide / patch));
    const int left = (own.width - across * patch) / 2;
    const int top = (own.height - down * patch) / 2;
    // `other` laid over the patches, `reach` pixels and one more on every
    // side (for the sharpness at the farthest place), with running sums of
    // its pixels and their squares for the mean and spread of any window.
    const int margin = reach + shiftReach + 1;
    const int laidWidth = across * patch + 2 * margin;
    const int laidHeight = down * patch + 2 * margin;
    // This thread's memory from the last comparison: fresh pages cost more
    // than filling them.
    thread_local std::vector<std::uint8_t> laid;
    thread_local std::vector<std::int64_t> sums, squares;
    laid.resize(static_cast<std::size_t>(laidWidth) * static_cast<std::size_t>(laidHeight));
    const auto sumsWidth = static_cast<std::size_t>(laidWidth + 1);
    sums.assign(sumsWidth, 0);  // the first row; every later one is written below
    squares.assign(sumsWidth, 0);
    sums.resize(sumsWidth * static_cast<std::size_t>(laidHeight + 1));
    squares.resize(sums.size());
    for (int y = 0; y < laidHeight; ++y) {
        // Along a row the placement is a polynomial of the second degree in
        // x alone: its three coefficients once per row.
        const Placement::Row row = placement.row(top - margin + y);
        std::int64_t rowSum = 0, rowSquares = 0;
        sums[static_cast<std::size_t>(y + 1) * sumsWidth] = 0;
        squares[static_cast<std::size_t>(y + 1) * sumsWidth] = 0;
        for (int x = 0; x < laidWidth; ++x) {
            const auto [otherX, otherY] = row.at(left - margin + x);
            const auto value = static_cast<std::uint8_t>(other.sample(otherX, otherY) + 0.5F);
            laid[static_cast<std::size_t>(y) * static_cast<std::size_t>(laidWidth) + static_cast<std::size_t>(x)] = value;
            rowSum += value;
            rowSquares += static_cast<std::int64_t>(value) * value;
            const std::size_t at = static_cast<std::size_t>(y + 1) * sumsWidth + static_cast<std::size_t>(x + 1);
            sums[at] = sums[at - sumsWidth] + rowSum;
            squares[at] = squares[at - sumsWidth] + rowSquares;
        }
    }
    const auto laidRow = [&](int x, int y) {
        return laid.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(laidWidth) + static_cast<std::size_t>(x);
    };
    // The sum of products of `length` bytes: whole numbers, so that the
    // compiler may add them in any order, many at a time.
    const auto products = [](const std::uint8_t* x, const std::uint8_t* y, int length) {
        std::int32_t sum = 0;
        for (int i = 0; i < length; ++i) sum += static_cast<std::int32_t>(x[i]) * static_cast<std::int32_t>(y[i]);
        return sum;
    };
    const double count = static_cast<double>(patch) * patch;
    // The mean and standard deviation of the laid window with its corner at (x, y).
    const auto windowAt = [&](int x, int y) {
        const auto box = [&](const std::vector<std::int64_t>& table) {
            const std::size_t x0 = static_cast<std::size_t>(x), y0 = static_cast<std::size_t>(y);
            const std::size_t x1 = x0 + static_cast<std::size_t>(patch), y1 = y0 + static_cast<std::size_t>(patch);
            return static_cast<double>(table[y1 * sumsWidth + x1] - table[y0 * sumsWidth + x1] -
                                       table[y1 * sumsWidth + x0] + table[y0 * sumsWidth + x0]);
        };
        const double mean = box(sums) / count;
        return std::pair{mean, std::sqrt(std::max(0.0, box(squares) / count - mean * mean))};
    };
    const auto spreadAt = [&](int x, int y) { return windowAt(x, y).second; };

    // The middle's own pixels, row after row.
    const int middleWidth = across * patch, middleHeight = down * patch;
    thread_local std::vector<std::uint8_t> mine;
    mine.resize(static_cast<std::size_t>(middleWidth) * static_cast<std::size_t>(middleHeight));
    for (int y = 0; y < middleHeight; ++y) {
        for (int x = 0; x < middleWidth; ++x) {
            mine[static_cast<std::size_t>(y) * static_cast<std::size_t>(middleWidth) + static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>(own.at(left + x, top + y));
        }
    }
    const std::vector<std::uint8_t> ones(static_cast<std::size_t>(std::max(middleWidth, laidWidth)), 1);
    const auto mineRow = [&](int x, int y) {
        return mine.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(middleWidth) + static_cast<std::size_t>(x);
    };

    // The shift of the whole middle, on every second row and every second
    // shift first.
    int shiftX = 0, shiftY = 0;
    if (shiftReach > 0) {
        // The middle alone, which lies inside `other` wherever the print
        // matched.
        const int insetX = std::max(0, static_cast<int>(middleWidth - own.width * middleSide) / 2);
        const int insetY = std::max(0, static_cast<int>(middleHeight - own.height * middleSide) / 2);
        const int width = middleWidth - 2 * insetX;
        double ownSum = 0, ownSquares = 0, n = 0;
        for (int y = insetY; y < middleHeight - insetY; y += 2) {
            for (int x = insetX; x < middleWidth - insetX; ++x) {
                const double value = *mineRow(x, y);
                ownSum += value;
                ownSquares += value * value;
                n += 1;
            }
        }
        const double ownVariance = ownSquares - ownSum * ownSum / n;
        const auto fit = [&](int dx, int dy) {
            double cross = 0, sum = 0, sumSquares = 0;
            for (int y = insetY; y < middleHeight - insetY; y += 2) {
                const std::uint8_t* line = laidRow(margin + dx + insetX, margin + dy + y);
                cross += products(mineRow(insetX, y), line, width);
                sum += products(line, ones.data(), width);
                sumSquares += products(line, line, width);
            }
            const double variance = sumSquares - sum * sum / n;
            if (variance <= 1e-6 || ownVariance <= 1e-6) return -1.0;
            return (cross - ownSum * sum / n) / std::sqrt(variance * ownVariance);
        };
        double best = -2;
        for (int dy = -shiftReach; dy <= shiftReach; dy += 2) {
            for (int dx = -shiftReach; dx <= shiftReach; dx += 2) {
                const double c = fit(dx, dy);
                if (c > best) best = c, shiftX = dx, shiftY = dy;
            }
        }
        const int roughX = shiftX, roughY = shiftY;
        for (int dy = std::max(-shiftReach, roughY - 1); dy <= std::min(shiftReach, roughY + 1); ++dy) {
            for (int dx = std::max(-shiftReach, roughX - 1); dx <= std::min(shiftReach, roughX + 1); ++dx) {
                const double c = fit(dx, dy);
                if (c > best) best = c, shiftX = dx, shiftY = dy;
            }
        }
    }

    PatchCount result;
    for (int row = 0; row < down; ++row) {
        for (int column = 0; column < across; ++column) {
            const int x0 = column * patch;
            const int y0 = row * patch;
            const double centreX = left + x0 + patch / 2.0 - 0.5, centreY = top + y0 + patch / 2.0 - 0.5;
            const auto [placedX, placedY] = placement.at(centreX + shiftX, centreY + shiftY);
            const double room = patch / 2.0 + reach;
            if (placedX < room || placedY < room || placedX > other.width - 1 - room || placedY > other.height - 1 - room) {
                continue;
            }
            double sum = 0, sumSquares = 0;
            for (int y = 0; y < patch; ++y) {
                const std::uint8_t* line = mineRow(x0, y0 + y);
                sum += products(line, ones.data(), patch);
                sumSquares += products(line, line, patch);
            }
            const double mean = sum / count;
            const double spread = std::sqrt(std::max(0.0, sumSquares / count - mean * mean));
            // Where the patch lies in `laid` when the placement is exact.
            const int lx = margin + shiftX + x0;
            const int ly = margin + shiftY + y0;
            const double thereSpread = windowAt(lx, ly).second;
            // Plain on one side and only faintly more on the other is nothing
            // to go by: brightness and contrast scale the spread, and a patch
            // near the line between plain and not would fall either way.
            if ((spread < plainPatch && thereSpread < clearPatch) || (thereSpread < plainPatch && spread < clearPatch)) {
                continue;
            }
            ++result.informative;
            if (spread < plainPatch) {
                // Plain here, clearly something there: found again when some
                // window nearby is no more than faint.
                bool plainNearby = false;
                for (int dy = -reach; dy <= reach && !plainNearby; ++dy) {
                    for (int dx = -reach; dx <= reach && !plainNearby; ++dx) {
                        plainNearby = spreadAt(lx + dx, ly + dy) < clearPatch;
                    }
                }
                if (!plainNearby) ++result.missing;
                continue;
            }
            const auto correlation = [&](int dx, int dy) {
                const auto [otherMean, otherSpread] = windowAt(lx + dx, ly + dy);
                if (otherSpread < 1e-3) return -1.0;
                std::int32_t cross = 0;
                for (int y = 0; y < patch; ++y) cross += products(mineRow(x0, y0 + y), laidRow(lx + dx, ly + dy + y), patch);
                return (cross / count - mean * otherMean) / (spread * otherSpread);
            };
            // Every second place first, then the neighbours of the best: the
            // detail is softened enough that a line of text still correlates
            // a pixel away from its place. Of places that fit about as well
            // (along a straight edge, all of them) the nearest wins, so that
            // such a patch says nothing false about where the rest lie.
            double best = -2, bestScore = -3;
            int bestX = 0, bestY = 0;
            const auto consider = [&](int dx, int dy) {
                const double c = correlation(dx, dy);
                const double score = c - nearerPreferred * (dx * dx + dy * dy);
                if (score > bestScore) best = c, bestScore = score, bestX = dx, bestY = dy;
            };
            for (int dy = -reach; dy <= reach; dy += 2) {
                for (int dx = -reach; dx <= reach; dx += 2) consider(dx, dy);
            }
            const int roughX = bestX, roughY = bestY;
            for (int dy = std::max(-reach, roughY - 1); dy <= std::min(reach, roughY + 1); ++dy) {
                for (int dx = std::max(-reach, roughX - 1); dx <= std::min(reach, roughX + 1); ++dx) {
                    if (dx != roughX || dy != roughY) consider(dx, dy);
                }
            }
            if (best < patchFound) ++result.missing;
            if (best < patchFoundWell) ++result.foundPoorly;
            const auto sharpness = [&](int ax, int ay) {
                return std::max(0.0, best - (correlation(bestX + ax, bestY + ay) + correlation(bestX - ax, bestY - ay)) / 2);
            };
            const auto [otherX, otherY] = placement.at(centreX + shiftX + bestX, centreY + shiftY + bestY);
            result.found.push_back({centreX, centreY, otherX, otherY, best, sharpness(1, 0), sharpness(0, 1)});
        }
    }
    return result;
}

// The solution of the square system `m`·s = `r` by elimination with the
// largest pivot; none when it is singular.
template <std::size_t N>
std::optional<std::array<double, N>> solved(std::array<std::array<double, N>, N> m, std::array<double, N> r) {
    for (std::size_t k = 0; k < N; ++k) {
        std::size_t pivot = k;
        for (std::size_t i = k + 1; i < N; ++i) {
            if (std::abs(m[i][k]) > std::abs(m[pivot][k])) pivot = i;
        }
        if (std::abs(m[pivot][k]) < 1e-9) return std::nullopt;
        std::swap(m[k], m[pivot]);
        std::swap(r[k], r[pivot]);
        for (std::size_t i = k + 1; i < N; ++i) {
            const double f = m[i][k] / m[k][k];
            for (std::size_t j = k; j < N; ++j) m[i][j] -= f * m[k][j];
            r[i] -= f * r[k];
        }
    }
    std::array<double, N> s{};
    for (std::size_t k = N; k-- > 0;) {
        double v = r[k];
        for (std::size_t j = k + 1; j < N; ++j) v -= m[k][j] * s[j];
        s[k] = v / m[k][k];
    }
    return s;
}

// The placement with `Terms` terms (3: straight lines stay straight; 6: also
// the bend of a page's perspective) that best carries the patches `used`
// onto where they were found: across by how well and how sharply each was
// found across, down likewise.
template <std::size_t Terms>
std::optional<Placement> fittedWith(const std::vector<const PatchCount::Found*>& used, double originX, double originY,
                                    double unit) {
    if (used.size() < 2 * Terms) return std::nullopt;
    std::array<std::array<double, Terms>, Terms> mx{}, my{};
    std::array<double, Terms> rx{}, ry{};
    for (const PatchCount::Found* f : used) {
        const double u = (f->x - originX) / unit, v = (f->y - originY) / unit;
        const std::array<double, 6> all = {1, u, v, u * v, u * u, v * v};
        const double wx = f->correlation * (f->sharpX + sharpnessFloor);
        const double wy = f->correlation * (f->sharpY + sharpnessFloor);
        for (std::size_t i = 0; i < Terms; ++i) {
            for (std::size_t j = 0; j < Terms; ++j) {
                mx[i][j] += wx * all[i] * all[j];
                my[i][j] += wy * all[i] * all[j];
            }
            rx[i] += wx * all[i] * f->otherX;
            ry[i] += wy * all[i] * f->otherY;
        }
    }
    const auto x = solved(mx, rx), y = solved(my, ry);
    if (!x || !y) return std::nullopt;
    Placement placement;
    placement.x.fill(0);
    placement.y.fill(0);
    std::copy(x->begin(), x->end(), placement.x.begin());
    std::copy(y->begin(), y->end(), placement.y.begin());
    placement.originX = originX;
    placement.originY = originY;
    placement.unit = unit;
    return placement;
}

// The placement with `Terms` terms that best carries the patches found well
// onto where they were found; patches that disagree with it (a line of
// text taken for the next one, a part that moved) are left out and the
// rest fitted again. None when too few were found well.
template <std::size_t Terms>
std::optional<Placement> fitted(const std::vector<PatchCount::Found>& found, int shortSide) {
    std::vector<const PatchCount::Found*> used;
    double originX = 0, originY = 0;
    for (const PatchCount::Found& f : found) {
        if (f.correlation < patchUsedForFit) continue;
        used.push_back(&f);
        originX += f.x;
        originY += f.y;
    }
    // Fitted to a few patches, a bend swings wildly where there are none.
    if (used.size() < (Terms > 3 ? patchesForBend : 2 * Terms)) return std::nullopt;
    originX /= static_cast<double>(used.size());
    originY /= static_cast<double>(used.size());
    const double unit = shortSide / 2.0;
    const double farthest = shortSide * fitResidual;
    std::optional<Placement> placement;
    for (int round = 0; round < fittingRounds; ++round) {
        const std::optional<Placement> better = fittedWith<Terms>(used, originX, originY, unit);
        if (!better) break;
        placement = better;
        // Off along a direction in which the patch was found sharply.
        std::vector<const PatchCount::Found*> agreeing;
        for (const PatchCount::Found* f : used) {
            const auto [x, y] = placement->at(f->x, f->y);
            const bool offAcross = std::abs(x - f->otherX) > farthest && f->sharpX >= sharpEnough;
            const bool offDown = std::abs(y - f->otherY) > farthest && f->sharpY >= sharpEnough;
            if (!offAcross && !offDown) agreeing.push_back(f);
        }
        if (agreeing.size() == used.size() || agreeing.size() < 2 * Terms) break;
        used = std::move(agreeing);
    }
    return placement;
}

}  // namespace

bool agreeInDetail(const ImagePrint& a, const ImagePrint& b) {
    if (a.detail.empty() && b.detail.empty()) return true;
    if (!hasDetail(a) || !hasDetail(b)) return false;
    const std::optional<Match> match = closestMatch(a, b);
    if (!match) return false;
    const ImagePrint& from = match->firstInSecond ? a : b;
    const ImagePrint& to = match->firstInSecond ? b : a;
    const View view = static_cast<std::size_t>(from.parts) == views().size() && match->part < views().size()
                          ? views()[match->part]
                          : View{};
    const Detail own{from.detail.data(), from.detailWidth, from.detailHeight};
    const Detail other{to.detail.data(), to.detailWidth, to.detailHeight};
    const int shortSide = std::min(own.width, own.height);
    const auto pixels = [shortSide](double share) { return std::max(1, static_cast<int>(std::lround(shortSide * share))); };
    // First where the print matched, the middle moved to where it fits
    // best and each patch looked for a little around that: this finds
    // where the patches lie, but lets each slide on its own, far enough for
    // a line of text to be taken for the next.
    const Placement first = placementOf(view, own.width, own.height, other.width, other.height);
    const PatchCount rough = comparePatches(own, other, first, pixels(patchReach), pixels(middleReach));
    // Then the one placement of the whole frame that the patches found agree
    // on, and every patch looked for again where it puts it, hardly moved:
    // the same page shot again fits everywhere, another page of the same
    // layout does not.
    // The best count so far, once there is one (a flag rather than an
    // optional, which one compiler took for read before being set).
    PatchCount best;
    bool hasBest = false;
    std::optional<Placement> bestPlacement;
    std::vector<PatchCount::Found> leads = rough.found;
    for (int round = 0; round < checkingRounds; ++round) {
        // Straight lines kept straight, then, unless that found enough,
        // bent as a page seen at a slant bends them: whichever finds more.
        std::optional<PatchCount> checked;
        std::optional<Placement> placement = fitted<3>(leads, shortSide);
        if (placement) checked = comparePatches(own, other, *placement, pixels(patchReachFitted), 0);
        if (!checked || checked->tooManyMissing()) {
            if (const std::optional<Placement> bent = fitted<6>(leads, shortSide)) {
                PatchCount again = comparePatches(own, other, *bent, pixels(patchReachFitted), 0);
                if (!checked || again.betterThan(*checked)) checked = std::move(again), placement = bent;
            }
        }
        if (!checked) break;
        leads = checked->found;
        if (!hasBest || checked->betterThan(best)) {
            best = std::move(*checked);
            bestPlacement = placement;
            hasBest = true;
        }
        if (!best.tooManyMissing()) break;
    }
    // Too few patches found well to place the rest: a picture nearly plain
    // everywhere, judged on the patches as first found.
    if (!hasBest) return !rough.tooManyMissing();
    if (best.tooManyMissing()) return false;
    if (!hasFineDetail(from) || !hasFineDetail(to)) return true;
    // Small print (lines two pixels apart here) is a grey texture at this
    // scale, the same on every page of a document: two pages shot from one
    // place agree. At twice the scale its lines and words stand apart, so
    // the patches are looked for once more there, where the placement found
    // puts them.
    const Detail fineOwn{from.fineDetail.data(), 2 * from.detailWidth, 2 * from.detailHeight};
    const Detail fineOther{to.fineDetail.data(), 2 * to.detailWidth, 2 * to.detailHeight};
    const auto fineFound = [&](const Placement& placement) {
        return comparePatches(fineOwn, fineOther, placement, 2 * pixels(patchReachFitted), 0);
    };
    const PatchCount fine = fineFound(bestPlacement->doubled());
    if (fine.missing <= fineMissingAllowed * fine.informative + 1) return true;
    // Placed from the first scale, a patch may lie a pixel off here: fitted
    // again to what was found at this scale, and looked for once more.
    const std::optional<Placement> refined = fitted<6>(fine.found, 2 * shortSide);
    if (!refined) return false;
    const PatchCount again = fineFound(*refined);
    return again.missing <= fineMissingAllowed * again.informative + 1;
}

}  // namespace kestrune::ImageAnalysis
