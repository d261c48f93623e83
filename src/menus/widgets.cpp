#include "menus/widgets.h"

namespace menu2 {

std::recursive_mutex& GetMenuLock() {
    static std::recursive_mutex lock;
    return lock;
}

}  // namespace menu2

namespace menu2 {

CAdvancables& CAdvancables::Instance() {
    static CAdvancables registry;
    return registry;
}

void CAdvancables::AdvanceAll(double dt) {
    Walk(true, [dt, this](CAdvancable* a) {
        a->Advance(dt);
        // Nothing to order; only the (empty) reorder hook runs.
        dirty = false;
        OnReordered();
        return false;
    });
}

CAdvancable::CAdvancable() { CAdvancables::Instance().Register(this); }
CAdvancable::~CAdvancable() { CAdvancables::Instance().Unregister(this); }

}  // namespace menu2
