// The shell's small world with a program folder of the test's own for sound
// files and tables, and the sound device on OpenAL Soft's null output.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/ds_sound.h"
#include "app/music_stream.h"
#include "app/sound_front.h"
#include "common/audio_fixtures.h"
#include "files/file_names.h"
#include "platform/text.h"
#include "shell_fixture.h"

// The program folder lies inside home_, so the base class deletes it with the rest. The sound
// device stays closed until a test calls open_sound.
class SoundTest : public ShellTest {
protected:
    // The driver is chosen before a device can open. The last argument, 0, keeps a value the
    // environment already has.
    void SetUp() override {
        ::setenv("ALSOFT_DRIVERS", "null", 0);
        ShellTest::SetUp();
        program_ = home_ / "program";
        std::filesystem::create_directories(program_ / "sound");
        std::filesystem::create_directories(program_ / "voice");
        std::filesystem::create_directories(program_ / "data");
        // Starts from the default roots and replaces only the program folder; TearDown puts the
        // defaults back.
        file_roots_t roots = DefaultFileNameRoots();
        roots.program = program_;
        SetFileNameRoots(roots);
        orvik::LOG::set_thread_log_switch(1);
    }

    // The device is released before the cached buffers are dropped. The voice table is
    // process-wide, so it is emptied and marked for loading, or the next test could find this
    // one's records.
    void TearDown() override {
        shell::DestroyMusicWindow();
        shell::DirectSound::Release();
        ClearSoundCache();
        orvik::sound::voice_table().release();
        orvik::sound::voice_table().set_needs_load();
        SetFileNameRoots(DefaultFileNameRoots());
        ShellTest::TearDown();
    }

    void open_sound() { ASSERT_FALSE(platform::hr::failed(shell::DirectSound::Initialize())); }

    // A file below the program folder.
    std::filesystem::path write(const std::string& relative, const std::vector<std::uint8_t>& bytes) {
        const std::filesystem::path path = program_ / relative;
        std::filesystem::create_directories(path.parent_path());
        // The stream closes on return, so the caller finds the whole file on disk.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    static std::u16string game_path(const std::filesystem::path& path) {
        return platform::text::utf8_to_utf16(path.string());
    }

    // 16-bit PCM WAV whose every byte is the value.
    static std::vector<std::uint8_t> flat_wav(int channels, int rate, std::size_t bytes, std::uint8_t value) {
        // The size counts bytes, not samples: 800 bytes of mono at 8000 Hz are 400 samples or 0.05
        // s. A value of 0x10 makes each sample 0x1010.
        return audio_fixtures::make_wav(channels, rate, 16, std::vector<std::uint8_t>(bytes, value));
    }

    // The condition is tested before the time, so even a timeout of zero tests it once. The steady
    // clock is not moved by changes to the system's time.
    static bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    std::filesystem::path program_;
};
