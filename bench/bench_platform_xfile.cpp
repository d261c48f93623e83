// A 5 MB text X mesh read by the X-file reader, against std::from_chars over
// the same numbers: the least work any text reader must do. The reader's
// benchmark reports ratio_to_from_chars, its best time per read divided by
// the bare scan's best, both taken under the same load (goal: at most 3).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/xfile.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Vertices, triangles and normals until the text reaches 5 MB.
const std::string& mesh_text() {
    // Built on the first call and shared by every later one, so the scan and the reader see the
    // same bytes.
    static const std::string text = [] {
        constexpr std::size_t target = 5u << 20;
        const int vertices = 60000;
        std::string v, f, n;
        char buf[96];
        for (int i = 0; i < vertices; ++i) {
            // Each vector ends in a semicolon, then a comma if another follows or a second
            // semicolon at the end of the list: i = 1 gives "0.013000;-0.021000;0.500000;,".
            std::snprintf(buf, sizeof buf, "%.6f;%.6f;%.6f;%s\n", i * 0.013, -i * 0.021, (i % 97) * 0.5, i + 1 < vertices ? "," : ";");
            v += buf;
            std::snprintf(buf, sizeof buf, "%.6f;%.6f;%.6f;%s\n", 0.577350, 0.577350, -0.577350, i + 1 < vertices ? "," : ";");
            n += buf;
        }
        int faces = 0;
        // The face list counts twice because it is written twice, once for the mesh and once for
        // its normals. Vertices and normals stay below 4 MB, so at least one face is always added.
        while (v.size() + n.size() + f.size() * 2 < target) {
            std::snprintf(buf, sizeof buf, "3;%d,%d,%d;,\n", faces % vertices, (faces + 1) % vertices, (faces + 2) % vertices);
            f += buf;
            ++faces;
        }
        // Turns the last comma, just before the newline, into the semicolon that closes the list:
        // "3;0,1,2;," becomes "3;0,1,2;;". An empty f would make the position wrap around.
        f.replace(f.size() - 2, 1, ";");
        const std::string faces_text = std::to_string(faces) + ";\n" + f;
        return "xof 0303txt 0032\nMesh Big {\n" + std::to_string(vertices) + ";\n" + v + faces_text + "MeshNormals {\n" + std::to_string(vertices) + ";\n" + n +
               faces_text + "}\n}\n";
    }();
    return text;
}

// Every number of the text through std::from_chars, as floats or integers.
double bare_scan(const std::string& text) {
    // The header "xof 0303txt 0032" is 16 characters; skipping it keeps its digits out of the sum.
    const char* p = text.data() + 16;
    const char* end = text.data() + text.size();
    double sum = 0;
    while (p < end) {
        const char c = *p;
        if ((c >= '0' && c <= '9') || c == '-') {
            const char* q = p;
            while (q < end && (std::isdigit(static_cast<unsigned char>(*q)) || *q == '.' || *q == '-')) ++q;
            // A decimal point marks a float. The rest are counts and indexes, which are never
            // negative here, so the unsigned parse is enough.
            if (std::memchr(p, '.', static_cast<std::size_t>(q - p))) {
                float f = 0;
                std::from_chars(p, q, f);
                sum += f;
            } else {
                unsigned u = 0;
                std::from_chars(p, q, u);
                sum += u;
            }
            p = q;
        } else {
            ++p;
        }
    }
    return sum;
}

// Returns the size of the first object's data, or 0 when the load fails. Templates and document
// are made anew on each call, so their cost is part of the time measured.
std::size_t read_mesh(const std::string& text) {
    platform::xfile::templates_t templates;
    platform::xfile::document_t doc;
    std::string error;
    if (platform::hr::failed(platform::xfile::load(templates, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, doc, error))) return 0;
    return doc.object(0).data().size();
}

// Keeps the fastest round, since interruptions by other work can only lengthen one.
template <typename Read>
double best_seconds(Read read, int rounds) {
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = clock_type::now();
        benchmark::DoNotOptimize(read(mesh_text()));
        best = std::min(best, std::chrono::duration<double>(clock_type::now() - t0).count());
    }
    return best;
}

void BM_FromCharsScan(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(bare_scan(mesh_text()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mesh_text().size()));
}

void BM_XFileTextMesh(benchmark::State& state) {
    // This untimed read also builds the text, so neither timing below includes that.
    if (read_mesh(mesh_text()) == 0) {
        state.SkipWithError("the mesh did not read");
        return;
    }
    const double bare = best_seconds(bare_scan, 5);
    double best = 1e9;
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        benchmark::DoNotOptimize(read_mesh(mesh_text()));
        best = std::min(best, std::chrono::duration<double>(clock_type::now() - t0).count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mesh_text().size()));
    // Both are seconds for one pass: 12 ms against 5 ms would report 2.4.
    state.counters["ratio_to_from_chars"] = best / bare;
}

BENCHMARK(BM_FromCharsScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XFileTextMesh)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
