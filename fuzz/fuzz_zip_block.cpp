// ZF blocks from arbitrary bytes, and the same bytes through a streaming
// inflater.
#include <cstdint>
#include <vector>

#include "files/zip_block.h"
#include "fuzz_quiet_log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (auto out = ZipToByte(data, size)) {
        // What came out goes back in and must come out the same.
        const auto again = ByteToZip(-1, out->data(), out->size());
        if (!again || ZipToByte(again->data(), again->size()) != out) __builtin_trap();
    }
    _CZip zip(1024);
    if (zip.begin_inflate() == Z_OK) {
        zip.write(data, size);
        zip.finish();
        std::uint8_t sink[4096];
        while (zip.read(sink, sizeof sink)) {
        }
    }
    return 0;
}
