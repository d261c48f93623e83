// Language packs from arbitrary bytes, as the program reads them: the pack's
// settings (discovery, merge, choice of the language, its settings read),
// then the same file as the interface text document, walked by every reader
// of its menus, dialogs, numbered texts and web links over the names the
// document itself holds.
#include <cstdint>
#include <memory>
#include <string>

#include "files/language.h"
#include "files/product_identity.h"
#include "files/ui_text_document.h"
#include "files/ui_text_tables.h"
#include "fuzz_quiet_log.h"
#include "fuzz_scratch_file.h"

namespace {

std::unique_ptr<fuzz::scratch_file_t> pack;

void read_texts(const nlohmann::json& document) {
    using nlohmann::json;
    if (const auto menus = document.find("menu"); menus != document.end() && menus->is_object()) {
        for (const auto& [name, value] : menus->items()) {
            auto menu = std::make_shared<platform::menu_t>();
            auto popup = std::make_shared<platform::menu_t>();
            popup->append_command(u"inner", 2);
            menu->append_command(u"first", 1);
            menu->append_popup(u"popup", popup);
            UiText::ApplyMenuTexts(&document, menu.get(), name.c_str());
        }
    }
    if (const auto dialogs = document.find("dialog"); dialogs != document.end() && dialogs->is_object()) {
        for (const auto& [name, value] : dialogs->items()) {
            for (const bool direct : {false, true}) {
                UiText::dialog_table_t table;
                UiText::ReadDialogEntry(&document, table, name.c_str(), "dialog", direct);
                UiText::font_desc_t font;
                UiText::FontFromPoints(font, table);
            }
        }
    }
    for (const char* section : {"system", "saveload", "app"}) {
        UiText::text_table_t table(section);
        UiText::GetMessage(table, &document, u"lang_fuzz");
        if (table.state.load() == UiText::text_table_t::loaded) {
            for (std::uint32_t i = 0; i <= table.count; ++i) {
                bool unusable = false;
                (void)UiText::GetMessageById(table, i, unusable);
            }
        }
    }
    (void)UiText::MakeWebLinks(&document);
    (void)UiText::MakeSupportAddress(&document);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet_log();
    pack = std::make_unique<fuzz::scratch_file_t>("lang_fuzz.bin");
    std::atexit([] { pack.reset(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pack->write(data, size);
    INTERNATIONAL::language_environment_t environment;
    environment.program_folder = pack->folder();
    const INTERNATIONAL::LocalizeInfoEx info(environment);
    (void)info;
    if (const auto document = UiText::LoadDocument(pack->folder(), u"lang_fuzz")) read_texts(*document);
    // Reports wait for the log file, which never comes here: let them go.
    UiText::flush_log_buffer();
    return 0;
}
