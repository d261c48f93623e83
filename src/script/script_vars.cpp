/*
 * Keeps two name-to-value maps and a list of names as function-local statics, each created on
 * first use. A value is eight raw bytes with no record of its shape, so a reader gets a meaningful
 * number only when it asks for the shape that was written. The setters share one helper that
 * overwrites or inserts; the getters share one lookup that leaves the map unchanged. The block
 * parser fills whichever map its caller passes and copies value bytes without interpreting them.
 */
#include "script/script_vars.h"

#include <algorithm>
#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "a real is stored as the double's own bytes");

namespace {

// The shifts work on the unsigned form, so negative numbers keep their bit pattern: -2 is stored
// as FE FF FF FF and get32 turns it back into -2.
void put32(std::uint8_t* at, std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

std::int32_t get32(const std::uint8_t* at) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(at[i]) << (8 * i);
    return static_cast<std::int32_t>(u);
}

std::vector<std::string>& memory_names() {
    static std::vector<std::string> names;
    return names;
}

// The map's transparent comparison lets a string_view be looked up without building a string. The
// pointer refers into the map and dies with the entry.
const ScriptVarValue* find(const ScriptVarMap& map, std::string_view name) {
    const auto it = map.find(name);
    return it == map.end() ? nullptr : &it->second;
}

// Looks the name up first, so that a string key is built only for a new name.
void store(ScriptVarMap& map, std::string_view name, const ScriptVarValue& value) {
    const auto it = map.find(name);
    if (it != map.end())
        it->second = value;
    else
        map.emplace(std::string(name), value);
}

}  // namespace

// Bytes 4-7 keep their zero initial value, so integer(5) compares equal to pair(5, 0).
ScriptVarValue ScriptVarValue::integer(std::int32_t value) {
    ScriptVarValue v;
    put32(v.bytes.data(), value);
    return v;
}

// Reading a real through first() gives the low half of the double, not a rounded number: real(1.0)
// reads as 0 there.
ScriptVarValue ScriptVarValue::real(double value) {
    ScriptVarValue v;
    std::memcpy(v.bytes.data(), &value, 8);
    return v;
}

ScriptVarValue ScriptVarValue::pair(std::int32_t first, std::int32_t second) {
    ScriptVarValue v;
    put32(v.bytes.data(), first);
    put32(v.bytes.data() + 4, second);
    return v;
}

std::int32_t ScriptVarValue::first() const { return get32(bytes.data()); }
std::int32_t ScriptVarValue::second() const { return get32(bytes.data() + 4); }

double ScriptVarValue::as_real() const {
    double d;
    std::memcpy(&d, bytes.data(), 8);
    return d;
}

ScriptVarMap& ScriptLocalVars() {
    static ScriptVarMap map;
    return map;
}

ScriptVarMap& ScriptGlobalVars() {
    static ScriptVarMap map;
    return map;
}

const std::vector<std::string>& MemoryVarNames() { return memory_names(); }

std::int32_t GetScriptVar(std::string_view name) {
    const ScriptVarValue* v = find(ScriptLocalVars(), name);
    return v ? v->first() : 0;
}

double GetScriptVarF(std::string_view name) {
    const ScriptVarValue* v = find(ScriptLocalVars(), name);
    return v ? v->as_real() : 0.0;
}

std::pair<std::int32_t, std::int32_t> GetScriptVarPair(std::string_view name) {
    const ScriptVarValue* v = find(ScriptLocalVars(), name);
    return v ? std::pair(v->first(), v->second()) : std::pair(0, 0);
}

void SetScriptVar(std::string_view name, std::int32_t value) { store(ScriptLocalVars(), name, ScriptVarValue::integer(value)); }
void SetScriptVarF(std::string_view name, double value) { store(ScriptLocalVars(), name, ScriptVarValue::real(value)); }
void SetScriptVarPair(std::string_view name, std::int32_t first, std::int32_t second) {
    store(ScriptLocalVars(), name, ScriptVarValue::pair(first, second));
}
bool HasScriptVar(std::string_view name) { return find(ScriptLocalVars(), name) != nullptr; }

void EraseScriptVar(std::string_view name) {
    ScriptVarMap& map = ScriptLocalVars();
    const auto it = map.find(name);
    if (it != map.end()) map.erase(it);
}

void ClearScriptLocalVars() { ScriptLocalVars().clear(); }

std::int32_t GetGlobalScriptVar(std::string_view name) {
    const ScriptVarValue* v = find(ScriptGlobalVars(), name);
    return v ? v->first() : 0;
}

void SetGlobalScriptVar(std::string_view name, std::int32_t value) {
    store(ScriptGlobalVars(), name, ScriptVarValue::integer(value));
}
bool HasGlobalScriptVar(std::string_view name) { return find(ScriptGlobalVars(), name) != nullptr; }
void ClearGlobalScriptVars() { ScriptGlobalVars().clear(); }

void AddMemoryVarName(std::string_view name) {
    std::vector<std::string>& names = memory_names();
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
}

void RegisterDefaultMemoryVarNames() {
    AddMemoryVarName("SystemFlag");
    AddMemoryVarName("CompleteFlag");
}

bool ParseScrBlock(ScriptVarMap& map, std::span<const std::uint8_t> block) {
    map.clear();
    if (block.size() < 4 || std::memcmp(block.data(), "SCR ", 4) != 0) return false;
    // A block of 4 to 11 bytes with the magic counts as valid but empty.
    if (block.size() < 12) return true;
    // The size counts from the start of the block, header included. It is taken as unsigned, so a
    // negative word becomes a huge size that the real data length then limits.
    const std::size_t end = std::min<std::size_t>(static_cast<std::uint32_t>(get32(block.data() + 8)), block.size());
    std::size_t at = 12;
    while (at < end) {
        const auto* name = reinterpret_cast<const char*>(block.data() + at);
        const void* nul = std::memchr(name, 0, end - at);
        if (!nul) break;
        const std::size_t length = static_cast<const char*>(nul) - name;
        const std::size_t value_at = at + length + 1;
        // With the name "ab" at 12, the value starts at 15 and the next record at 23; if end is
        // 22, the record is dropped and parsing stops.
        if (value_at + 8 > end) break;
        ScriptVarValue value;
        std::memcpy(value.bytes.data(), block.data() + value_at, 8);
        map.try_emplace(std::string(name, length), value);
        at = value_at + 8;
    }
    return true;
}
