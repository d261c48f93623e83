#include "script/host_user_icon.h"

#include <string>

#include "files/file_names.h"
#include "graphics/d3d_font.h"
#include "graphics/d3d_texture.h"

namespace script_api {

namespace {
// Data files: "bmp\%s" with ".png", then ".jpg".
constexpr std::int32_t picture_file_id = 17;

// A full path: a leading separator or a drive letter.
bool is_absolute(std::u16string_view path) {
    return path.front() == u'\\' || path.front() == u'/' || (path.size() > 1 && path[1] == u':');
}
}  // namespace

BOOL LoadUserIcon(const char* path, int div_x, int div_y, int size) {
    const std::u16string_view name = ScriptArgWide(path);
    if (name.empty()) {
        graphics::ReleaseUserIconSheet();
        return BOOL{0};
    }
    std::u16string file(name);
    if (!is_absolute(file)) {
        // The file layer refuses a name that leaves the picture folder.
        const char16_t* resolved = CreateFileName(DataFileNames, picture_file_id, file.c_str());
        file = resolved ? resolved : u"";
    }
    return BOOL{graphics::LoadUserIconSheet(file, div_x, div_y, size) ? 1 : 0};
}

void ReleaseUserIcon() { graphics::ReleaseUserIconSheet(); }

const char* GetUserIconPath() {
    const std::shared_ptr<graphics::D3DFont_UserIcon> sheet = graphics::UserIconSheet();
    if (!sheet || !sheet->texture || !sheet->texture->source_path) return "";
    return ScriptResultText(*sheet->texture->source_path);
}

USERICONINF GetUserIconInfo() {
    const std::shared_ptr<graphics::D3DFont_UserIcon> sheet = graphics::UserIconSheet();
    // Without a sheet, the values of a sheet without a picture.
    if (!sheet) {
        const graphics::D3DFont_UserIcon none;
        return USERICONINF{none.columns, none.rows, none.cell_size};
    }
    return USERICONINF{sheet->columns, sheet->rows, sheet->cell_size};
}

}  // namespace script_api
