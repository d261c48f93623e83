// The settings pages whose own sources are not in the program yet: each is
// a plain page that shows its template with its texts and says in the log,
// once, that its contents are not built. The build defines the
// HALVORINE_PENDING_*_PAGE switches only for pages without a source.
#include "app/settings_dialog.h"
#include "files/ui_text_document.h"
#include "olib/service.h"

namespace shell {

namespace {

[[maybe_unused]] std::intptr_t pending_page(platform::dialog_t& page, std::uint32_t message, const char* entry,
                                            const char* name) {
    if (message != platform::dm::initdialog) return 0;
    UiText::font_desc_t font;
    UiText::ApplyDialogTexts(font, &page, entry);
    (void)ApplyDialogTheme(page);
    orvik::service::report_null("settings pages", name);
    return 1;
}

}  // namespace

#ifdef HALVORINE_PENDING_VOLUME_PAGE
std::intptr_t VolumePageProc(platform::dialog_t& page, std::uint32_t message, platform::wparam_t, platform::lparam_t) {
    return pending_page(page, message, "143", "VolumePageProc");
}
#endif
#ifdef HALVORINE_PENDING_MESSAGE_PAGE
std::intptr_t MessagePageProc(platform::dialog_t& page, std::uint32_t message, platform::wparam_t,
                              platform::lparam_t) {
    return pending_page(page, message, "137", "MessagePageProc");
}
#endif
#ifdef HALVORINE_PENDING_VOICE_PAGE
std::intptr_t VoicePageProc(platform::dialog_t& page, std::uint32_t message, platform::wparam_t, platform::lparam_t) {
    return pending_page(page, message, "148", "VoicePageProc");
}
#endif
#ifdef HALVORINE_PENDING_GAME_PAGE
std::intptr_t GamePageProc(platform::dialog_t& page, std::uint32_t message, platform::wparam_t, platform::lparam_t) {
    return pending_page(page, message, "133", "GamePageProc");
}
#endif

}  // namespace shell
