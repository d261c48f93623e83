// The title screen as the scripts reach it: the title service installed in
// the script functions' slot at start-up (title_service.cpp), and the
// readers of the title data files that only the scripts call (the scramble
// code and the page table) with the completion check, kept beside the flag
// tables in title_flags.cpp. Main thread only.
#pragma once

#include <cstdint>

#include "olib/title_services.h"

namespace menus {

// The scramble code from the first little-endian word of a data file (id 4);
// false, keeping the old code, when the file is missing or under 4 bytes
// ("Title: LoadScranbleCode error." in the log).
[[nodiscard]] bool LoadTitleScrambleData(const char* name);
// The page count of every mode from a data file (id 4) of little-endian
// 32-bit integers; the table grows as needed and the title mode is -1
// afterwards. A missing file or one under 4 bytes clears the name entries
// ("Title: LoadPage error." in the log): false.
[[nodiscard]] bool LoadTitlePageData(const char* name);
// Every name of every entry seen, placeholders ("*...") counting as seen;
// false without entries, for an entry without a flag byte or with more than
// 8 names (both logged).
[[nodiscard]] bool CheckFullTitleCompletion();

// Puts the title service into TitleService.
void InstallTitleService();

}  // namespace menus
