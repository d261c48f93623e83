// Weak references to the objects a service made, for the rare walk over the
// ones still alive (a device reset, the device's end). Adding is amortised
// constant time: the references to objects gone are dropped only once the
// list has doubled since they were last dropped, so making n objects costs
// n steps rather than one walk of the whole list each, and the list holds at
// most twice the most objects ever alive at once (and a few). Not locked:
// the owner guards it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace platform {

template <typename T>
class live_registry_t {
public:
    void add(const std::shared_ptr<T>& object) {
        if (entries_.size() >= prune_at_) {
            std::erase_if(entries_, [](const std::weak_ptr<T>& w) { return w.expired(); });
            prune_at_ = std::max(min_prune, 2 * entries_.size());
        }
        entries_.push_back(object);
    }

    // The objects still alive, in the order they were added.
    std::vector<std::shared_ptr<T>> live() const {
        std::vector<std::shared_ptr<T>> out;
        for (const std::weak_ptr<T>& w : entries_)
            if (auto object = w.lock()) out.push_back(std::move(object));
        return out;
    }

    // The references held, gone objects' included.
    std::size_t held() const { return entries_.size(); }

    static constexpr std::size_t min_prune = 64;

private:
    std::vector<std::weak_ptr<T>> entries_;
    std::size_t prune_at_ = min_prune;
};

}  // namespace platform
