#include "app/startup.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/d3d_application.h"
#include "app/dialog_presenter.h"
#include "app/frame_tick.h"
#include "app/input_devices.h"
#include "app/input_script.h"
#include "app/language_dialog.h"
#include "app/log_lines.h"
#include "app/main_window.h"
#include "app/menu_presenter.h"
#include "app/modal_dialog.h"
#include "app/neighbour_services.h"
#include "app/platform_helpers.h"
#include "app/platform_utilities.h"
#include "app/registry_settings.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "app/startup_window.h"
#include "app/system_information.h"
#include "app/window_proc.h"
#include "files/debug_print.h"
#include "files/file_lookup.h"
#include "files/file_names.h"
#include "files/hresult_name.h"
#include "files/language.h"
#include "files/pak_archive.h"
#include "files/product_identity.h"
#include "files/save_file.h"
#include "files/ui_fonts.h"
#include "files/version_block.h"
#include "files/work_buffer.h"
#include "olib/graphics_services.h"
#include "olib/log_stream.h"
#include "olib/service.h"
#include "olib/shell_services.h"
#include "olib/title_services.h"
#include "olib/unbuilt.h"
#include "platform/error.h"
#include "platform/path.h"
#include "platform/termination.h"
#include "platform/text.h"
#include "platform/window.h"

namespace shell {

namespace win = platform::window;
namespace gpu = platform::gpu;

namespace {

constexpr std::u16string_view user_folder_name = u"MorwickWorks\\halvorine_1_trial";
// The archive the game's data ships in, named when it is missing so that a
// user knows which file to put back.
constexpr std::u16string_view game_archive_name = u"data.pak";
// How long the start-up waits for the archives' directories to be merged
// before it looks for the start script in them.
constexpr std::uint32_t archive_merge_wait_ms = 30000;
// The longest the message loop handles messages without drawing a frame:
// an interval of real time, and a count of messages that does not hang on
// the machine's speed, so that a run with a fixed frame step draws its
// frames between the same messages on any machine.
constexpr double busy_frame_interval = 1.0 / default_refresh_rate;
constexpr std::uint32_t busy_frame_messages = 256;

// The names joined for one log line; "none" for no name.
std::string name_list(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
    return list.empty() ? "none" : list;
}

// How a run ends: the loop's normal end, the user's own choice before the
// game started (a dialog answered "exit"), or a step that failed.
enum class ending_t { normal, user_choice, failure };

class startup_t {
public:
    explicit startup_t(const shell_options_t& options) : options_(options) {}
    int run();

private:
    bool start();
    void message_loop();
    void shutdown();
    void write_log_header();
    bool choose_language();
    void ask_network_consent();
    bool check_game_data();
    void write_language_list();
    void load_display_settings();
    void start_input();
    void install_window_hooks();
    startup_answer_t startup_answer() const;

    shell_options_t options_;
    ending_t ending_ = ending_t::failure;
    std::vector<std::string> early_lines_;  // written once the log file is made anew
    std::unique_ptr<win::window_t> window_;
    // The device-reset entries this start-up registered.
    device_reset_hook_t font_hook_;
    device_reset_hook_t scenario_hook_;
    bool sound_started_ = false;
};

// The system's request to end (SIGTERM, SIGINT) is served as the quit-now
// command: no question, the loop's normal end, with what it writes. Before
// the main window exists it ends the loop that runs (a start-up dialog's,
// which answers it as "exit"). Only while the run lasts.
struct termination_served_t {
    termination_served_t() {
        platform::termination::install();
        win::set_termination_hook([](int signal_number) {
            DebugPrintf("Signal %d: the system asks the program to end.", signal_number);
            win::window_t* main = Shell().main_window;
            if (main && !main->destroyed()) win::post_message(main, user_message::quit_now, 0, 0);
            else win::post_quit_message(0);
        });
    }
    ~termination_served_t() { win::set_termination_hook({}); }
    termination_served_t(const termination_served_t&) = delete;
    termination_served_t& operator=(const termination_served_t&) = delete;
};

int startup_t::run() {
    // A run of counted frames that plays no input has nobody to answer a
    // box: it must not wait for one. Only while this run lasts.
    struct unattended_t {
        explicit unattended_t(bool on) { SetUnattendedRun(on); }
        ~unattended_t() { SetUnattendedRun(false); }
    } const unattended(options_.frames >= 0 && !options_.input);
    // A run nobody answers (counted, scripted, or with no display to show
    // the dialogs on) must end by itself: no restarted copy.
    struct restart_refused_t {
        explicit restart_refused_t(bool on) { SetRestartRefused(on); }
        ~restart_refused_t() { SetRestartRefused(false); }
    } const no_restart(startup_answer() == startup_answer_t::unattended);
    const termination_served_t termination;
    if (!start()) {
        if (ending_ == ending_t::user_choice && !window_ && !GetD3DApplication()) return 0;
        shutdown();
        return ending_ == ending_t::user_choice ? 0 : 1;
    }
    message_loop();
    Shell().outside_message_wait = 1;
    RefreshWorkStringBuffer();
    RegWriteDword(section_main, u"SafetyQuit", 0);
    ending_ = ending_t::normal;
    shutdown();
    return 0;
}

bool startup_t::start() {
    shell_state_t& s = Shell();
    Settings& settings = ProcessSettings();
    // Popups show over whichever window the dialogs show in, from the first.
    InstallPopupPresenter();

    // 1-2. There is no COM here and no 9-on-12 device: both probes find
    // nothing. Their lines wait for the log file, which step 5 makes anew.
    early_lines_.push_back(std::string("CoInitializeEx: ") + HResultName(platform::hr::e_notimpl));
    if (void* library = LoadSystemLibrary(u"d3d9.dll")) {
        s.d3d9on12_available = ::dlsym(library, "Direct3DCreate9On12Ex") != nullptr;
        ::dlclose(library);
    } else {
        early_lines_.push_back(std::string("LoadSystemLibrary(d3d9.dll): ") + HResultName(platform::hr::from_last_error()));
    }
    // A system library of that name could only be another platform's; none
    // of its entry points can serve this device.
    s.d3d9on12_available = false;

    // 3.
    InitFileNameTables(user_folder_name, u"", true);

    // A second start: the log and the settings belong to the running game,
    // so it is looked for before either is touched (its window would only be
    // found at step 21, after the log was made anew).
    if (win::find_window(main_window_class, UiText::product_info())) {
        orvik::LOG::write_debug_line(u"The game is already running: this start ends without a window.");
        ending_ = ending_t::user_choice;
        return false;
    }

    // 4. The last run ended uncleanly: the notice comes first.
    std::uint32_t safety_quit = 0;
    if (RegReadValue(section_main, u"SafetyQuit", safety_quit) && safety_quit != 0) {
        std::uint32_t safety_pause = 0;
        if (RegReadValue(section_main, u"SafetyPause", safety_pause) && safety_pause != 0) {
            settings.PauseInactive = 1;
            PauseInactive = 1;
            RegWriteDword(section_main, u"PauseInactive", 1);
        }
        if (RunStartupDialog(134, 0, startup_answer()) == 2) {
            ending_ = ending_t::user_choice;
            return false;
        }
    }

    // 5. The log of the previous run goes.
    SaveFile(GetLogFilePath(), nullptr, 0, true);
    for (const std::string& line : early_lines_) DebugPrintf("%s", line.c_str());

    // 6.
    MountArchives(CreateFileName(DataFileNames, 0, u"*.pak"));
    if (!check_game_data()) return false;

    // 7.
    s.screen_width = design_width;
    s.screen_height = design_height;
    DisplayService->choose_screen_size(s.screen_width, s.screen_height);
    ScreenWidth = static_cast<std::uint32_t>(s.screen_width);
    ScreenHeight = static_cast<std::uint32_t>(s.screen_height);
    WriteSystemInformation();
    GetFileVersion();

    // 8-9.
    write_log_header();

    // 10.
    std::uint32_t d3d9on12 = 0;
    RegReadValue(section_main, u"D3D9On12", d3d9on12);
    if (!s.d3d9on12_available) d3d9on12 = 0;
    if (!D3DApplication::CreateD3D(d3d9on12 != 0)) return false;

    // 11.
    ReadStartupSettings(settings, s.d3d9on12_available);
    PauseInactive = settings.PauseInactive;

    // 12.
    if (!choose_language()) return false;

    // 13.
    CursorService->load_table();

    // 14-15.
    ask_network_consent();
    if (settings.ConnectNetwork != 0 && settings.AutoUpdate != 0 && OnlineService->run_update(nullptr) != 0) {
        ending_ = ending_t::user_choice;
        return false;
    }

    // 16.
    write_language_list();

    // 17. The embedded browser opens pages in the user's own browser here,
    // so no control hosting is registered.

    // 18.
    if (RunStartupDialog(144, 0, startup_answer()) == 2) {
        ending_ = ending_t::user_choice;
        return false;
    }
    load_display_settings();

    // 19.
    s.base_text_height = BaseTextHeight(s.screen_width, s.screen_height);
    ScenarioService->read_message_font();

    // 20. From here on only the loop's normal end clears it.
    RegWriteDword(section_main, u"SafetyQuit", 1);

    // 21.
    window_ = CreateMainWindow();
    if (!window_) {
        // Another instance runs: this one ends without a window, which is
        // no failure.
        if (win::find_window(main_window_class, {})) ending_ = ending_t::user_choice;
        return false;
    }
    s.main_window = window_.get();
    MainWindowHandle = window_.get();
    install_window_hooks();
    ApplyWindowMode(PresentParameters().windowed ? 0 : 1);
    PlaceWindow();
    // No window manager here offers rounded corners to switch off or a
    // composition to stop.

    // 22.
    DebugPrintf("\r\n[DirectSound]");
    sound_started_ = SoundService->initialize();
    SoundService->create_music_window(*window_);
    s.music_kind = 1;

    // 23.
    DebugPrintf("\r\n[Direct3D]");
    if (gpu::failed(D3DApp::SetDevice(&PresentParameters(), gpu::devtype::hal))) {
        ShowMessageBox(window_.get(), UiTextOrEmpty(47), GetUiText235(), mb::ok | mb::iconerror);
        return false;
    }
    D3DApplication* owner = GetD3DApplication();
    if (!(owner->caps.texture_caps & gpu::ptexturecaps::mipmap)) settings.MipMap = 0;
    MipMap = settings.MipMap;
    D3D_DispInfo();
    owner->device->clear(0, nullptr, gpu::clear::target, 0xFF000000u, 1.0f, 0);
    ComputeScreenScale(s);
    s.letterbox_ready = true;
    // Dialogs over the game from here on; a run of counted frames that
    // plays no input has nobody to answer them and keeps the unattended
    // answers.
    if (!(options_.frames >= 0 && !options_.input) && !InstallDialogPresenter(*window_))
        DebugPrintf("%s", "Dialogs are answered without a user.");
    if (DialogPresenterInstalled() && InstallMenuPresenter(*window_)) PlaceWindow();

    // 24.
    start_input();

    // 25.
    if (!orvik::graphic::FontService->start()) return false;
    if (!GetD3DApplication() || !GetD3DDevice()) return false;
    if (const device_reset_hook_t hook = orvik::graphic::FontService->reset_hook(); hook.function && !font_hook_.function) {
        AddDeviceResetHook(hook.function, hook.data);
        font_hook_ = hook;
    }

    // 26.
    PopupMenuService->load_frame_image(std::u16string_view(CreateFileName(DataFileNames, 17, u"frame.png")));

    // 27.
    s.interface_font = UiText::interface_font()[0];
    s.interface_font.logfont.lfHeight = s.base_text_height;
    SetCursorMode(0);

    // 28.
    ReadTextureFilterSettings(settings, GetMaxTextureFilterLevel());
    TextureFilterMin = settings.TextureFilterMin;
    TextureFilterMag = settings.TextureFilterMag;

    // 29.
    UpdateMenuBar();
    if (const device_reset_hook_t hook = ScenarioService->device_reset_hook(); hook.function && GetD3DDevice()) {
        AddDeviceResetHook(hook.function, hook.data);
        scenario_hook_ = hook;
    }
    ScenarioService->init_script(true, false);

    // 30.
    ReadVoiceSettings(settings);

    // 31.
    ScriptHostService->exec_script_entry(std::u16string_view(CreateFileName(DataFileNames, 6, u"trial")),
                                         std::u16string_view(u"top"));

    if (!options_.view.empty()) DevelopmentViewService->start(options_.view);

    // The joins still empty and the pieces not built yet: each of their
    // calls says so once as it comes.
    DebugPrintf("Services not installed: %s", name_list(orvik::service::null_services()).c_str());
    DebugPrintf("Not built yet at start-up: %s", name_list(orvik::unbuilt::missing_pieces()).c_str());
    s.loop_running = true;
    return true;
}

void startup_t::write_log_header() {
    const UiText::fixed_file_info_t* version = GetFileVersion();
    const std::uint32_t major = version ? version->product_version_ms >> 16 : 0;
    const std::uint32_t minor = version ? version->product_version_ms & 0xFFFF : 0;
    const std::uint32_t build = version ? version->product_version_ls >> 16 : 0;
    const char16_t build_letter = build == 0 ? u' ' : static_cast<char16_t>(u'a' + (build - 1) % 26);
    std::u16string product = UiText::GetVersionString(u"ProductName");
    if (product.empty()) product = UiText::product_info();
    DebugPrintW(u"Product:         %s%s%s Ver.%d.%02d%c%s", product, u"", u"", static_cast<int>(major),
                static_cast<int>(minor), build_letter, u"");

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local)) {
        char offset[8];
        FormatUtcOffset(local.tm_gmtoff, offset);
        DebugPrintW(u"Start Time:      %04d-%02d-%02dT%02d:%02d:%02d%S", local.tm_year + 1900, local.tm_mon + 1,
                    local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offset);
    } else {
        std::tm utc{};
        ::gmtime_r(&now, &utc);
        DebugPrintW(u"Start Time:      %04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                    utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    }
    DebugPrintW(u"Execute Path:    %s", GetModulePathCached());
    DebugPrintW(u"Write Path:      %s", GetUserRootFolder(5));
    DebugPrintW(u"Log Path:        %s", GetLogFilePath());

    const INTERNATIONAL::LocalizeInfoEx& localize = INTERNATIONAL::GetLocalizeInfo();
    DebugPrintW(u"Locale           %S", localize.locale_name);
    auto report = [](const char16_t* heading, const std::vector<std::string>& lines) {
        if (lines.empty()) return;
        DebugPrintW(u"%s", heading);
        for (const std::string& line : lines) DebugPrintW(u"       %S", line);
        DebugPrintW(u"");
    };
    report(u"\nError: Localize information load error.", localize.errors);
    report(u"\nWarning: Localize information load warning.", localize.warnings);
}

bool startup_t::choose_language() {
    Settings& settings = ProcessSettings();
    const std::vector<INTERNATIONAL::LanguageEntry>& languages = INTERNATIONAL::GetLocalizeInfo().languages;
    if (languages.size() == 1) {
        if (languages.front().langid != 0) {
            RegWriteDword(section_main, u"Language", languages.front().langid);
            settings.Language = languages.front().langid;
        }
        return true;
    }
    if (languages.size() < 2 || settings.Language) return true;
    const std::intptr_t answer = RunStartupDialog(235, 1, startup_answer());
    if (answer == 1) {
        if (DialogService->restart_program()) {
            ending_ = ending_t::user_choice;
            return false;
        }
        ShowMessageBox(nullptr, UiTextOrEmpty(245), UiText::product_info(), mb::ok | mb::iconexclamation);
        return true;
    }
    if (answer == 2) {
        ending_ = ending_t::user_choice;
        return false;
    }
    return true;
}

void startup_t::ask_network_consent() {
    Settings& settings = ProcessSettings();
    if (!settings.ConnectNetworkStored) {
        const std::intptr_t answer =
            ShowMessageBox(nullptr, UiTextOrEmpty(112), GetUiText237(), mb::yesno | mb::iconinformation);
        settings.ConnectNetwork = answer == dialog_result::yes ? 1 : 0;
        settings.ConnectNetworkStored = RegWriteDword(section_main, u"ConnectNetwork", settings.ConnectNetwork);
    }
    if (!settings.AutoUpdateStored) {
        settings.AutoUpdate = settings.ConnectNetwork;
        settings.AutoUpdateStored = RegWriteDword(section_main, u"AutoUpdate", settings.AutoUpdate);
    }
}

// Without its start script the game cannot start: rather than a black
// window, the missing file and why are named in the log and to the person,
// and the run ends as a failure. A damaged archive is told even when loose
// files stand in for it.
bool startup_t::check_game_data() {
    if (!ArchivesMounted(archive_merge_wait_ms)) DebugPrintf("%s", "Warning: the archives are still being read.");
    std::u16string message;
    for (const orvik::pak::mount_failure_t& failure : ArchiveMountFailures())
        message += u"The archive \"" + failure.path + u"\" cannot be used: " +
                   platform::text::utf8_to_utf16(failure.reason) + u".\n";
    const std::u16string script = CreateFileName(DataFileNames, 6, u"trial");
    const bool script_found = !script.empty() && FileExists(script.c_str());
    if (!script_found) {
        std::u16string lines = u"The game cannot start: its start script \"" +
                               ResolveLocalizedPathCopy(script.c_str()) +
                               u"\" is neither a file nor a member of a mounted archive.\n";
        const std::u16string archive = GetModuleFolder() + std::u16string(game_archive_name);
        std::error_code ec;
        if (!std::filesystem::exists(platform::path::to_native(archive), ec))
            lines += u"The game's data \"" + archive + u"\" is missing.\n";
        for (std::size_t at = 0; at < lines.size();) {
            const std::size_t end = lines.find(u'\n', at);
            DebugPrintW(u"Error: %s", std::u16string_view(lines).substr(at, end - at));
            at = end + 1;
        }
        message = lines + message;
    }
    if (!message.empty()) {
        message.pop_back();
        ShowMessageBox(nullptr, message, UiText::product_info(),
                       mb::ok | (script_found ? mb::iconexclamation : mb::iconerror));
    }
    return script_found;
}

// The dialogs before the main window wait for a person only where one can
// see them; counted and scripted runs have nobody to answer and must end by
// themselves.
startup_answer_t startup_t::startup_answer() const {
    if (options_.frames >= 0 || options_.input || !win::display_can_show()) return startup_answer_t::unattended;
    return startup_answer_t::person;
}

void startup_t::write_language_list() {
    std::u16string text(1, u'\xFEFF');
    for (const INTERNATIONAL::LanguageEntry& language : INTERNATIONAL::GetLocalizeInfo().languages) {
        text += language.caption;
        text += u'\n';
    }
    std::vector<unsigned char> bytes;
    bytes.reserve(text.size() * 2);
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
        bytes.push_back(static_cast<unsigned char>(unit >> 8));
    }
    const char16_t* path = CreateUserFileName(UserFileNames, 1, 997);
    if (path && *path) SaveFile(path, bytes.data(), static_cast<std::uint32_t>(bytes.size()), true);
}

void startup_t::load_display_settings() {
    shell_state_t& s = Shell();
    if (!DisplayService->load_display_settings()) {
        Settings& settings = ProcessSettings();
        ReadDisplaySettings(settings, false, true, static_cast<std::uint32_t>(s.screen_width),
                            static_cast<std::uint32_t>(s.screen_height));
        PresentParameters() = ShellPresentParameters(static_cast<std::uint32_t>(s.screen_width),
                                                     static_cast<std::uint32_t>(s.screen_height),
                                                     settings.Fullscreen == 0, settings.Vsync != 0);
    }
    Vsync = ProcessSettings().Vsync;
    WheelEnable = ProcessSettings().WheelEnable != 0;
}

void startup_t::start_input() {
    LogWriteCodePageLine(platform::codepage::utf8, "\r\n[Input]", true);
    const input_status_t status = InputService->initialize();
    if (status.mouse) {
        DebugPrintf("Mouse: %s", status.mouse_raw ? "RawInput" : "WindowsMessage");
        if (status.swapped) DebugPrintf("  Swap the left and right buttons.");
    } else {
        DebugPrintf("Mouse: Uninitialized.");
    }
    if (status.keyboard) DebugPrintf("Keyboard: %s", status.keyboard_raw ? "RawInput" : "WindowsMessage");
    else DebugPrintf("Keyboard: Uninitialized.");
    InputService->log_pad();
    LogWriteBlankLine();
}

// The shell's window as the engine core sees it.
class window_service_t final : public shell_service_t {
public:
    window_handle_t active_window() override { return Shell().active ? Shell().main_window : nullptr; }
    window_handle_t foreground_window() override { return active_window(); }
    bool post_message(window_handle_t window, std::uint32_t message, std::uintptr_t wparam,
                      std::intptr_t lparam) override {
        win::window_t* target = Shell().main_window;
        if (!target || window != target) return false;
        return win::post_message(target, message, wparam, lparam);
    }
    bool cursor_position(std::int32_t& x, std::int32_t& y) override {
        win::window_t* w = Shell().main_window;
        if (!w || w->destroyed()) return false;
        const win::point_t p = w->cursor_pos();
        x = p.x;
        y = p.y;
        return true;
    }
    bool set_cursor_position(std::int32_t x, std::int32_t y) override {
        // A jump: callers that want the glide hand their target to the
        // cursor's automatic movement themselves.
        win::window_t* w = Shell().main_window;
        if (!w || w->destroyed()) return false;
        w->set_cursor_pos({x, y});
        return true;
    }
    bool capture_mouse(bool capture) override {
        win::window_t* w = Shell().main_window;
        if (!w) return !capture;
        return w->capture_mouse(capture);
    }
    bool system_key_down(std::uint8_t vk) override { return DIApp::SystemKeyDown(vk); }
    std::string* typed_characters() override { return &Shell().typed_characters; }
};

void startup_t::install_window_hooks() { ShellService.install(std::make_shared<window_service_t>()); }

void startup_t::message_loop() {
    shell_state_t& s = Shell();
    const auto game_keys = AcceleratorTable(103);
    const auto development_keys = AcceleratorTable(253);
    win::set_wait_hook(DispatchCallbackTimers, 10);
    std::int64_t frames = 0;
    if (options_.frames == 0) win::post_message(window_.get(), user_message::quit_now, 0, 0);
    if (options_.frame_step > 0) UseFixedFrameStep(options_.frame_step);
    if (options_.input) options_.input->before_frame(*window_, 0);
    // A frame of a dialog's loop counts as a frame of the run: scripted
    // input goes on playing into the dialog and the run still ends.
    const auto frame_done = [&] {
        if (options_.input) options_.input->after_frame(frames);
        if (++frames == options_.frames) win::post_message(window_.get(), user_message::quit_now, 0, 0);
        // The next frame's input waits in the queue before it is drawn.
        if (options_.input) options_.input->before_frame(*window_, frames);
    };
    // Messages that keep coming (one that posts itself again leaves the
    // queue never empty) hold the frames back no longer than a frame's
    // interval of real time, or with a fixed frame step a count of
    // messages: the game goes on drawing at its pace.
    double last_frame_end = GetTimeSeconds();
    std::uint32_t handled_since_frame = 0;
    SetModalFrameHook([&] {
        AdvanceFixedFrameClock();
        frame_done();
        last_frame_end = GetTimeSeconds();
        handled_since_frame = 0;
    });
    for (;;) {
        DispatchCallbackTimers();
        bool idle = false;
        win::message_t waiting;
        if (s.pause == 0 && !win::peek_message(waiting, false)) idle = true;
        if (!idle) {
            s.outside_message_wait = 0;
            win::message_t message;
            if (win::get_message(message) == 0) break;
            // F5 reloads only while the backlog cannot open.
            const bool development = SystemFlag(27) && !ScenarioService->can_open_backlog();
            // The modeless dialogs over the game take the pointer where they lie.
            if (!ModelessDialogMessage(message) &&
                !win::translate_accelerator(development ? development_keys : game_keys, message))
                win::dispatch_message(message);
            const bool requested = InputService->take_frame_request();
            const bool timed = options_.frame_step <= 0 && GetTimeSeconds() - last_frame_end >= busy_frame_interval;
            const bool overdue = s.pause == 0 && (++handled_since_frame >= busy_frame_messages || timed);
            if (!requested && !overdue) continue;
        }
        s.outside_message_wait = 1;
        RefreshWorkStringBuffer();
        AdvanceFixedFrameClock();
        DrawFrameNow(true);
        SettleModelessDialogs();
        frame_done();
        PostCommandsWaitingForFrame();
        last_frame_end = GetTimeSeconds();
        handled_since_frame = 0;
    }
    SetModalFrameHook({});
    // The virtual pad goes while SDL's pads still run.
    if (options_.input) options_.input->finish();
    win::set_wait_hook({});
}

void startup_t::shutdown() {
    shell_state_t& s = Shell();
    DevelopmentViewService->end();
    ScenarioService->write_voice_names();
    ScenarioService->reset_runtime();
    TitleService->release();
    ScriptHostService->destroy();
    s.quitting = 1;
    CursorService->release_images();
    orvik::graphic::FontService->release_all();
    if (font_hook_.function) {
        RemoveDeviceResetHook(font_hook_.function, font_hook_.data);
        font_hook_ = {};
    }
    if (scenario_hook_.function) {
        RemoveDeviceResetHook(scenario_hook_.function, scenario_hook_.data);
        scenario_hook_ = {};
    }
    orvik::graphic::FontService->stop();
    InputService->release();
    // The modeless dialogs go with the main window.
    DestroyModelessDialogs();
    RemoveMenuPresenter();
    RemoveDialogPresenter();
    if (GetD3DApplication()) D3DApplication::Release();
    if (sound_started_) SoundService->release();
    sound_started_ = false;
    // The window goes after the device, whose objects need its context.
    ShellService.uninstall();
    MainWindowHandle = nullptr;
    s.main_window = nullptr;
    s.loop_running = false;
    window_.reset();
}

}  // namespace

void FormatUtcOffset(long offset_seconds, char (&out)[8]) {
    const char sign = offset_seconds < 0 ? '-' : '+';
    const long magnitude = offset_seconds < 0 ? -offset_seconds : offset_seconds;
    std::snprintf(out, sizeof out, "%c%02ld:%02ld", sign, magnitude / 3600 % 100, magnitude / 60 % 60);
}

int ShellMain(const shell_options_t& options) {
    startup_t startup(options);
    return startup.run();
}

}  // namespace shell
