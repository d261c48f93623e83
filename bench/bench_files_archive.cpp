// Reading archive members against inflating the same data with zlib alone.
// The archive is about 50 MB: members of 1 MiB, part text, part noise. The
// "ratio" counter is zlib's time over the archive's time for the same
// members; the goal is at least 0.9.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "files/pak_archive.h"
#include "files/pak_writer.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;
using orvik::pak::registry_t;

// One read buffer of this size is reused for each member, so a member larger than this would not
// fit it.
constexpr std::size_t member_size = 1 << 20;
constexpr std::size_t archive_target = 50u << 20;

// packed points into the fixture's bytes vector, so a member_t is only good while that vector is
// neither resized nor destroyed.
struct member_t {
    std::u16string name;
    std::size_t size = 0;
    const std::uint8_t* packed = nullptr;  // the member's raw deflate data in the archive bytes
    std::size_t packed_size = 0;
};

// Builds the archive in memory, writes the same bytes to a temporary file and keeps both: the
// registry is given the file's path, and the direct zlib walk inflates from memory.
struct archive_fixture_t {
    fs::path folder;
    std::vector<std::uint8_t> bytes;
    std::vector<member_t> members;
    std::unique_ptr<registry_t> registry;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(member_size);

    archive_fixture_t() {
        // The fixed seed gives the same member contents on every run, so times from different runs
        // compare the same data.
        std::mt19937 rng(2024);
        static const char* const words[] = {"sword", "shield", "fire", "ice", "thunder", "heal", "guard", "strike",
                                            "unit", "turn", "range", "stage", "camp", "party", "level", "skill"};
        std::vector<orvik::pak::source_entry_t> root;
        // Members until the packed archive reaches the target size.
        std::size_t packed_estimate = 0;
        // The estimate grows by 1 MiB a member, so the loop ends after 50 members (50 MiB / 1
        // MiB).
        for (int i = 0; packed_estimate < archive_target; ++i) {
            orvik::pak::source_entry_t e;
            e.name = "member" + std::to_string(i) + ".bin";
            e.data.resize(member_size);
            for (std::size_t at = 0; at < member_size;) {
                // Six picks in ten are noise, but by size noise rules: a noise pick writes up to
                // 256 bytes, a text pick only 6 ("ice 5" and a newline) to 12. Roughly 97% of a
                // member is therefore noise.
                if (rng() % 10 < 6) {  // noise
                    const std::size_t n = std::min<std::size_t>(256, member_size - at);
                    for (std::size_t k = 0; k < n; ++k) e.data[at + k] = static_cast<std::uint8_t>(rng());
                    at += n;
                } else {  // text
                    const std::string w = std::string(words[rng() % 16]) + " " + std::to_string(rng() % 1000) + "\n";
                    // The second condition cuts the last line of text at the member's end; without
                    // it the write would run past e.data.
                    for (std::size_t k = 0; k < w.size() && at < member_size; ++k) e.data[at++] = static_cast<std::uint8_t>(w[k]);
                }
            }
            packed_estimate += member_size;  // the mix barely compresses: about its own size packed
            root.push_back(std::move(e));
        }
        bytes = orvik::pak::build_archive(root, 6);

        // The random suffix keeps benchmark processes running at the same time out of each other's
        // folder.
        folder = fs::temp_directory_path() / ("halvorine-bench-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder);
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before the registry mounts it below.
        std::ofstream(folder / "bench.pak", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

        // Where each member's data lies, from the archive's own directory.
        using namespace orvik::pak;
        const second_header_t s = read_second_header(bytes.data() + header_size);
        std::vector<std::uint8_t> directory(s.directory_size);
        z_stream z{};
        // Negative window bits tell zlib to expect raw deflate data, with no zlib header or
        // checksum, and a 32 KB window. The members are inflated the same way later.
        inflateInit2(&z, -15);
        z.next_in = bytes.data() + header_size + second_header_size;
        z.avail_in = s.compressed_size;
        z.next_out = directory.data();
        z.avail_out = s.directory_size;
        // One call is enough, since the second header gives the exact packed and unpacked sizes of
        // the directory.
        inflate(&z, Z_FINISH);
        inflateEnd(&z);
        const std::uint8_t* data_area = bytes.data() + header_size + second_header_size + s.compressed_size;
        std::size_t pos = 0;
        // A directory record is a fixed-size entry followed by its zero-terminated name, so pos
        // moves by entry_size and then by the name's length plus one. Reading root_count records
        // covers all members, because they all sit at the root.
        for (std::uint32_t i = 0; i < s.root_count; ++i) {
            const entry_t e = read_entry(directory.data() + pos);
            pos += entry_size;
            const std::string name(reinterpret_cast<const char*>(directory.data() + pos));
            pos += name.size() + 1;
            // Entry offsets count from the end of the compressed directory, not from the start of
            // the archive.
            members.push_back({platform::text::utf8_to_utf16(name), static_cast<std::size_t>(e.size), data_area + e.offset, e.compressed});
        }

        registry = std::make_unique<registry_t>();
        registry->mount_archive(platform::path::to_game(folder / "bench.pak"), nullptr);
    }
    ~archive_fixture_t() {
        // The registry goes first, so that it holds nothing in the folder when the folder is
        // deleted. The error_code overload keeps a failed removal from throwing out of the
        // destructor.
        registry.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    std::size_t read_all_from_archive() {
        std::size_t total = 0;
        for (const auto& m : members) {
            std::uint32_t n = 0;
            // Each member overwrites the one before in the shared buffer. A failed read aborts,
            // since skipped work would otherwise show up as a faster time.
            if (!registry->read_member(m.name, buffer.data(), static_cast<std::uint32_t>(buffer.size()), &n)) std::abort();
            total += n;
        }
        return total;
    }

    std::size_t inflate_all_directly() {
        std::size_t total = 0;
        z_stream z{};
        inflateInit2(&z, -15);
        for (const auto& m : members) {
            // Resetting keeps the stream's allocated state and its raw deflate setting, so the
            // baseline pays for one set-up per walk rather than one per member.
            inflateReset(&z);
            z.next_in = const_cast<Bytef*>(m.packed);
            z.avail_in = static_cast<uInt>(m.packed_size);
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(m.size);
            if (inflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
            total += m.size;
        }
        inflateEnd(&z);
        return total;
    }
};

archive_fixture_t& fixture() {
    // Built on first use and shared by the benchmarks. They call this before their timing loops,
    // so building the archive is not timed; the destructor removes the folder at exit.
    static archive_fixture_t f;
    return f;
}

void BM_ArchiveReadAllMembers(benchmark::State& state) {
    auto& f = fixture();
    std::size_t bytes = 0;
    for (auto _ : state) bytes += f.read_all_from_archive();
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["archive_MB"] = static_cast<double>(f.bytes.size()) / (1 << 20);
}
BENCHMARK(BM_ArchiveReadAllMembers)->Unit(benchmark::kMillisecond);

void BM_ZlibInflateAllMembers(benchmark::State& state) {
    auto& f = fixture();
    std::size_t bytes = 0;
    for (auto _ : state) bytes += f.inflate_all_directly();
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ZlibInflateAllMembers)->Unit(benchmark::kMillisecond);

// Both in turn within each iteration, so the ratio compares like with like.
void BM_ArchiveToZlibRatio(benchmark::State& state) {
    auto& f = fixture();
    using clock = std::chrono::steady_clock;
    double archive_s = 0, zlib_s = 0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        benchmark::DoNotOptimize(f.read_all_from_archive());
        const auto t1 = clock::now();
        benchmark::DoNotOptimize(f.inflate_all_directly());
        const auto t2 = clock::now();
        archive_s += std::chrono::duration<double>(t1 - t0).count();
        zlib_s += std::chrono::duration<double>(t2 - t1).count();
    }
    // Above 1 the archive is the faster side. With 0.9 s for zlib and 1.0 s for the archive the
    // ratio is 0.9, just at the goal.
    state.counters["ratio"] = archive_s > 0 ? zlib_s / archive_s : 0;
}
BENCHMARK(BM_ArchiveToZlibRatio)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
