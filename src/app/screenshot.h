// Screenshots: the game picture (the letterboxed area of the back buffer,
// without its black bars) saved as a picture file in the format the
// "CaptureFormat" setting chooses, under an automatic name in the user's
// screenshot folder or under a name the caller gives.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace shell {

// The extension of a capture format: 0 ".bmp", 1 ".jpg", 3 ".png", 4
// ".dds", 6 ".dib", any other ".".
std::u16string_view CaptureExtension(std::uint32_t format);

// The automatic name in the folder for the time: "yymmdd_hhmmss" and the
// extension, with "(n)" before the extension from n = 1 while `exists`
// answers true for the name.
std::u16string AutomaticScreenshotName(std::u16string_view folder, const std::tm& local_time,
                                       std::u16string_view extension,
                                       const std::function<bool(const std::u16string&)>& exists);

// Saves the picture. An empty path asks for an automatic name and receives
// the path of the file made; a given path gets the extension unless it has
// one. False when nothing was written.
bool SaveScreenshot(std::u16string& path);

// Saves the picture under the given path in a capture format of the list
// above, whatever the setting says. False when nothing was written.
inline constexpr std::uint32_t capture_format_png = 3;
bool SaveScreenshotAs(std::u16string_view file, std::uint32_t format);

// The clock of automatic names (tests fix it); empty: the local time now.
void SetScreenshotClock(std::function<std::tm()> clock);

}  // namespace shell
