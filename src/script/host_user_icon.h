// The user-icon functions of the script API: the picture message texts can
// show icons from, held by the font module with its cells across, cells
// down and cell size. Texts come as the scripts' UTF-8 (null for nil).
// Main thread only; the font module keeps the icon under its lock.
#pragma once

#include "script/script_api.h"

namespace script_api {

// Nil, an empty path or one that does not convert releases the picture:
// 0. Else a relative path names a picture of the picture folder ("bmp\"),
// which is loaded with the three values: 1 when a picture is held after,
// else 0. The scripts get the answer as a BOOL record they cannot read.
BOOL LoadUserIcon(const char* path, int div_x, int div_y, int size);
// No picture afterwards; the values are 16, 16, 16 again.
void ReleaseUserIcon();
// The name the held picture was loaded under: "" without a picture or name,
// nil (null) when it does not convert.
const char* GetUserIconPath();
// A new record with the three current values, owned by the script engine.
USERICONINF GetUserIconInfo();

}  // namespace script_api
