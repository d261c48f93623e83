// Archives from arbitrary bytes: the first byte chooses whether the rest is
// a whole archive file, or an inflated directory (followed by its data area)
// that is wrapped into an archive so the directory walk is reached directly.
// Every mount is followed by member reads.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "files/pak_archive.h"
#include "fuzz_quiet_log.h"
#include "fuzz_scratch_file.h"
#include "platform/text.h"

namespace {

std::unique_ptr<fuzz::scratch_file_t> archive;
std::u16string archive_path;

std::vector<std::uint8_t> wrap_directory(const std::uint8_t* data, std::size_t size) {
    using namespace orvik::pak;
    // Root count, then the directory's length, then the directory and the data area.
    if (size < 8) return {};
    const std::uint32_t root_count = data[0] | (data[1] << 8);
    const std::uint8_t* dir = data + 4;
    const std::size_t dir_size = std::min<std::size_t>(static_cast<std::size_t>(data[2] | (data[3] << 8)), size - 4);
    // One stored deflate block: what deflate would make at level 0, cheaply.
    std::vector<std::uint8_t> packed = {0x01, static_cast<std::uint8_t>(dir_size), static_cast<std::uint8_t>(dir_size >> 8),
                                        static_cast<std::uint8_t>(~dir_size), static_cast<std::uint8_t>(~dir_size >> 8)};
    packed.insert(packed.end(), dir, dir + dir_size);
    std::vector<std::uint8_t> out(header_size + second_header_size);
    header_t h;
    h.names_utf8 = 1;
    write_header(out.data(), h);
    second_header_t s;
    s.root_count = root_count;
    s.directory_size = static_cast<std::uint32_t>(dir_size);
    s.compressed_size = static_cast<std::uint32_t>(packed.size());
    write_second_header(out.data() + header_size, s);
    out.insert(out.end(), packed.begin(), packed.end());
    out.insert(out.end(), dir + dir_size, data + size);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet_log();
    archive = std::make_unique<fuzz::scratch_file_t>("archive.pak");
    archive_path = platform::text::utf8_to_utf16(archive->path().string());
    std::atexit([] { archive.reset(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::vector<std::uint8_t> file = data[0] & 1 ? wrap_directory(data + 1, size - 1) : std::vector<std::uint8_t>(data + 1, data + size);
    archive->write(file.data(), file.size());
    orvik::pak::registry_t registry;
    if (!registry.mount_archive(archive_path, nullptr)) return 0;
    static const char16_t* const names[] = {u"*", u"*.*", u"a", u"a\\*", u"a\\b", u"data\\*", u"?", u"*\\*"};
    static std::uint8_t buffer[1 << 16];
    for (const char16_t* name : names) {
        std::uint32_t n = 0;
        registry.read_member(name, buffer, sizeof buffer, &n);
        registry.read_member(name, nullptr, 0, &n);
    }
    return 0;
}
