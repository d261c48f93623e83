// What the engine core asks of the file layer above it: readable names of
// result codes, whole data files by name, the paths of the data-file table
// and the existence test of the layered file table. The file layer installs
// the service at start-up. The null service knows no names, reads nothing,
// builds no path (an empty path, from which nothing starts) and finds no
// file. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "olib/service.h"
#include "platform/gpu.h"

class data_file_service_t {
public:
    virtual ~data_file_service_t() = default;
    // The name of a result code, or null when the layer has none for it.
    virtual const char* result_name(platform::gpu::result_t result) = 0;
    // Reads a whole data file by its name (the named lookup); false when it
    // cannot.
    virtual bool load_named_file(std::u16string_view name, std::vector<std::uint8_t>& data) = 0;
    // The path of an entry of the data-file table with the name as its one
    // argument; false when it cannot be built.
    virtual bool data_file_name(std::int32_t table, std::u16string_view name, std::u16string& path) = 0;
    // A loose file (after the overlay placeholder) or a member of the
    // merged archives.
    virtual bool file_exists(std::u16string_view path) = 0;
};
class null_data_file_service_t : public data_file_service_t {
public:
    const char* result_name(platform::gpu::result_t) override { return said("result_name"), nullptr; }
    bool load_named_file(std::u16string_view, std::vector<std::uint8_t>&) override {
        return said("load_named_file"), false;
    }
    bool data_file_name(std::int32_t, std::u16string_view, std::u16string&) override {
        return said("data_file_name"), false;
    }
    bool file_exists(std::u16string_view) override { return said("file_exists"), false; }

private:
    static void said(const char* call) { orvik::service::report_null("data files", call); }
};
extern orvik::service::slot_t<data_file_service_t> DataFileService;
