/*
 * Reads the picture from render target 0, encodes it in memory and writes it out through SaveFile.
 * SaveScreenshot takes the format from the settings, settles the file name and leaves the rest to
 * SaveScreenshotAs, which can also be called directly with a format of its own. Both need the
 * application object and its device and fail without them. The only state kept here is the
 * replaceable clock behind the automatic names.
 */
#include "app/screenshot.h"

#include <filesystem>
#include <system_error>

#include "app/d3d_application.h"
#include "app/settings.h"
#include "files/file_names.h"
#include "files/save_file.h"
#include "olib/shell_services.h"
#include "platform/format.h"
#include "platform/image.h"
#include "platform/path.h"

namespace shell {

namespace gpu = platform::gpu;

namespace {

// The clock is built on first use, so it can be set during static initialisation too. The
// reference lets SetScreenshotClock replace it; no lock guards it.
std::function<std::tm()>& ScreenshotClock() {
    static std::function<std::tm()> clock;
    return clock;
}

std::tm LocalTimeNow() {
    if (ScreenshotClock()) return ScreenshotClock()();
    const std::time_t now = std::time(nullptr);
    std::tm out{};
    localtime_r(&now, &out);
    return out;
}

bool FileExists(const std::u16string& path) {
    // A name is taken if either lookup finds it. The error code keeps exists from throwing, and an
    // error there counts as not found.
    std::error_code ec;
    return platform::path::resolve_absolute(path).found() ||
           std::filesystem::exists(platform::path::to_native(path), ec);
}

// PathAddExtension: only a name without an extension gets one.
std::u16string AddExtension(std::u16string path, std::u16string_view extension) {
    const std::size_t separator = path.find_last_of(u"\\/");
    const std::size_t dot = path.find_last_of(u'.');
    // A dot counts only after the last separator: "a.b\pic" still gets an extension, while
    // "pic.old" stays as it is.
    if (dot != std::u16string::npos && (separator == std::u16string::npos || dot > separator)) return path;
    return path + std::u16string(extension);
}

// The letterboxed area of the picture in the capture format's file bytes.
bool EncodePicture(std::uint32_t format, gpu::surface_t& surface, std::vector<std::uint8_t>& out) {
    const gpu::rect_t area{GameViewportRect.left, GameViewportRect.top, GameViewportRect.right,
                           GameViewportRect.bottom};
    platform::image::picture_t picture;
    if (gpu::failed(gpu::read_surface(surface, &area, picture))) return false;
    const std::uint32_t surface_format = surface.desc().format;
    // Only these two formats keep the alpha they were read with; for any other, the fourth byte of
    // each pixel is set to 0xFF below.
    const bool opaque = surface_format != gpu::fmt::a8r8g8b8 && surface_format != gpu::fmt::a8b8g8r8;
    if (opaque) {
        // A back buffer without alpha is opaque, whatever its unused byte holds.
        for (std::uint32_t y = 0; y < picture.height; ++y)
            for (std::uint32_t x = 0; x < picture.width; ++x) picture.pixels[y * picture.pitch + x * 4 + 3] = 0xFF;
    }
    // Formats 0 and 6 give the same bytes and differ only in the extension.
    switch (format) {
    case 0:
    case 6: return platform::image::encode_bmp(picture, out);
    case 1: return platform::image::encode_jpeg(picture, out);
    case 3: return platform::image::encode_png(picture, out);
    case 4:
        // A back buffer without alpha stays without it in the file.
        if (opaque) picture.format = gpu::fmt::x8r8g8b8;
        return platform::image::encode_dds(picture, out);
    default: return false;  // no encoder for TGA or unknown formats
    }
}

}  // namespace

std::u16string_view CaptureExtension(std::uint32_t format) {
    switch (format) {
    case 0: return u".bmp";
    case 1: return u".jpg";
    case 3: return u".png";
    case 4: return u".dds";
    case 6: return u".dib";
    default: return u".";
    }
}

std::u16string AutomaticScreenshotName(std::u16string_view folder, const std::tm& t, std::u16string_view extension,
                                       const std::function<bool(const std::u16string&)>& exists) {
    // tm_year counts from 1900 and tm_mon from 0: 124 becomes 24 and 0 becomes 01.
    const int year = (t.tm_year + 1900) % 100, month = t.tm_mon + 1;
    std::u16string name = platform::format(u"%s\\%02d%02d%02d_%02d%02d%02d%s", folder, year, month, t.tm_mday,
                                           t.tm_hour, t.tm_min, t.tm_sec, extension);
    // Each round builds the name anew, so "(2)" replaces "(1)" instead of following it. An empty
    // function ends the loop at once with the plain name.
    for (int n = 1; exists && exists(name); ++n)
        name = platform::format(u"%s\\%02d%02d%02d_%02d%02d%02d(%d)%s", folder, year, month, t.tm_mday, t.tm_hour,
                                t.tm_min, t.tm_sec, n, extension);
    return name;
}

void SetScreenshotClock(std::function<std::tm()> clock) { ScreenshotClock() = std::move(clock); }

bool SaveScreenshotAs(std::u16string_view file, std::uint32_t format) {
    D3DApplication* owner = GetD3DApplication();
    if (!owner || !owner->device || file.empty()) return false;
    std::shared_ptr<gpu::surface_t> target;
    owner->device->get_render_target(0, target);
    if (!target) return false;
    std::vector<std::uint8_t> bytes;
    // Encoding comes before the folder is made, so an unsupported format leaves neither a folder
    // nor a file behind.
    if (!EncodePicture(format, *target, bytes)) return false;
    std::error_code ec;
    // A failure here is not reported on its own; the result of SaveFile decides.
    std::filesystem::create_directories(platform::path::to_native(file).parent_path(), ec);
    return SaveFile(file, bytes.data(), std::uint32_t(bytes.size()), false);
}

bool SaveScreenshot(std::u16string& path) {
    D3DApplication* owner = GetD3DApplication();
    if (!owner || !owner->device) return false;
    const std::uint32_t format = ProcessSettings().CaptureFormat;
    const std::u16string_view extension = CaptureExtension(format);
    std::u16string file;
    if (!path.empty()) {
        file = AddExtension(path, extension);
    } else {
        // Trailing separators go because AutomaticScreenshotName puts in its own. If no folder is
        // left, file stays empty and SaveScreenshotAs refuses it.
        std::u16string folder = CreateUserFileName(UserFileNames, 0, u"ss");
        while (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
        if (!folder.empty()) file = AutomaticScreenshotName(folder, LocalTimeNow(), extension, FileExists);
    }
    if (!SaveScreenshotAs(file, format)) return false;
    // The caller's path is filled only after the file was written. A given path is not changed,
    // even if the file got an extension: "pic" stays "pic".
    if (path.empty()) path = file;
    return true;
}

}  // namespace shell
