/*
 * Both wrappers forward straight to the platform section and keep no state.
 */
#include "olib/pre_shared.h"

namespace orvik {

void enter_critical_section(platform::critical_section_t& section) { section.enter(); }

void leave_critical_section(platform::critical_section_t& section) { section.leave(); }

}  // namespace orvik
