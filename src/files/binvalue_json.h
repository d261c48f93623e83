// Tagged value documents from JSON, for the builders that turn readable
// sources into the game's data files. Objects are written with their
// members in key order, so the same JSON always gives the same bytes.
#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/binvalue_writer.h"

namespace orvik::binvalue {

// Writes one JSON value. Throws std::invalid_argument for JSON binary data,
// which the format's encoder has no form for.
void encode_json(const nlohmann::json& value, writer_t& writer);

// A whole document; the root must be an array or an object
// (std::invalid_argument otherwise).
std::vector<std::uint8_t> json_to_document(const nlohmann::json& root, bool intern = true);

}  // namespace orvik::binvalue
