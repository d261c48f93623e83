/*
 * Carries the scripts' title-screen calls to the title process, the title data loaders and the
 * flag tables. The one object installed here has no fields of its own: modes, pages, flag bytes
 * and names live in the tables behind TitleFlags(), so a value set by one call is seen by the
 * next. Most calls pass straight through. The rest turn string views into C strings or check an
 * index before a table is touched.
 */
#include "menus/title_service.h"

#include <array>
#include <memory>
#include <string>

#include "menus/title_process.h"

namespace menus {

namespace {

// A view need not end in a NUL, so the text is copied to get one. The copy is a temporary that
// dies at the end of the calling statement: a callee must not keep the pointer.
std::string TitleServiceText(std::string_view text) { return std::string(text); }

class title_service_impl_t final : public title_service_t {
public:
    void init() override { CTitleProcess::Init(); }
    void release() override { CTitleProcess::Release(); }
    void exec() override { CTitleProcess::Start(); }
    void exit() override { CTitleProcess::Exit(); }
    void capture() override { CTitleProcess::Capture(); }
    void init_mouse() override { CTitleProcess::InitMouse(); }
    void active_mouse() override { CTitleProcess::ActiveMouse(); }
    void begin_items() override { CTitleProcess::BeginAddItems(); }
    void end_items() override { CTitleProcess::EndAddItems(); }
    bool add_item(std::string_view image, std::string_view name) override {
        return CTitleProcess::AddItem(TitleServiceText(image).c_str(), TitleServiceText(name).c_str());
    }
    // An empty label is passed as a null pointer. The other pointers lead into labels, so they
    // hold only while the caller's array lives unchanged.
    bool me_menu(std::int32_t entry, const std::array<std::string, title_entry_names>& labels) override {
        std::array<const char*, title_entry_names> texts{};
        for (std::size_t i = 0; i < labels.size(); ++i) texts[i] = labels[i].empty() ? nullptr : labels[i].c_str();
        return CTitleProcess::MeMenu(entry, texts);
    }

    bool load_scramble_data(std::string_view name) override { return LoadTitleScrambleData(TitleServiceText(name).c_str()); }
    bool load_name_data(std::string_view name) override { return CTitleProcess::LoadNameData(TitleServiceText(name).c_str()); }
    bool load_balloon_data(std::string_view name) override {
        return CTitleProcess::LoadBalloonData(TitleServiceText(name).c_str());
    }
    bool load_page_data(std::string_view name) override { return LoadTitlePageData(TitleServiceText(name).c_str()); }
    bool load_flag_data() override { return LoadTitleFlags(); }

    // An entry outside the table reads as 0, the same as a stored 0.
    std::int32_t flag_byte(std::int32_t entry) override {
        const std::vector<std::uint8_t>& flags = TitleFlags().flagBytes;
        return entry >= 0 && std::size_t(entry) < flags.size() ? flags[std::size_t(entry)] : 0;
    }
    // An entry outside the table is ignored: the table doesn't grow and nothing is saved.
    void set_flag_byte(std::int32_t entry, std::int32_t value) override {
        std::vector<std::uint8_t>& flags = TitleFlags().flagBytes;
        if (entry < 0 || std::size_t(entry) >= flags.size()) return;
        // Only the low eight bits are kept: 256 is stored as 0, and -1 as 255, which flag_byte
        // then returns as 255.
        flags[std::size_t(entry)] = static_cast<std::uint8_t>(value & 0xFF);
        (void)SaveTitleFlags();
    }
    bool find_flag(std::string_view name) override { return CTitleProcess::FindFlag(TitleServiceText(name).c_str()); }
    bool set_full_comp_flag(bool save) override { return CTitleProcess::SetFullCompFlag(save); }
    bool full_comp_flag() override { return CheckFullTitleCompletion(); }

    void set_mode(std::int32_t mode) override { TitleFlags().titleMode = mode; }
    std::int32_t mode() override { return TitleFlags().titleMode; }
    void set_page_count(std::int32_t count) override { (void)SetTitlePageEntry(TitleFlags().pageCount, count, -1); }
    void set_page(std::int32_t page) override { SetCurrentTitlePage(page); }
    std::int32_t page() override { return CurrentTitlePage(); }
    void step_page(std::int32_t delta) override { StepTitlePage(delta); }

    // No value means the entry is outside the table; an empty string is an entry that exists
    // without text. The caller gets a copy, which later table changes don't affect.
    std::optional<std::string> name_entry(std::int32_t entry) override {
        const std::vector<std::string>& entries = TitleFlags().nameEntries;
        if (entry < 0 || std::size_t(entry) >= entries.size()) return std::nullopt;
        return entries[std::size_t(entry)];
    }
    std::int32_t me_menu_entry() override { return TitleFlags().meMenuEntry; }
};

}  // namespace

void InstallTitleService() { TitleService.install(std::make_shared<title_service_impl_t>()); }

}  // namespace menus
