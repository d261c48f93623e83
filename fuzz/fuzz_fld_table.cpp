// Record tables from arbitrary bytes: the first byte picks the record size
// and whether the table has a header; the records found are read whole.
#include <cstdint>
#include <cstring>

#include "files/fld_table.h"
#include "fuzz_quiet_log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t record_size = 1 + (data[0] & 0x7F);
    const bool header = (data[0] & 0x80) == 0;
    file_data_t file;
    file.data.reset(new std::uint8_t[size - 1 + 4]());
    std::memcpy(file.data.get(), data + 1, size - 1);
    file.size = static_cast<std::uint32_t>(size - 1);
    const auto loaded = orvik::FLD::load_bytes(std::move(file), u"btFuzz", header, record_size);
    if (!loaded.empty()) {
        const std::uint8_t* first = loaded.buffer.data.get();
        if (loaded.first < first || loaded.last > first + loaded.buffer.size || (loaded.last - loaded.first) % record_size) __builtin_trap();
        volatile std::uint8_t sum = 0;
        for (const std::uint8_t* p = loaded.first; p != loaded.last; ++p) sum = static_cast<std::uint8_t>(sum + *p);
    }
    return 0;
}
