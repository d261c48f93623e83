// Points the file layer's program folder at a test's own folder with no
// archive mounted, so the files a test writes there are the only ones found,
// and puts the default folders back afterwards.
#pragma once

#include <filesystem>

#include "files/file_names.h"
#include "files/pak_archive.h"

inline void UseProgramFolder(const std::filesystem::path& folder) {
    ClearArchives();
    file_roots_t roots = DefaultFileNameRoots();
    roots.program = folder;
    SetFileNameRoots(roots);
}

inline void RestoreProgramFolder() {
    ClearArchives();
    SetFileNameRoots(DefaultFileNameRoots());
}
