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
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QVBoxLayout>
#include <memory>
#include <string>

#include "Catalog/DisplayCatalog.hpp"
#include "FeatureTemplatePicker/Views/Scenes/PickerSamples.hpp"
#include "FeatureTemplatePicker/Views/TemplatePickerView.hpp"

using namespace norvane;
using FeatureTemplatePicker::TemplatePickerViewModel;
namespace Views = FeatureTemplatePicker::Views;

namespace {

const QSize kSheetSize(560, 680);
const std::string kQuery = "studio display 27";

std::shared_ptr<Catalog::DisplayCatalog> shipped() {
    // Found beside this program, as the app finds it.
    static const auto catalog = std::make_shared<Catalog::DisplayCatalog>(
        Catalog::CatalogSources{.bundledURL = Catalog::CatalogSources::defaults().bundledURL});
    return catalog;
}

std::shared_ptr<Views::Samples::SampleDisplays> displays() {
    return std::make_shared<Views::Samples::SampleDisplays>(
        std::vector{Views::Samples::builtinPanel(), Views::Samples::externalMonitor()});
}

void BM_Keystroke(benchmark::State& state) {
    auto model =
        std::make_shared<TemplatePickerViewModel>(shipped(), displays(), [](const auto&) {});
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Views::TemplatePickerView(model));
    dialog.resize(kSheetSize);
    dialog.show();
    QApplication::processEvents();
    std::size_t typed = 0;
    for (auto _ : state) {
        // One keystroke: the next prefix, starting over after the last.
        typed = typed % kQuery.size() + 1;
        model->setSearchText(kQuery.substr(0, typed));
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
    const auto catalog = shipped();
    std::size_t typed = 0;
    for (auto _ : state) {
        typed = typed % kQuery.size() + 1;
        benchmark::DoNotOptimize(catalog->search(kQuery.substr(0, typed)));
    }
    state.SetLabel("floor of BM_Keystroke");
}
BENCHMARK(BM_BareSearch)->Unit(benchmark::kMicrosecond);

void BM_OpenSheet(benchmark::State& state) {
    const auto catalog = shipped();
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

QtMessageHandler standardHandler = nullptr;

/// The offscreen platform says so at every window shown; nothing to learn.
void quietPlatform(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("This plugin does not support")) ||
        standardHandler == nullptr) {
        return;
    }
    standardHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
    standardHandler = qInstallMessageHandler(quietPlatform);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
