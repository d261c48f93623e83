// tone_build: short interface sounds from a readable description, so the
// sample game needs no binary sound sources:
//   tone_build <tones.json> <output folder>
// writes <output folder>/<name>.wav, 16-bit mono PCM, for every sound of
// the description:
//   {"rate": 22050,
//    "tones": {"se002": [{"frequency": 784, "length": 0.05, "volume": 0.3,
//                         "attack": 0.004, "release": 0.03, "wave": "sine"}, ...]}}
// A sound is its notes played one after the other. Each note rises linearly
// from silence over its attack and falls back over its release (seconds;
// 0.005 and 0.02 when left out); its wave is "sine" (the default),
// "triangle" or "square". Anything unknown, missing or out of range stops the
// build with the sound and note it concerns.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tool_io.h"

namespace {

// Synthesises short sounds from a JSON description and writes each as a WAV file. build checks the
// description and takes the sounds one by one: read_note turns each JSON note into a checked
// note_t, then make_wav renders the notes end to end and puts the header in front. make_wav relies
// on the limits read_note enforces, above all that attack and release fit inside the note. Errors
// gain the note number and the sound name on their way out.
constexpr double default_attack = 0.005, default_release = 0.02;
constexpr double longest_note = 2.0;  // seconds; interface sounds stay short
constexpr long lowest_rate = 8000, highest_rate = 48000;
// Used for both signs, so a wave swings evenly from -32767 to 32767 and -32768 does not occur.
constexpr double full_scale = 32767.0;

enum class wave_t { sine, triangle, square };

struct note_t {
    double frequency = 0, length = 0, volume = 0, attack = default_attack, release = default_release;
    wave_t wave = wave_t::sine;
};

// Both ends of the range are allowed. The fallback is returned unchecked, so it must itself be a
// sensible value.
double number(const nlohmann::json& note, const char* key, double low, double high, bool required, double fallback) {
    const auto it = note.find(key);
    if (it == note.end()) {
        if (required) throw std::runtime_error(std::string("\"") + key + "\" is missing");
        return fallback;
    }
    if (!it->is_number()) throw std::runtime_error(std::string("\"") + key + "\" is not a number");
    const double v = it->get<double>();
    // Written as a negated "inside" test so that a NaN would fail it too.
    if (!(v >= low && v <= high))
        throw std::runtime_error(std::string("\"") + key + "\" must lie from " + std::to_string(low) + " to " +
                                 std::to_string(high));
    return v;
}

note_t read_note(const nlohmann::json& json, long rate) {
    if (!json.is_object()) throw std::runtime_error("a note is not a JSON object");
    static const std::set<std::string> keys = {"frequency", "length", "volume", "attack", "release", "wave"};
    for (const auto& [key, value] : json.items())
        if (!keys.count(key)) throw std::runtime_error("unknown key \"" + key + "\"");
    note_t n;
    // Below half the rate, so that the wave is not folded into another pitch.
    n.frequency = number(json, "frequency", 20.0, rate / 2.0 - 1.0, true, 0);
    // The shortest note is one sample period, which keeps the frame count from rounding to 0.
    n.length = number(json, "length", 1.0 / rate, longest_note, true, 0);
    n.volume = number(json, "volume", 0.0, 1.0, true, 0);
    n.attack = number(json, "attack", 0.0, longest_note, false, default_attack);
    n.release = number(json, "release", 0.0, longest_note, false, default_release);
    // The defaults count as well: a note of 0.02 s that sets neither is refused, as 0.005 + 0.02
    // is 0.025.
    if (n.attack + n.release > n.length) throw std::runtime_error("attack and release are longer than the note");
    if (const auto it = json.find("wave"); it != json.end()) {
        const std::string wave = it->is_string() ? it->get<std::string>() : "";
        if (wave == "sine") n.wave = wave_t::sine;
        else if (wave == "triangle") n.wave = wave_t::triangle;
        else if (wave == "square") n.wave = wave_t::square;
        else throw std::runtime_error("\"wave\" is not \"sine\", \"triangle\" or \"square\"");
    }
    return n;
}

double wave_at(wave_t wave, double phase) {  // phase in turns, 0..1
    switch (wave) {
    case wave_t::triangle: return 1.0 - 4.0 * std::fabs(phase - 0.5);
    case wave_t::square: return phase < 0.5 ? 1.0 : -1.0;
    case wave_t::sine: break;
    }
    return std::sin(2.0 * std::numbers::pi * phase);
}

// Appends the lowest bytes of v, low byte first as WAV requires; bytes may be at most 4.
void put(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::vector<std::uint8_t> make_wav(const std::vector<note_t>& notes, long rate) {
    std::vector<std::int16_t> samples;
    for (const note_t& n : notes) {
        // Rounds to whole samples: 0.05 s at 22050 is 1102.5, so 1103 frames. The last sample
        // still falls before the end of the note, so the release never goes below 0.
        const auto frames = static_cast<std::size_t>(std::lround(n.length * rate));
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / rate;
            double envelope = 1.0;
            // The tests for > 0 avoid dividing by zero when a ramp is switched off. With length
            // 0.05 and release 0.03, the sample at 0.035 s gets 0.015 / 0.03, half volume.
            if (n.attack > 0 && t < n.attack) envelope = t / n.attack;
            if (n.release > 0 && n.length - t < n.release) envelope = std::min(envelope, (n.length - t) / n.release);
            // t restarts with each note, so every note begins at phase 0. Only the fraction of a
            // turn matters: 784 Hz at 0.01 s is 7.84 turns, phase 0.84.
            const double phase = std::fmod(n.frequency * t, 1.0);
            const double v = wave_at(n.wave, phase) * envelope * n.volume;
            samples.push_back(static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * full_scale)));
        }
    }
    const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36.
    put(out, 36 + data_bytes, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(out, 16, 4);
    put(out, 1, 2);  // PCM
    put(out, 1, 2);  // mono
    put(out, static_cast<std::uint32_t>(rate), 4);
    // Bytes per second, then below it bytes per frame and bits per sample. These must change
    // together if the sample format does.
    put(out, static_cast<std::uint32_t>(rate * 2), 4);
    put(out, 2, 2);
    put(out, 16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put(out, data_bytes, 4);
    // Two bytes a sample keep the data chunk even, so it needs no padding byte.
    for (std::int16_t s : samples) put(out, static_cast<std::uint16_t>(s), 2);
    return out;
}

// The game names sound files by plain names: letters, digits and "_".
bool plain_name(const std::string& name) {
    if (name.empty()) return false;
    // The cast matters because std::isalnum is undefined for negative values, which a plain char
    // can hold. Dots and slashes are refused, so the name cannot lead out of the output folder.
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

void build(const std::string& source, const std::filesystem::path& folder) {
    const auto json = nlohmann::json::parse(tools::read_text(source), nullptr, true, /*ignore_comments=*/true);
    if (!json.is_object()) throw std::runtime_error("the description is not a JSON object");
    for (const auto& [key, value] : json.items())
        if (key != "rate" && key != "tones") throw std::runtime_error("unknown key \"" + key + "\"");
    const auto rate_it = json.find("rate");
    // The order counts: the iterator may be read only after the test against end().
    if (rate_it == json.end() || !rate_it->is_number_integer() || rate_it->get<long>() < lowest_rate ||
        rate_it->get<long>() > highest_rate)
        throw std::runtime_error("\"rate\" must be a whole number from " + std::to_string(lowest_rate) + " to " +
                                 std::to_string(highest_rate));
    const long rate = rate_it->get<long>();
    const auto tones = json.find("tones");
    if (tones == json.end() || !tones->is_object() || tones->empty())
        throw std::runtime_error("\"tones\" must name at least one sound");
    // Objects iterate in key order, not source order. Each sound is written as soon as it is
    // built, so an error leaves the files of earlier sounds in place.
    for (const auto& [name, notes_json] : tones->items()) {
        try {
            if (!plain_name(name)) throw std::runtime_error("not a plain file name");
            if (!notes_json.is_array() || notes_json.empty()) throw std::runtime_error("needs a list of notes");
            std::vector<note_t> notes;
            for (std::size_t i = 0; i < notes_json.size(); ++i) {
                // The inner handler adds the note, counted from 1, and the outer one the sound,
                // giving for example: "se002": note 2: "volume" is missing.
                try {
                    notes.push_back(read_note(notes_json[i], rate));
                } catch (const std::exception& e) {
                    throw std::runtime_error("note " + std::to_string(i + 1) + ": " + e.what());
                }
            }
            tools::write_output(folder / (name + ".wav"), make_wav(notes, rate));
        } catch (const std::exception& e) {
            throw std::runtime_error("\"" + name + "\": " + e.what());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    return tools::run_builder("tone_build", "tone_build <tones.json> <output folder>", argc, argv, {}, {},
                              [](const tools::command_line_t& cl, const std::string& source) {
                                  build(source, cl.positional[1]);
                              });
}
