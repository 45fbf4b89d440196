#include "Kestrune/duplicates/ImageAnalysis.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <ctime>
#include <exception>
#include <mutex>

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
constexpr int shortSideWanted = 64;

constexpr int lumaGrid = 16;
constexpr int chromaGrid = 4;
// Colour counts for this much against brightness layout in the distance.
constexpr float chromaWeight = 2.0F;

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

std::optional<ImagePrint> featurePrint(const std::string& path) {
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
    return printOf(*image);
}

ImagePrint printOf(const RgbImage& image) {
    // Cell averages of brightness and of the two colour differences.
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

    // Brightness as a pattern: mean and contrast taken out, so a brighter
    // or darker copy prints alike. Scaled so that the Euclidean distance of
    // two prints is the root mean square of their differences.
    double mean = 0;
    for (const double v : luma) mean += v;
    mean /= static_cast<double>(luma.size());
    double variance = 0;
    for (const double v : luma) variance += (v - mean) * (v - mean);
    const double deviation = std::sqrt(variance / static_cast<double>(luma.size()));
    ImagePrint print;
    print.values.reserve(luma.size() + blue.size() + red.size());
    const double lumaScale = 1.0 / std::sqrt(static_cast<double>(luma.size()));
    for (const double v : luma) {
        print.values.push_back(deviation < 1.0 ? 0.0F : static_cast<float>((v - mean) / deviation * lumaScale));
    }
    const double chromaScale = std::sqrt(chromaWeight / static_cast<double>(blue.size() + red.size())) / 128.0;
    for (const double v : blue) print.values.push_back(static_cast<float>(v * chromaScale));
    for (const double v : red) print.values.push_back(static_cast<float>(v * chromaScale));
    return print;
}

std::optional<float> distance(const ImagePrint& a, const ImagePrint& b) {
    if (a.values.size() != b.values.size() || a.values.empty()) return std::nullopt;
    float sum = 0;
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        const float difference = a.values[i] - b.values[i];
        sum += difference * difference;
    }
    return std::sqrt(sum);
}

}  // namespace kestrune::ImageAnalysis
