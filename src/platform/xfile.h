// Our reader of DirectX X files: text, binary and MSZIP-compressed forms
// with 32- or 64-bit floats. It stands where the game used the system's file
// object (which holds templates) and its enumeration object (which walks the
// data objects of one file). A load gives a tree of data objects, each with
// its type GUID, name, the data laid out as its template lays it out, and its
// children in file order; references are resolved to the object they name.
//
// Nothing here logs: every failure is a result code and a message the caller
// logs. Bad input never crashes and never makes memory grow past a small
// multiple of the input: every count is checked against what the rest of the
// input can hold, and nesting is limited.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace platform::xfile {

using hr::result_t;

// The file error codes the game compares, with their system values.
inline constexpr result_t ferr(std::uint32_t code) { return static_cast<result_t>(0x88760000u | code); }
inline constexpr result_t ferr_badobject = ferr(900);
inline constexpr result_t ferr_badvalue = ferr(901);
inline constexpr result_t ferr_badtype = ferr(902);
inline constexpr result_t ferr_notfound = ferr(903);
inline constexpr result_t ferr_badfiletype = ferr(908);
inline constexpr result_t ferr_badfileversion = ferr(909);
inline constexpr result_t ferr_badfilefloatsize = ferr(910);
inline constexpr result_t ferr_badfile = ferr(911);
inline constexpr result_t ferr_parseerror = ferr(912);
inline constexpr result_t ferr_badarraysize = ferr(913);
inline constexpr result_t ferr_baddatareference = ferr(914);
inline constexpr result_t ferr_nomoreobjects = ferr(915);

struct guid_t {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::uint8_t data4[8] = {};
    friend bool operator==(const guid_t&, const guid_t&) = default;
};
// "3D82AB44-62DA-11cf-AB39-0020AF71E433", with or without angle brackets.
std::optional<guid_t> parse_guid(std::string_view text);
std::string guid_text(const guid_t& id);

// The type GUIDs of the standard templates the game's files use.
namespace tid {
guid_t header();
guid_t material();
guid_t texture_filename();
guid_t mesh();
guid_t mesh_material_list();
guid_t mesh_normals();
guid_t mesh_texture_coords();
guid_t mesh_vertex_colors();
guid_t frame();
guid_t frame_transform_matrix();
guid_t animation();
guid_t animation_set();
guid_t animation_key();
guid_t animation_options();
guid_t skin_mesh_header();
guid_t skin_weights();
guid_t vertex_duplication_indices();
guid_t anim_ticks_per_second();
guid_t decl_data();
}  // namespace tid

// A template member's type. Primitive members are stored in the data at
// these sizes, packed without padding: CHAR, UCHAR and BYTE 1; WORD and
// SWORD 2; DWORD, SDWORD and FLOAT 4 (a FLOAT is 4 bytes whatever the
// file's float size); DOUBLE 8. A STRING is stored as its characters and a
// NUL, inline, so string arrays are names packed one after another.
enum class kind_t : std::uint8_t { word, dword, sword, sdword, float_, double_, char_, uchar, byte, string, nested };

struct template_t;

struct member_t {
    kind_t kind = kind_t::dword;
    const template_t* nested = nullptr;  // for kind_t::nested
    std::string name;
    bool array = false;
    // One entry per dimension: a fixed size, or the index of an earlier
    // DWORD-like member whose value is the size.
    struct dimension_t {
        std::uint32_t size = 0;
        int member = -1;
    };
    std::vector<dimension_t> dimensions;
};

enum class openness_t : std::uint8_t { closed, open, restricted };

struct template_t {
    std::string name;
    guid_t id;
    std::vector<member_t> members;
    openness_t openness = openness_t::closed;
    std::vector<guid_t> allowed;  // for restricted templates
};

// The file object: the standard templates, and those registered from text.
class templates_t {
public:
    templates_t();  // with the standard templates
    templates_t(const templates_t&) = delete;
    templates_t& operator=(const templates_t&) = delete;

    // Registers the templates of a whole X file in any form (data objects in
    // it are ignored). A template already known by GUID is kept as it was.
    [[nodiscard]] result_t register_templates(std::span<const std::uint8_t> file, std::string& error);
    [[nodiscard]] result_t register_templates(std::string_view text, std::string& error);

    const template_t* find(const guid_t& id) const;
    // By name, the same letters in any case when no name matches exactly:
    // exporters write "TextureFileName" for "TextureFilename".
    const template_t* find(std::string_view name) const;
    // Adds a template unless one with its GUID exists; gives the kept one.
    const template_t* add(template_t t);

private:
    std::vector<std::unique_ptr<template_t>> list_;
};

// One data object of a loaded file.
class object_t {
public:
    const guid_t& type() const { return type_->id; }
    const template_t& type_template() const { return *type_; }
    const std::string& name() const { return name_; }
    const std::optional<guid_t>& id() const { return id_; }
    std::span<const std::uint8_t> data() const { return data_; }

    // Children in file order; a reference child is the object it names. A
    // reference may name the object itself or an ancestor, so walks do not
    // descend through references.
    std::size_t child_count() const { return children_.size(); }
    const object_t& child(std::size_t i) const { return *children_[i].object; }
    bool child_is_reference(std::size_t i) const { return children_[i].reference; }

private:
    friend class parser_t;
    struct child_t {
        const object_t* object;
        bool reference;
    };
    const template_t* type_ = nullptr;
    std::string name_;
    std::optional<guid_t> id_;
    std::vector<std::uint8_t> data_;
    std::vector<child_t> children_;
};

// The enumeration object: the data objects of one file.
class document_t {
public:
    std::size_t count() const { return top_.size(); }
    const object_t& object(std::size_t i) const { return *top_[i]; }
    // The first object of this name anywhere in the file, or null.
    const object_t* find(std::string_view name) const;

private:
    friend class parser_t;
    std::vector<std::unique_ptr<object_t>> all_;
    std::vector<const object_t*> top_;
};

// Reads a whole file. Templates the file defines are added to `templates`
// (as the system's loader keeps them). On failure `out` is left empty and
// `error` says what and where.
[[nodiscard]] result_t load(templates_t& templates, std::span<const std::uint8_t> file, document_t& out, std::string& error);

inline constexpr int max_depth = 64;

}  // namespace platform::xfile
