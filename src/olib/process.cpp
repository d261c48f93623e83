/*
 * Keeps one vector of raw process pointers: construction appends, destruction erases, and lookups
 * and reordering treat its back as the top.
 */
#include "olib/process.h"

#include <algorithm>
#include <cstring>

// The local static is built on first call, so even a process constructed during static
// initialization finds a stack.
ProcessStackType& ProcessStack() {
    static ProcessStackType stack;
    return stack;
}

CProcess::CProcess(const char* process_name) : name(process_name ? process_name : "") { ProcessStack().push_back(this); }

CProcess::~CProcess() {
    auto& stack = ProcessStack();
    // Names may repeat, so the match is by address.
    auto it = std::find(stack.begin(), stack.end(), this);
    if (it != stack.end()) stack.erase(it);
}

std::int32_t CProcess::Update(double) { return 1; }
std::int32_t CProcess::Draw() { return 1; }
std::int32_t CProcess::WndProc(window_t, std::uint32_t, wparam_t, lparam_t) { return 1; }
void CProcess::Notify() {}

bool CProcess::IsNamed(const char* other) const { return other && name == other; }

ProcessStackType::iterator CProcess::Find(const char* process_name) {
    auto& stack = ProcessStack();
    // With A, B, A on the stack, the reverse search for A stops at the last one, so the result is
    // end().
    auto found = std::find_if(stack.rbegin(), stack.rend(), [&](const CProcess* p) { return p->IsNamed(process_name); });
    // A reverse iterator's base() is the position just above its element,
    // and the bottom when nothing was found.
    return found.base();
}

CProcess* CProcess::Top() {
    auto& stack = ProcessStack();
    return stack.empty() ? nullptr : stack.back();
}

CProcess* CProcess::BringToTop(CProcess* process) {
    if (!process) return nullptr;
    auto& stack = ProcessStack();
    auto found = std::find(stack.rbegin(), stack.rend(), process);
    if (found == stack.rend()) return nullptr;
    // Rotates left by one from the process upward: A, B, C with A chosen becomes B, C, A.
    std::rotate(std::prev(found.base()), found.base(), stack.end());
    return stack.back();
}

bool CProcess::IsTopNamed(const char* process_name) {
    const CProcess* top = Top();
    return top && top->IsNamed(process_name);
}
