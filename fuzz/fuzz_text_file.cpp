// Text files from arbitrary bytes through the text loader: its byte-order
// marks, the code page named in the first line and the default code pages.
// The first byte picks the default code page and whether the first line is
// searched for a code page; the rest is the file.
#include <cstdint>
#include <memory>
#include <regex>

#include "files/file_lookup.h"
#include "fuzz_quiet_log.h"
#include "fuzz_scratch_file.h"
#include "platform/codepage.h"
#include "platform/path.h"

namespace {

std::unique_ptr<fuzz::scratch_file_t> text;
std::u16string text_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet_log();
    text = std::make_unique<fuzz::scratch_file_t>("text.txt");
    text_path = platform::path::to_game(text->path());
    std::atexit([] { text.reset(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace cp = platform::codepage;
    if (size < 1) return 0;
    static const cp::cp_t defaults[] = {cp::utf8, cp::windows_1252, cp::shift_jis, cp::gbk, cp::big5, cp::euc_jp, cp::utf7, 0};
    static const std::regex with_group("codepage=(\\d+)");
    static const std::regex whole_match("\\d+");
    const std::regex* const patterns[] = {nullptr, &with_group, &whole_match, nullptr};
    text->write(data + 1, size - 1);
    (void)LoadTextFile(text_path.c_str(), defaults[data[0] & 7], patterns[(data[0] >> 3) & 3]);
    return 0;
}
