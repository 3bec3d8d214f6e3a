#pragma once

// The whole editor window over the real model, for the window, sidebar and
// pane tests.

#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "DesignSystem/Views/NVEmptyState.hpp"
#include "DesignSystem/Views/NVErrorBanner.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "FeatureGroupDetail/Views/GroupDetailPane.hpp"
#include "FeatureGroupDetail/Views/GroupDetailView.hpp"
#include "FeatureGroupDetail/Views/GroupSidebar.hpp"
#include "ViewFixture.hpp"

namespace norvane::FeatureGroupDetail::testing {

inline std::shared_ptr<FakeStore> storeWith(std::vector<DisplayGroup> groups) {
    auto store = std::make_shared<FakeStore>();
    store->config.groups = std::move(groups);
    return store;
}

/// A group of `count` virtual displays, numbered from `first`.
inline DisplayGroup groupOf(std::uint8_t n, std::string name, int count, std::uint8_t first = 0) {
    auto g = group(n, std::move(name));
    for (int i = 0; i < count; ++i) {
        g.displays.push_back(virtualSpec(static_cast<std::uint8_t>(first + i), 1920, 1080));
    }
    return g;
}

/// The editor window over `store`, shown and active, so it has loaded.
struct EditorWindow {
    std::shared_ptr<ConfigStoring> store;
    Editor editor;
    std::unique_ptr<Views::GroupDetailView> view;

    explicit EditorWindow(std::shared_ptr<ConfigStoring> s, Views::GroupDetailEnvironment env = {})
        : store(std::move(s)), editor(store) {
        view = std::make_unique<Views::GroupDetailView>(editor.model, std::move(env));
        view->resize(1100, 720);
        norvane::testing::showActive(view.get());
    }
    ~EditorWindow() {
        view.reset();
        flush();
    }
    GroupDetailViewModel& m() { return *editor.model; }
    Views::GroupSidebar* sidebar() const { return view->sidebar(); }
    Views::GroupList* list() const { return view->sidebar()->list(); }
    Views::GroupDetailPane* pane() const { return view->pane(); }

    /// The names the list shows, in order.
    QStringList rows() const {
        QStringList names;
        auto* model = list()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            names << model->index(row, 0).data().toString();
        }
        return names;
    }
    /// The banner's title; empty without a banner.
    QString bannerTitle() const {
        auto* banner = pane()->banner();
        return banner != nullptr ? banner->titleLabel()->text() : QString();
    }
    /// Runs what was posted, then deletes what was closed.
    void flush() {
        editor.main->drain();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

/// The names of a group list, in their saved order.
inline QStringList namesOf(const std::vector<DisplayGroup>& groups) {
    QStringList names;
    for (const auto& g : groups) {
        names << QString::fromStdString(g.name);
    }
    return names;
}

/// The bytes of a file as they are now.
inline std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace norvane::FeatureGroupDetail::testing
