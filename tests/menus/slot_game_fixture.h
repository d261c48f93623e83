// A game the save and load tests save and load: a small story script in the
// program folder, the save slots in a folder of the test's home, and the
// script host running the story's label. Main thread only.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "files/file_names.h"
#include "menus/toplevel.h"
#include "script/save_slots.h"
#include "script/script_call.h"
#include "script/script_host.h"
#include "script/script_vars.h"
#include "script/slot_catalogue.h"

namespace slot_game {

inline const char* const story_script = R"(
function _story_jump_(label) end
function _story_loop_(label) end
function _story_exist_(label) return label == 'resume' end
)";

// Writes the story into the program folder and points the file roots at it
// and at the save folder.
inline void use_folders(const std::filesystem::path& program, const std::filesystem::path& saves) {
    std::filesystem::create_directories(program / "script");
    std::filesystem::create_directories(saves);
    std::ofstream(program / "script" / "story.scb") << story_script;
    file_roots_t roots = DefaultFileNameRoots();
    roots.program = program;
    roots.saved_games = saves;
    roots.documents = saves;
    SetFileNameRoots(roots);
}

// Fresh slot commands, catalogue and slots, and a new script host at the
// story's label.
inline ::testing::AssertionResult start() {
    BuildSlotCommandMaps();
    InstallSlotCatalogueService();
    ResetSlotCatalogue();
    ResetSaveSlots();
    ScriptLocalVars().clear();
    DestroyScriptHost();
    CreateScriptHost();
    if (!ExecScript(GetScriptHost(), ScriptFileName(u"story"), "resume"))
        return ::testing::AssertionFailure() << "the story's label did not start";
    return ::testing::AssertionSuccess();
}

// Closes every top-level menu and forgets the host, the slots and the
// catalogue.
inline void end() {
    menus::CloseAllToplevelMenus();
    DestroyScriptHost();
    ScriptLocalVars().clear();
    ResetSaveSlots();
    ResetSlotCatalogue();
}

}  // namespace slot_game
