#include "script/save_image.h"

// Placeholder bodies so that the declarations link; the format follows.

SaveHeader::SaveHeader() {}
std::uint32_t SaveHeader::total_size() const { return 0; }
std::uint32_t SaveHeader::version() const { return 0; }
std::uint32_t SaveHeader::marker() const { return 0; }
std::uint32_t SaveHeader::program_version() const { return 0; }
std::string SaveHeader::product_code() const { return {}; }
std::u16string SaveHeader::title() const { return {}; }
std::string SaveHeader::script_name() const { return {}; }
std::string SaveHeader::label() const { return {}; }
void SaveHeader::set_total_size(std::uint32_t) {}
void SaveHeader::set_version(std::uint32_t) {}
void SaveHeader::set_marker(std::uint32_t) {}
void SaveHeader::set_program_version(std::uint32_t) {}
void SaveHeader::set_product_code(std::string_view) {}
void SaveHeader::set_title(std::u16string_view) {}
void SaveHeader::set_script_name(std::u16string_view) {}
void SaveHeader::set_label(std::string_view) {}
SaveImage::SaveImage() {}
std::uint32_t SaveProgramVersion() { return 0; }
std::vector<std::uint8_t> SerializeSaveImage(const SaveImage&) { return {}; }
bool DeserializeSaveImage(std::span<const std::uint8_t>, std::uint32_t, SaveImage&) { return false; }
bool WriteSaveFile(std::u16string_view, const SaveImage&) { return false; }
bool ReadSaveFile(std::u16string_view, std::uint32_t, SaveImage&) { return false; }
const std::uint8_t* ParseSaveHeader(SaveHeader*, const std::uint8_t*, std::uint32_t, std::uint32_t) { return nullptr; }
void AppendScrBlock(std::vector<std::uint8_t>&, const ScriptVarMap&) {}
std::size_t ScrBlockSize(std::span<const std::uint8_t>) { return 0; }
std::vector<std::uint8_t> BuildReplayBlock(const ReplayRecord&) { return {}; }
bool ParseReplayBlock(std::span<const std::uint8_t>, ReplayRecord&) { return false; }
