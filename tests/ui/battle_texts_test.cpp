/*
 * Tests the lookup of battle texts through an installable service: the null answers without a
 * service or an entry, and the UTF-16 a found UTF-8 entry gives.
 */
#include "ui/battle_texts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "files/log_lines.h"

namespace {

using namespace orvik::UI;

TEST(BattleTexts, TheNullServiceAnswersNothingAndSaysSo) {
    BattleTextService.uninstall();
    // The report comes once per run, so an earlier one would leave the count at 0.
    orvik::service::forget_reports();
    files_test::log_lines_t log;
    EXPECT_TRUE(bt_text(0, 59).is_null());
    EXPECT_TRUE(bt_text(2, 1, 1).is_null());
    EXPECT_EQ(log.count("Service not installed: battle texts, call find."), 1u);  // once per run
}

TEST(BattleTexts, HelpersGiveTheInstalledEntriesWideText) {
    struct one_text_t final : battle_text_service_t {
        const orvik::text_holder_t* find(std::int32_t group, std::int32_t id, std::uint32_t index) override {
            return group == 0 && id == 59 && index == 1 ? &back : nullptr;
        }
        // The literal is split because \xBC would otherwise take the c as a further hex digit.
        orvik::text_holder_t back{orvik::shared_string_t("Zur\xC3\xBC" "ck")};
    };
    BattleTextService.install(std::make_shared<one_text_t>());
    EXPECT_EQ(bt_text(0, 59, 1).view(), u"Zur\u00FCck");
    EXPECT_TRUE(bt_text(0, 59).is_null());
    BattleTextService.uninstall();
}

}  // namespace
