// The process stack (kept in the engine core, whose process bodies sit on
// it, and driven by the application shell): the running top-level activities of the game (script,
// title, system menu, staff roll, effect test, battle, camp). The top one
// gets window messages first and is updated and drawn each frame. A process
// enters the stack when built and leaves it when destroyed; the stack never
// owns a process. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CProcess;

using ProcessStackType = std::vector<CProcess*>;
// Bottom first, top last.
ProcessStackType& ProcessStack();

class CProcess {
public:
    using window_t = void*;
    using wparam_t = std::uintptr_t;
    using lparam_t = std::intptr_t;

    // Copies the name and puts the process on top of the stack.
    explicit CProcess(const char* name);
    // Takes the process out of the stack, the others keeping their order.
    virtual ~CProcess();
    CProcess(const CProcess&) = delete;
    CProcess& operator=(const CProcess&) = delete;

    // One step of the given length; non-zero lets the system menu host
    // update the process beneath it in the same frame.
    virtual std::int32_t Update(double seconds);
    virtual std::int32_t Draw();
    // 0: the message was handled and the window procedure returns at once.
    virtual std::int32_t WndProc(window_t window, std::uint32_t message, wparam_t wparam, lparam_t lparam);
    virtual void Notify();

    // Exact, case-sensitive comparison; a null name matches nothing.
    bool IsNamed(const char* name) const;

    // The position just above the uppermost process of that name, or the
    // bottom of the stack when there is none.
    static ProcessStackType::iterator Find(const char* name);
    static CProcess* Top();
    // Moves the process to the top, those above it moving down one place in
    // their order; the new top, or null when the process is null or not in
    // the stack.
    static CProcess* BringToTop(CProcess* process);
    static bool IsTopNamed(const char* name);

    std::string name;
    std::int32_t reference_count = 1;  // kept by the owners, not by the stack
    bool updates = true;
    bool draws = true;
};
