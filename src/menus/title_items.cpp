// CTitleProcess::AddItem: the item files of the scripts' choosing, made into
// items of the current title state for the current page and flags.
#include <cstdint>
#include <span>
#include <vector>

#include "files/binvalue.h"
#include "files/file_lookup.h"
#include "files/file_names.h"
#include "files/pak_archive.h"
#include "files/trans_code.h"
#include "menus/title_process.h"
#include "menus/title_records.h"
#include "olib/shell_services.h"

namespace menus {
namespace {

// The data table's entry of the data files ("data\%s", ".dat").
constexpr std::int32_t data_file_id = 4;

// The path of a data file named in the program's code page for file names;
// empty when the name is null or empty or the table knows no path for it.
std::u16string DataFilePath(const char* name) {
    if (!name || !*name) return {};
    char16_t wide[TRANS_CODE::wide_buffer_size] = {};
    (void)TRANS_CODE::ToWideBuffer(TRANS_CODE::CP_THREAD_ACP, name, wide);
    return CreateFileName(DataFileNames, data_file_id, static_cast<const char16_t*>(wide));
}

std::span<const std::uint8_t> Bytes(const file_data_t& file) { return {file.data.get(), file.size}; }

}  // namespace

bool CTitleProcess::AddItem(const char* definitionName, const char* animationName) {
    TitleScreen* title = CurrentTitleState().get();
    if (!title) return false;

    const std::u16string definitionPath = DataFilePath(definitionName);
    if (definitionPath.empty()) return false;
    const file_data_t definitions = orvik::LoadFile(definitionPath.c_str());
    if (!definitions || definitions.size == 0) return false;

    // A missing animation file means no animations; one that is there must
    // be readable and not empty.
    std::vector<TitleAnimationRecord> animations;
    const std::u16string animationPath = DataFilePath(animationName);
    if (!animationPath.empty() && FileExists(animationPath.c_str())) {
        const file_data_t file = orvik::LoadFile(animationPath.c_str());
        if (!file || file.size == 0) return false;
        animations = ReadTitleAnimationRecords(Bytes(file));
    }

    TitleItemPlacement placement;
    placement.page = CurrentTitlePage();
    placement.scale = ::DisplayScale;
    placement.originX = ::GameViewportRect.left;
    placement.originY = ::GameViewportRect.top;
    return AppendTitleItems(title->items, ReadTitleItemRecords(Bytes(definitions)), animations, placement);
}

}  // namespace menus
