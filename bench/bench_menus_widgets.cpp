// The widget registry's per-frame update and draw over 500 unchanged
// widgets of one group (each receiving one pointer-move event, each drawn
// once), against bare loops making the same virtual calls on the same
// widgets. The ratios are the registry's overhead (goal: at most 2x). The
// draw runs on the offscreen device.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench_device.h"
#include "olib/shell_services.h"
#include "ui/menu/widgets.h"

namespace {

constexpr int widget_count = 500;

class bench_widget_t : public menu2::CWidget {
public:
    void Draw(bool) override { ++drawn; }
    std::uint32_t OnInput(const menu2::InputEvent& e, std::uint32_t flags) override {
        sum += static_cast<std::uint32_t>(e.id);
        return flags;
    }
    static inline std::uint64_t sum = 0, drawn = 0;
};

std::vector<std::shared_ptr<bench_widget_t>> make_widgets() {
    std::vector<std::shared_ptr<bench_widget_t>> widgets;
    for (int i = 0; i < widget_count; ++i) widgets.push_back(std::make_shared<bench_widget_t>());
    auto* top = menu2::CWidgets::GetTopLevel();
    for (auto& w : widgets) w->drawn_frame = top->previous_frame_number;
    top->settle_frames = 0;
    return widgets;
}

void BM_RegistryUpdate(benchmark::State& state) {
    DIApplication.created = true;
    auto widgets = make_widgets();
    auto* top = menu2::CWidgets::GetTopLevel();
    top->Update(0);  // settles the input states
    for (auto _ : state) {
        top->force_move_event = true;  // one event for every widget
        top->Update(1.0 / 60);
    }
    benchmark::DoNotOptimize(bench_widget_t::sum);
    state.SetItemsProcessed(state.iterations() * widget_count);
}
BENCHMARK(BM_RegistryUpdate);

// The same virtual calls the dispatch makes, in a plain loop.
void BM_BareLoop(benchmark::State& state) {
    auto widgets = make_widgets();
    std::vector<menu2::CWidget*> plain;
    for (auto& w : widgets) plain.push_back(w.get());
    const menu2::InputEvent event{menu2::INPUT_POINTER_MOVE, 0, 0, 0};
    for (auto _ : state) {
        for (menu2::CWidget* w : plain) {
            benchmark::DoNotOptimize(w);
            if (w->IsActive()) w->OnInput(event, 0);
        }
    }
    benchmark::DoNotOptimize(bench_widget_t::sum);
    state.SetItemsProcessed(state.iterations() * widget_count);
}
BENCHMARK(BM_BareLoop);

// The plain loop holding each widget through its owner around the call, as
// the dispatch must (a handler may drop the widget's last other reference):
// two atomic reference-count operations per widget.
void BM_BareLoopHeld(benchmark::State& state) {
    auto widgets = make_widgets();
    std::vector<menu2::CWidget*> plain;
    for (auto& w : widgets) plain.push_back(w.get());
    const menu2::InputEvent event{menu2::INPUT_POINTER_MOVE, 0, 0, 0};
    for (auto _ : state) {
        for (menu2::CWidget* w : plain) {
            benchmark::DoNotOptimize(w);
            if (!w->IsActive()) continue;
            const std::shared_ptr<menu2::CWidget> self = w->shared_from_this();
            self->OnInput(event, 0);
        }
    }
    benchmark::DoNotOptimize(bench_widget_t::sum);
    state.SetItemsProcessed(state.iterations() * widget_count);
}
BENCHMARK(BM_BareLoopHeld);

void BM_RegistryDraw(benchmark::State& state) {
    auto widgets = make_widgets();
    auto* top = menu2::CWidgets::GetTopLevel();
    for (auto _ : state) {
        top->Draw();
        top->AdvanceFrame();
    }
    benchmark::DoNotOptimize(bench_widget_t::drawn);
    state.SetItemsProcessed(state.iterations() * widget_count);
}
BENCHMARK(BM_RegistryDraw);

// The calls the plain draw path makes on each widget.
void BM_BareDrawLoop(benchmark::State& state) {
    auto widgets = make_widgets();
    std::vector<menu2::CWidget*> plain;
    for (auto& w : widgets) plain.push_back(w.get());
    const std::uint32_t lowest = menu2::CWidgets::GetTopLevel()->lowest_drawn_group;
    for (auto _ : state) {
        for (auto it = plain.rbegin(); it != plain.rend(); ++it) {
            menu2::CWidget* w = *it;
            benchmark::DoNotOptimize(w);
            if (w->IsVisible() && w->GetGroup() >= lowest) w->Draw(false);
        }
    }
    benchmark::DoNotOptimize(bench_widget_t::drawn);
    state.SetItemsProcessed(state.iterations() * widget_count);
}
BENCHMARK(BM_BareDrawLoop);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    auto window = OpenBenchDevice("bench_menus_widgets", 1280, 720);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
