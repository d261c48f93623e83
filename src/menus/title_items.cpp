// CTitleProcess::AddItem: the item files of the scripts' choosing, made into
// items of the current title state for the current page and flags.
#include <cstdint>
#include <span>
#include <vector>

#include "files/binvalue.h"
#include "files/file_lookup.h"
#include "files/pak_archive.h"
#include "menus/title_process.h"
#include "menus/title_records.h"
#include "olib/shell_services.h"

namespace menus {
namespace {

std::span<const std::uint8_t> Bytes(const file_data_t& file) { return {file.data.get(), file.size}; }

}  // namespace

bool CTitleProcess::AddItem(const char* definitionName, const char* animationName) {
    TitleScreen* title = CurrentTitleState().get();
    if (!title) return false;

    const std::u16string definitionPath = TitleDataFilePath(definitionName);
    if (definitionPath.empty()) return false;
    const file_data_t definitions = orvik::LoadFile(definitionPath.c_str());
    if (!definitions || definitions.size == 0) return false;

    // A missing animation file means no animations; one that is there must
    // be readable and not empty.
    std::vector<TitleAnimationRecord> animations;
    const std::u16string animationPath = TitleDataFilePath(animationName);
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
