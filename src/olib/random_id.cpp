#include "olib/random_id.h"

#include <mutex>
#include <random>

namespace {

std::mutex& generator_lock() {
    static std::mutex lock;
    return lock;
}

std::random_device& generator() {
    static std::random_device device;
    return device;
}

}  // namespace

random_id128_t MakeRandomId128() {
    std::lock_guard<std::mutex> guard(generator_lock());
    auto& source = generator();
    random_id128_t id{};
    for (int i = 3; i >= 0; --i) id.words[i] = source();
    for (auto& word : id.words) {
        for (int retry = 0; word == 0 && retry < 4; ++retry) word = source();
    }
    return id;
}
