/*
 * Widens a narrow name into a per-thread buffer, emptied first so that a null name expands as
 * empty text, then fills in the file-table row.
 */
#include "battle/command/resource_path.h"

#include "files/file_names.h"
#include "files/pak_archive.h"
#include "files/trans_code.h"

namespace orvik::Battle {

const char16_t* make_resource_path_w(std::int32_t file_id, const char* name) {
    thread_local char16_t wide[TRANS_CODE::wide_buffer_size];
    wide[0] = u'\0';
    if (name) (void)TRANS_CODE::ToWideBuffer(TRANS_CODE::CP_THREAD_ACP, name, wide);
    return CreateFileName(DataFileNames, file_id, static_cast<const char16_t*>(wide));
}

}  // namespace orvik::Battle
