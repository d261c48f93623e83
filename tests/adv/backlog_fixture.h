// Tests start from an empty backlog, whatever ran before them: the backlog
// lives for the whole program, across tests.
#pragma once

#include "adv/backlog.h"
#include "adv/backlog_view.h"

namespace backlog_fixture {

// No view, no pages, the oldest index back at 0 and an empty open page.
inline void forget_backlog() {
    auto& b = adv::GetBacklog();
    b.view.reset();
    b.entries.clear();
    b.first_index = 0;
    adv::ClearBacklogEntry(b.open_entry);
}

}  // namespace backlog_fixture
