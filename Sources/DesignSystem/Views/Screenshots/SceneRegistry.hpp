#pragma once

// Named screens for the screenshot program. Each module's views library
// defines `void norvane::<Module>::Views::registerScenes(SceneRegistry&)`,
// which adds its scenes; the program renders every scene in a light and a
// dark palette.

#include <QtCore/QString>
#include <QtGui/QPalette>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace norvane::DesignSystem::Views {

struct Scene {
    /// File-name safe: "display-tiles" gives display-tiles-light.png.
    std::string name;
    /// Builds the window to render, under the palette in force. The
    /// renderer owns the result.
    std::function<QWidget*()> build;
};

class SceneRegistry {
public:
    void add(std::string name, std::function<QWidget*()> build);
    [[nodiscard]] const std::vector<Scene>& scenes() const { return scenes_; }

private:
    std::vector<Scene> scenes_;
};

/// The light and dark Fusion palettes the screenshots and view tests use.
QPalette lightPalette();
QPalette darkPalette();

/// Renders `scene` under each palette, at twice the pixel density, into
/// `<folder>/<name>-light.png` and `<folder>/<name>-dark.png`. Returns the
/// files written; throws std::runtime_error when one cannot be written.
std::vector<QString> renderScene(const Scene& scene, const QString& folder);

/// A window for a scene: the window colour with the window padding, holding
/// captioned items in a grid of `columns` columns.
QWidget* sceneBoard(const std::vector<std::pair<QString, QWidget*>>& items, int columns);

}  // namespace norvane::DesignSystem::Views
