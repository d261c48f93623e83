#include "files/text_render_lock.h"

platform::critical_section_t& GetTextRenderLock() {
    // Never destroyed: renderers on other threads may still take it at exit.
    static platform::critical_section_t* lock = new platform::critical_section_t;
    return *lock;
}
