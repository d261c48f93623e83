// The game variables: named 8-byte values shared by the scripts and the game
// code. The save-local map travels with every save and is emptied with the
// script host; the global map lasts while the program runs and is never
// saved; the memory-variable names list the save-local entries whose values
// are refreshed from the global data file. Names are UTF-8 byte strings
// compared byte by byte. A value has no type: each setter writes one shape
// (integer, real or integer pair) and each reader reads the shape it wants.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Bytes 0-3 and 4-7 little-endian; a real is the double's own 8 bytes.
struct ScriptVarValue {
    std::array<std::uint8_t, 8> bytes {};

    static ScriptVarValue integer(std::int32_t value);
    static ScriptVarValue real(double value);
    static ScriptVarValue pair(std::int32_t first, std::int32_t second);

    std::int32_t first() const;   // bytes 0-3
    std::int32_t second() const;  // bytes 4-7
    double as_real() const;

    bool operator==(const ScriptVarValue&) const = default;
};

using ScriptVarMap = std::map<std::string, ScriptVarValue, std::less<>>;

ScriptVarMap& ScriptLocalVars();
ScriptVarMap& ScriptGlobalVars();
const std::vector<std::string>& MemoryVarNames();

// The game code's accessors, on the save-local map; a reader never creates
// an entry, and a missing name reads as zeros.
std::int32_t GetScriptVar(std::string_view name);
double GetScriptVarF(std::string_view name);
std::pair<std::int32_t, std::int32_t> GetScriptVarPair(std::string_view name);
void SetScriptVar(std::string_view name, std::int32_t value);
void SetScriptVarF(std::string_view name, double value);
void SetScriptVarPair(std::string_view name, std::int32_t first, std::int32_t second);
bool HasScriptVar(std::string_view name);
void EraseScriptVar(std::string_view name);
// The script host's end empties it.
void ClearScriptLocalVars();

// The global map.
std::int32_t GetGlobalScriptVar(std::string_view name);
void SetGlobalScriptVar(std::string_view name, std::int32_t value);
bool HasGlobalScriptVar(std::string_view name);
void ClearGlobalScriptVars();

// Appends the name unless the list holds exactly that name already.
void AddMemoryVarName(std::string_view name);
// "SystemFlag", then "CompleteFlag"; done with every new script host.
void RegisterDefaultMemoryVarNames();

// Clears the map and fills it from a script-variable block: "SCR ", a
// version word (not checked), the block size, then records of a
// NUL-terminated name and 8 value bytes. The first record of a name wins;
// parsing stops at the block size or at a record that runs past the block
// or the data. False, with the map empty, without the magic.
bool ParseScrBlock(ScriptVarMap& map, std::span<const std::uint8_t> block);
