// Test helper: battle texts by (group, id, index) that a test writes, for
// the status pages' labels and names.
#pragma once

#include <cstdint>
#include <map>
#include <tuple>

#include "olib/shared_string.h"
#include "ui/battle_texts.h"

namespace ui_test {

struct page_texts_t final : orvik::UI::battle_text_service_t {
    std::map<std::tuple<std::int32_t, std::int32_t, std::uint32_t>, orvik::text_holder_t> texts;
    void add(std::int32_t group, std::int32_t id, const char* text, std::uint32_t index = 0) {
        texts[{group, id, index}] = orvik::text_holder_t(orvik::shared_string_t(text));
    }
    const orvik::text_holder_t* find(std::int32_t group, std::int32_t id, std::uint32_t index) override {
        const auto it = texts.find({group, id, index});
        return it != texts.end() ? &it->second : nullptr;
    }
};

}  // namespace ui_test
