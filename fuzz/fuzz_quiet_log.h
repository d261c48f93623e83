// The readers log every fault they meet; while fuzzing those lines go nowhere.
#pragma once

#include "olib/log_stream.h"

namespace fuzz {

inline void quiet_log() {
    orvik::LOG::set_log_file_path(u"");
    orvik::LOG::set_debug_output([](std::u16string_view) {});
}

}  // namespace fuzz
