// The picker refreshes its sections on every keystroke, synchronously on the
// main thread. Each benchmark types a query one character at a time over the
// shipped catalogue; BM_BareSearch runs the catalogue's own search for the
// same prefixes, the floor the picker's refresh adds its grouping to.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "CoreTypes/Protocols/DisplayProviding.hpp"
#include "FeatureTemplatePicker/TemplatePickerViewModel.hpp"
#include "PickerBenchSupport.hpp"

using namespace norvane;

namespace {

class NoDisplays final : public CoreTypes::DisplayProviding {
public:
    CoreTypes::DisplayTopology snapshot() override { return {}; }
    CoreTypes::Subscription<CoreTypes::DisplayTopology> changes() override {
        return broadcaster_.subscribe();
    }
    std::vector<CoreTypes::DisplayModeInfo> availableModes(std::uint32_t) override { return {}; }
    void apply(const CoreTypes::LayoutPlan&, std::stop_token) override {}

private:
    CoreTypes::Broadcaster<CoreTypes::DisplayTopology> broadcaster_;
};

void BM_PickerKeystroke(benchmark::State& state) {
    FeatureTemplatePicker::TemplatePickerViewModel model(
        bench::shippedCatalog(), std::make_shared<NoDisplays>(), [](const auto&) {});
    std::size_t typed = 0;
    for (auto _ : state) {
        model.setSearchText(bench::nextPrefix(typed));
        benchmark::DoNotOptimize(model.sections().size());
    }
    state.SetLabel("per keystroke");
}
BENCHMARK(BM_PickerKeystroke);

void BM_BareSearch(benchmark::State& state) {
    bench::bareSearch(state);
    state.SetLabel("floor");
}
BENCHMARK(BM_BareSearch);

}  // namespace
