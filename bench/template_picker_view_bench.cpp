// The picker sheet over the shipped catalogue, on its own offscreen
// QApplication. A keystroke runs the search, shows, hides and re-orders the
// rows it made at opening and lays them out: it must stay under 2 ms; its
// floor is the catalogue's bare search of the same prefix. Opening the sheet
// (view model, view, dialog shown, first picture) must stay under 50 ms; its
// floor is an empty dialog of the same size shown and pictured.

#include <benchmark/benchmark.h>

#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QVBoxLayout>
#include <memory>
#include <string>

#include "FeatureTemplatePicker/Views/Scenes/PickerSamples.hpp"
#include "FeatureTemplatePicker/Views/TemplatePickerView.hpp"
#include "PickerBenchSupport.hpp"
#include "QtBenchmarkMain.hpp"

using namespace norvane;
using FeatureTemplatePicker::TemplatePickerViewModel;
namespace Views = FeatureTemplatePicker::Views;

namespace {

const QSize kSheetSize(560, 680);

std::shared_ptr<Views::Samples::SampleDisplays> displays() {
    return std::make_shared<Views::Samples::SampleDisplays>(
        std::vector{Views::Samples::builtinPanel(), Views::Samples::externalMonitor()});
}

void BM_Keystroke(benchmark::State& state) {
    auto model = std::make_shared<TemplatePickerViewModel>(bench::shippedCatalog(), displays(),
                                                           [](const auto&) {});
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Views::TemplatePickerView(model));
    dialog.resize(kSheetSize);
    dialog.show();
    QApplication::processEvents();
    std::size_t typed = 0;
    for (auto _ : state) {
        model->setSearchText(bench::nextPrefix(typed));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // The rest (painting) is the event loop's, between keystrokes.
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetLabel("per keystroke");
}
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMicrosecond);

void BM_BareSearch(benchmark::State& state) {
    bench::bareSearch(state);
    state.SetLabel("floor of BM_Keystroke");
}
BENCHMARK(BM_BareSearch)->Unit(benchmark::kMicrosecond);

void BM_OpenSheet(benchmark::State& state) {
    const auto catalog = bench::shippedCatalog();
    for (auto _ : state) {
        QDialog* sheet =
            Views::openTemplatePickerSheet(nullptr, catalog, displays(), [](const auto&) {});
        sheet->resize(kSheetSize);
        benchmark::DoNotOptimize(sheet->grab());
        state.PauseTiming();
        delete sheet;
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetLabel("view model, view, dialog shown, first picture");
}
BENCHMARK(BM_OpenSheet)->Unit(benchmark::kMillisecond);

void BM_EmptySheet(benchmark::State& state) {
    for (auto _ : state) {
        auto* sheet = new QDialog;
        sheet->resize(kSheetSize);
        sheet->open();
        benchmark::DoNotOptimize(sheet->grab());
        state.PauseTiming();
        delete sheet;
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetLabel("floor of BM_OpenSheet");
}
BENCHMARK(BM_EmptySheet)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return norvane::bench::runQtBenchmarks(argc, argv);
}
