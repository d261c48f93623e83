#include "graphics/program_start.h"

#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/shell_state.h"
#include "app/sound_front.h"
#include "files/bt_config.h"
#include "files/file_lookup.h"
#include "files/file_names.h"
#include "files/hresult_name.h"
#include "files/language.h"
#include "files/process_locale.h"
#include "files/text_cleanup.h"
#include "files/ui_fonts.h"
#include "files/ui_text_tables.h"
#include "graphics/d3d_font.h"
#include "graphics/image_cache.h"
#include "olib/debug_overlay.h"
#include "olib/graphic_state.h"
#include "olib/graphics_services.h"
#include "olib/log_stream.h"
#include "olib/program_globals.h"
#include "olib/puppet.h"
#include "platform/sysinfo.h"

namespace graphics {

namespace {

// The overlay's font: the dialog font's secondary face without smoothing,
// 13 pixels, opaque green.
class overlay_font_t : public orvik::debug_overlay::font_t {
public:
    explicit overlay_font_t(D3DFont* font) : font_(font) {}
    ~overlay_font_t() override {
        if (font_) font_->Release();
    }
    void draw(std::int32_t x, std::int32_t y, std::u16string_view text) override { font_->Draw(x, y, text); }

private:
    D3DFont* font_;
};

std::shared_ptr<orvik::debug_overlay::font_t> acquire_overlay_font() {
    const UiText::font_desc_t& source = UiText::localized_dialog_font()[2];
    D3DFontDesc desc;
    desc.font = source.logfont;
    desc.font.lfHeight = 13;
    desc.flags = 0;
    desc.scale = 1.0f;
    D3DFont* font = nullptr;
    if (D3DFont::Acquire(desc, &font, 0) < 0 || !font) {
        if (font) font->Release();
        return nullptr;
    }
    font->default_color = orvik::debug_overlay::text_color;
    font->pending_color = 0;
    return std::make_shared<overlay_font_t>(font);
}

void start_log() { orvik::LOG::log(); }

void blend_presets() {
    for (int i = 0; i < orvik::graphic::blend_preset_count; ++i) orvik::graphic::blend_preset(i);
    for (int i = 0; i < orvik::graphic::blend_ex_preset_count; ++i) orvik::graphic::blend_ex_preset(i);
}

void random_seeds() { orvik::globals::DrawRandomSeeds(); }

void tuning_table() { orvik::btConfig::table(); }

void utf8_locale() { INTERNATIONAL::InitUtf8Locale(); }

void process_locale() { INTERNATIONAL::InitProcessLocale(); }

// Loose-file candidates and the archive merge both read the overlay folder,
// so it is set before the shell mounts anything.
void overlay_language() { SetOverlayLanguageFolder(INTERNATIONAL::GetLocalizeInfo().overlay_folder); }

void image_cache() {
    InitImageCacheLimit();
    const auto memory = platform::sysinfo::read_memory();
    ProcessSettings().EnableImageCache = ImageCacheSwitchDefault(memory ? memory->total_phys : 0);
}

void thresholds() {
    orvik::globals::GroundThreshold();
    orvik::globals::TerrainSlopeThreshold();
}

void palettes() { orvik::globals::InitInterfacePalettes(); }

void core_hooks() {
    orvik::graphic::ResultNameHook = [](orvik::graphic::result_t result) { return Direct3DResultName(result); };
    orvik::graphic::LoadNamedFileHook = [](std::u16string_view name, std::vector<std::uint8_t>& data) {
        const std::u16string path(name);
        file_data_t file = orvik::load_named_file(path.c_str());
        if (!file) return false;
        data.assign(file.data.get(), file.data.get() + file.size);
        return true;
    };
    TRANS_CODE::SetNameMappingTexts(
        [](unsigned index) { return orvik::UI::get_ui_text(UiText::system_texts, index); });
    auto& overlay = orvik::debug_overlay::Services();
    overlay.typed_characters = [] { return &shell::Shell().typed_characters; };
    overlay.play_se = [](std::u16string_view name) { orvik::sound::play_se(name, 1.0f); };
    overlay.acquire_font = acquire_overlay_font;
    auto& puppets = orvik::puppet::Services();
    puppets.data_file_name = [](std::int32_t table, std::u16string_view name, std::u16string& path) {
        std::vector<char16_t> buffer(32768);
        const std::u16string owned(name);
        if (CreateFileNameTo(buffer.data(), buffer.size(), DataFileNames, table, owned.c_str()) < 0) return false;
        path = buffer.data();
        return true;
    };
    puppets.file_exists = [](std::u16string_view path) {
        const std::u16string owned(path);
        return FileExists(owned.c_str());
    };
}

constexpr startup_step_t steps[] = {
    {"log stream", start_log},
    {"blend presets", blend_presets},
    {"random seeds", random_seeds},
    {"tuning table", tuning_table},
    {"utf-8 locale", utf8_locale},
    {"process locale", process_locale},
    {"overlay language", overlay_language},
    {"image cache", image_cache},
    {"thresholds", thresholds},
    {"palettes", palettes},
    {"core hooks", core_hooks},
};

}  // namespace

std::span<const startup_step_t> ProgramStartupSteps() { return steps; }

void RunProgramStartup(const std::function<void(const char* step)>& observer) { RunStartupSteps(steps, observer); }

void RunStartupSteps(std::span<const startup_step_t> list, const std::function<void(const char* step)>& observer) {
    for (const startup_step_t& step : list) {
        if (observer) observer(step.name);
        try {
            step.run();
        } catch (const std::exception& e) {
            orvik::LOG::write_line(program_start_source_path, line_step_failed, orvik::LOG::level_t::error,
                                   std::string("start-up step \"") + step.name + "\" failed: " + e.what());
            throw;
        } catch (...) {
            orvik::LOG::write_line(program_start_source_path, line_step_failed, orvik::LOG::level_t::error,
                                   std::string("start-up step \"") + step.name + "\" failed");
            throw;
        }
    }
}

std::uint32_t ImageCacheSwitchDefault(std::uint64_t total_physical) {
    return total_physical >= (std::uint64_t{1} << 30) ? 1u : 0u;
}

}  // namespace graphics
