/*
 * Walks a JSON tree depth first and turns each node into calls on one writer_t, which chooses the
 * widths and gathers the bytes. A container is opened, its children are encoded by recursion, then
 * it is closed. json_to_document runs that walk for a whole document and takes the bytes through
 * finish.
 */
#include "files/binvalue_json.h"

#include <cstdint>
#include <stdexcept>

namespace orvik::binvalue {

void encode_json(const nlohmann::json& value, writer_t& writer) {
    using t = nlohmann::json::value_t;
    switch (value.type()) {
        case t::null: writer.put_null(); break;
        case t::boolean: writer.put_bool(value.get<bool>()); break;
        case t::number_integer: writer.put_int(value.get<std::int64_t>()); break;
        case t::number_unsigned: {
            // JSON does not tell signed from unsigned; the game's own encoder
            // writes whole numbers as signed, and so does this where it can.
            const auto u = value.get<std::uint64_t>();
            // INT64_MAX itself still goes out signed; 2^63 and above would turn negative in the
            // cast, so they stay unsigned.
            if (u <= static_cast<std::uint64_t>(INT64_MAX))
                writer.put_int(static_cast<std::int64_t>(u));
            else
                writer.put_uint(u);
            break;
        }
        // put_number stores a whole-valued real as an integer: 2.0 comes out as the integer 2.
        case t::number_float: writer.put_number(value.get<double>()); break;
        case t::string: writer.put_string(value.get_ref<const std::string&>()); break;
        case t::array:
            writer.begin_array();
            for (const auto& element : value) encode_json(element, writer);
            writer.end();
            break;
        case t::object:
            // nlohmann::json keeps its members sorted by key.
            writer.begin_object();
            for (const auto& [key, member] : value.items()) {
                // The key is an ordinary string item directly before its value, so with interning
                // a repeated key costs only an index.
                writer.put_string(key);
                encode_json(member, writer);
            }
            writer.end();
            break;
        default: throw std::invalid_argument("binary data has no form in a value document");
    }
}

std::vector<std::uint8_t> json_to_document(const nlohmann::json& root, bool intern) {
    if (!root.is_array() && !root.is_object()) throw std::invalid_argument("the root of a value document must be an array or an object");
    writer_t writer(intern);
    encode_json(root, writer);
    std::vector<std::uint8_t> out;
    writer.finish(out);
    return out;
}

}  // namespace orvik::binvalue
