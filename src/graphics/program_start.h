// The program's start-up initialisation: every process-wide value that must
// hold before the shell's entry runs, given in one fixed order so that each
// step can rely on the ones before it, and the hooks by which the engine
// core reaches the file layer, the texts, the shell and the fonts. main runs
// it first, before the shell's entry.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace graphics {

struct startup_step_t {
    const char* name;
    void (*run)();
};

// The steps in their order.
std::span<const startup_step_t> ProgramStartupSteps();

// Runs every step in order; the observer hears each step's name before it
// runs. Log lines of the steps can be written from the first step on.
void RunProgramStartup(const std::function<void(const char* step)>& observer = {});
// Runs the given steps so. A step that throws is logged with its name and
// the reason before the exception goes on, so the program never ends
// without saying why.
void RunStartupSteps(std::span<const startup_step_t> steps, const std::function<void(const char* step)>& observer);

// Log lines of this unit name this path and line.
inline constexpr const char* program_start_source_path = "graphics\\program_start";
inline constexpr int line_step_failed = 120;

// "EnableImageCache" starts on with at least 1 GiB of physical memory.
std::uint32_t ImageCacheSwitchDefault(std::uint64_t total_physical);

}  // namespace graphics
