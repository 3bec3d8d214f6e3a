// The design system's screenshot scenes: its tokens and every component in
// its main states.

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include "DesignSystem/Tokens/NVIcons.hpp"
#include "DesignSystem/Tokens/NVMetrics.hpp"
#include "DesignSystem/Views/NVDisplayTile.hpp"
#include "DesignSystem/Views/NVEmptyState.hpp"
#include "DesignSystem/Views/NVErrorBanner.hpp"
#include "DesignSystem/Views/NVInlineEditor.hpp"
#include "DesignSystem/Views/NVLabel.hpp"
#include "DesignSystem/Views/NVPalette.hpp"
#include "DesignSystem/Views/NVSectionHeader.hpp"
#include "DesignSystem/Views/NVShape.hpp"
#include "DesignSystem/Views/NVSurface.hpp"
#include "DesignSystem/Views/NVSymbols.hpp"
#include "DesignSystem/Views/NVTypography.hpp"
#include "DesignSystem/Views/Screenshots/SceneRegistry.hpp"

namespace norvane::DesignSystem::Views {

namespace {

using CoreTypes::LocalizableText;

// Wraps an English literal as localizable text for the components that take it. Strings that must
// show exactly as written, such as token names, go through `label` instead.
LocalizableText text(const char* english) {
    return LocalizableText(english);
}

// Marks the string as verbatim, so identifiers and captions are not treated as text to translate.
// The label is made without a parent; the layout it is added to gives it one.
NVLabel* label(const QString& value, NVColors color, const QFont& font) {
    return new NVLabel(LocalizableText::verbatim(value.toStdString()), color, font);
}

/// A colour swatch: the token's colour in a rounded square over the window.
class Swatch final : public QWidget {
public:
    explicit Swatch(NVColors token) : token_(token) { setFixedSize(56, 36); }

protected:
    // The fill comes first and the hairline over it, so that a token close to the window colour
    // still shows its edge. Both colours are looked up from the palette at each paint, which keeps
    // the swatch in step with a light or dark palette.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = rect();
        painter.fillPath(nvShape(box, NVRadius::control), nvColor(token_, palette()));
        painter.setPen(QPen(nvColor(NVColors::separator, palette()), NVMetrics::hairline));
        // An inner stroke keeps the whole line inside the widget's bounds; one centred on the edge
        // would lose its outer half to clipping.
        painter.drawPath(nvInnerStrokeShape(box, NVRadius::control, NVMetrics::hairline));
    }

private:
    NVColors token_;
};

/// A painted selectable item showing the selection fill and focus ring.
class RingSample final : public QWidget {
public:
    // `windowActive` is a fixed choice for the sample and does not follow the real window, so both
    // selection colours can be shown side by side on one board.
    RingSample(bool selected, bool focused, bool windowActive)
        : ring_(this, NVRadius::ring), windowActive_(windowActive) {
        setFixedSize(150, 44);
        // Not animated: the levels jump straight to 0 or 1, so a picture taken at once shows the
        // final state and not a frame of the fade.
        ring_.setSelected(selected, false);
        ring_.setFocused(focused, false);
    }

protected:
    // Paints in the order a selectable item needs: fill, then text, then ring. With the fill later
    // it would cover the text, and with the ring earlier the content could cover the ring.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = rect();
        // Calls the free function and not the ring's own `paintFill`, because that one picks its
        // colour from whether the host's window is active. Here the sample's own flag must decide,
        // while the level still comes from the ring.
        paintSelectionFill(painter, box, NVRadius::ring, ring_.selectedLevel(), windowActive_,
                           palette());
        painter.setPen(nvColor(NVColors::text, palette()));
        painter.setFont(NVTypography::body());
        // Only the left edge moves in, so the text is indented but stays centred over the full
        // height.
        painter.drawText(box.adjusted(NVSpacing::md, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                         QStringLiteral("Desk"));
        ring_.paintRing(painter, box);
    }

private:
    // Holds the host pointer given in the constructor and repaints that widget during a fade, so
    // it belongs to the sample as a member and lives no longer than it does.
    NVSelectionRing ring_;
    bool windowActive_;
};

/// Diagonal stripes, so that a translucent surface over them shows.
class Backdrop final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(nvShape(rect(), NVRadius::card), nvColor(NVColors::info, palette()));
        // Clips the stripes to the same rounded shape as the fill; without this their ends would
        // show in the corners outside it.
        painter.setClipPath(nvShape(rect(), NVRadius::card));
        painter.setPen(QPen(nvColor(NVColors::warning, palette()), 8));
        // Each stripe rises at 45 degrees from the bottom edge to the top, shifting right by the
        // widget's height. Starting at minus the height covers the top left corner too: at 200 by
        // 100, x runs from -100 to 188 in steps of 24, which makes 13 stripes.
        for (int x = -height(); x < width(); x += 24) {
            painter.drawLine(x, height(), x + height(), 0);
        }
    }
};

// Makes a captioned sample panel. It is returned without a parent, so the caller has to place it
// in a layout or board that takes it over.
QWidget* surface(NVSurfaceStyle style, qreal radius, bool bordered, const QString& caption) {
    auto* panel = new NVSurface(style, radius, bordered);
    auto* layout = new QVBoxLayout(panel);
    const int padding = qRound(NVSpacing::cardPadding);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->addWidget(label(caption, NVColors::text, NVTypography::body()));
    // One fixed size for each sample, whatever its caption, so that the panels differ only in
    // style and border.
    panel->setFixedSize(170, 72);
    return panel;
}

// Lists each colour token as a swatch beside its name. The cells have empty captions because the
// name is already part of the cell, and looping over the full token list means a new token appears
// without a change here.
QWidget* coloursScene() {
    std::vector<std::pair<QString, QWidget*>> items;
    for (const NVColors token : nvColorsAllCases) {
        auto* cell = new QWidget;
        auto* row = new QHBoxLayout(cell);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(qRound(NVSpacing::sm));
        row->addWidget(new Swatch(token));
        // The name is passed with its explicit length, so the conversion does not depend on a
        // terminating null.
        row->addWidget(
            label(QString::fromUtf8(name(token).data(), static_cast<qsizetype>(name(token).size())),
                  NVColors::text, NVTypography::body()));
        // The stretch takes up the spare width, which keeps swatch and name together at the left
        // of the cell.
        row->addStretch();
        cell->setMinimumWidth(240);
        items.emplace_back(QString(), cell);
    }
    return sceneBoard(items, 3);
}

// Shows each text style as a grid row: its name in the first column, a sample set in it in the
// second. The list is written by hand, so a style added to the type ramp needs an entry here to be
// seen. The fonts are built anew on each call and so reflect the application font at that moment.
QWidget* typeScene() {
    const std::pair<const char*, QFont> fonts[] = {
        {"largeTitle", NVTypography::largeTitle()},
        {"title", NVTypography::title()},
        {"sectionTitle", NVTypography::sectionTitle()},
        {"itemTitle", NVTypography::itemTitle()},
        {"body", NVTypography::body()},
        {"bodyEmphasized", NVTypography::bodyEmphasized()},
        {"subtitle", NVTypography::subtitle()},
        {"caption", NVTypography::caption()},
        {"numeric", NVTypography::numeric()},
        {"mono", NVTypography::mono()},
    };
    auto* board = new QWidget;
    board->setAutoFillBackground(true);
    auto* grid = new QGridLayout(board);
    const int padding = qRound(NVSpacing::windowPadding);
    grid->setContentsMargins(padding, padding, padding, padding);
    grid->setHorizontalSpacing(qRound(NVSpacing::xl));
    grid->setVerticalSpacing(qRound(NVSpacing::md));
    int row = 0;
    for (const auto& [token, font] : fonts) {
        // These two styles are meant to keep digits in line, so they get a sample of figures. Its
        // "1111 / 8888" puts a usually narrow digit beside a wide one, and the two groups come out
        // equally wide only when the digits share one width.
        const bool digits = QLatin1String(token) == QLatin1String("numeric") ||
                            QLatin1String(token) == QLatin1String("mono");
        const QString sample = digits ? QStringLiteral("2560 × 1440 · 119.88 Hz · 1111 / 8888")
                                      : QStringLiteral("Studio Display arrangement");
        grid->addWidget(
            label(QString::fromLatin1(token), NVColors::textSecondary, NVTypography::caption()),
            row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(label(sample, NVColors::text, font), row, 1,
                        Qt::AlignLeft | Qt::AlignVCenter);
        ++row;
    }
    // Nothing has shown the board yet, so it is sized here from its layout's hint.
    board->adjustSize();
    return board;
}

// Shows each icon token with its name and symbol, then one symbol outside the token list. The icon
// and the note beside it rest on the same theme lookup, so the note tells how the symbol was
// really drawn on the machine running the scene.
QWidget* iconsScene() {
    std::vector<std::pair<QString, QWidget*>> items;
    for (const auto& token : NVIcons::all) {
        auto* cell = new QWidget;
        auto* row = new QHBoxLayout(cell);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(qRound(NVSpacing::sm));
        row->addWidget(new NVSymbolView(token.symbol, NVColors::text, NVMetrics::tileIcon));
        // Made without a parent, so the labels added to it have none at first; they become
        // children of the cell when the layout is added to the row below.
        auto* names = new QVBoxLayout;
        names->setSpacing(0);
        names->addWidget(
            label(QString::fromUtf8(token.name.data(), static_cast<qsizetype>(token.name.size())),
                  NVColors::text, NVTypography::body()));
        QString symbol =
            QString::fromUtf8(token.symbol.data(), static_cast<qsizetype>(token.symbol.size()));
        if (symbolSource(token.symbol) != SymbolSource::theme) {
            symbol += QStringLiteral(" · drawn");
        }
        names->addWidget(label(symbol, NVColors::textSecondary, NVTypography::caption()));
        row->addLayout(names);
        row->addStretch();
        cell->setMinimumWidth(250);
        items.emplace_back(QString(), cell);
    }
    // A symbol from data that no theme has.
    auto* unknown = new QWidget;
    auto* row = new QHBoxLayout(unknown);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(qRound(NVSpacing::sm));
    // Ends up as a rounded square outline holding a capital G, the first letter of the name.
    row->addWidget(new NVSymbolView("gamecontroller", NVColors::text, NVMetrics::tileIcon));
    row->addWidget(label(QStringLiteral("gamecontroller · stand-in for a name no theme has"),
                         NVColors::textSecondary, NVTypography::caption()));
    row->addStretch();
    items.emplace_back(QString(), unknown);
    return sceneBoard(items, 4);
}

// Shows each surface style where its look can be judged: the floating one over stripes, the
// recessed one inside a card. The selection samples follow, covering selected, focused, both
// together, and selected in an inactive window.
QWidget* surfacesScene() {
    auto* floatingHost = new Backdrop;
    floatingHost->setFixedSize(200, 100);
    // Asks for a border on purpose: a floating surface does not allow one, so the sample should
    // appear without it.
    auto* floating = new NVSurface(NVSurfaceStyle::floating, NVRadius::sheet, true, floatingHost);
    auto* floatingLayout = new QVBoxLayout(floating);
    floatingLayout->setContentsMargins(12, 12, 12, 12);
    floatingLayout->addWidget(
        label(QStringLiteral("Floating"), NVColors::text, NVTypography::body()));
    // The backdrop has no layout, so the panel is placed by hand and stays put. In the 200 by 100
    // host, 170 by 72 at (15, 14) leaves 15 units at each side and 14 above and below.
    floating->setGeometry(15, 14, 170, 72);

    // Given no fixed size, unlike the other panels: its layout wraps the 170 by 72 sample in
    // margins of 12, which comes to 194 by 96.
    auto* recessedHost = new NVSurface(NVSurfaceStyle::card, NVRadius::card, true);
    auto* recessedLayout = new QVBoxLayout(recessedHost);
    recessedLayout->setContentsMargins(12, 12, 12, 12);
    recessedLayout->addWidget(
        surface(NVSurfaceStyle::recessed, NVRadius::card, false, QStringLiteral("Recessed")));

    return sceneBoard(
        {
            {QStringLiteral("card"),
             surface(NVSurfaceStyle::card, NVRadius::card, true, QStringLiteral("Card"))},
            {QStringLiteral("card, no border"),
             surface(NVSurfaceStyle::card, NVRadius::card, false, QStringLiteral("Card"))},
            {QStringLiteral("recessed, in a card"), recessedHost},
            {QStringLiteral("floating, border asked for"), floatingHost},
            {QStringLiteral("selected"), new RingSample(true, false, true)},
            {QStringLiteral("focused"), new RingSample(false, true, true)},
            {QStringLiteral("selected and focused"), new RingSample(true, true, true)},
            {QStringLiteral("selected, inactive window"), new RingSample(true, false, false)},
        },
        4);
}

// Covers the display kinds and the main, asleep and selected states, along with a missing detail
// line and a name long enough to test how the tile copes with little room.
QWidget* tilesScene() {
    using Tile = NVDisplayTile;
    using Kind = Tile::Kind;
    // Wraps the tile's constructor so that each sample states only its model and selection. The
    // callback does nothing, since a tile in a picture is not meant to act.
    const auto tile = [](Tile::Model model, bool selected = false) {
        auto* widget = new Tile(std::move(model), selected, std::nullopt, [] {});
        // Takes the larger of the hint and 168 by 96 in each direction separately: a hint of 150
        // by 110 would give 168 by 110. Small tiles line up while larger ones keep their full
        // size.
        widget->setFixedSize(widget->sizeHint().expandedTo(QSize(168, 96)));
        return widget;
    };
    return sceneBoard(
        {
            {QStringLiteral("built-in, main"),
             tile({"1", "Built-in Retina Display", std::nullopt, Kind::builtin, true, false})},
            {QStringLiteral("external, with detail"),
             tile({"2", "Studio Display", "5120 × 2880", Kind::external, false, false})},
            {QStringLiteral("virtual, asleep"),
             tile({"3", "Sidecar Canvas", "1920 × 1080", Kind::virtualDisplay, false, true})},
            {QStringLiteral("selected"),
             tile({"4", "Desk Left", "2560 × 1440", Kind::external, false, false}, true)},
            {QStringLiteral("long name"),
             tile({"5", "Conference Room Projector Behind The Glass Wall (North)", "3840 × 2160",
                   Kind::external, false, false})},
            {QStringLiteral("main and asleep"),
             tile({"6", "Studio Display", "5120 × 2880", Kind::external, true, true})},
        },
        3);
}

// Stacks the banners in one column to show the three severities, with and without a message. The
// first banner passes two handlers that do nothing, the second and fourth pass only the last one,
// and the third passes neither. The long message in the fourth shows how text of several lines
// sits in the banner.
QWidget* bannersScene() {
    using Severity = NVErrorBanner::Severity;
    auto* board = new QWidget;
    board->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(board);
    const int padding = qRound(NVSpacing::windowPadding);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(qRound(NVSpacing::md));
    column->addWidget(new NVErrorBanner(
        text("Couldn’t switch to “Desk”"),
        text("The display “Studio Display” did not come back after the change."), Severity::error,
        [] {}, [] {}));
    column->addWidget(
        new NVErrorBanner(text("Unsaved changes"), std::nullopt, Severity::warning, {}, [] {}));
    column->addWidget(new NVErrorBanner(text("This monitor does not report its brightness"),
                                        std::nullopt, Severity::info));
    column->addWidget(new NVErrorBanner(
        text("Brightness is simulated"),
        text("This display does not answer brightness requests over its cable, so the picture is "
             "dimmed in software instead. Colours stay the same, but the backlight keeps its "
             "power use. Connect the display over a cable that carries display data to control "
             "its backlight directly."),
        Severity::info, {}, [] {}));
    // The fixed width holds through the call to adjustSize, which is then left to settle the
    // height.
    board->setFixedWidth(560);
    board->adjustSize();
    return board;
}

// Puts the same editor side by side in its two states, so that any shift of the text between
// showing and editing is easy to spot.
QWidget* inlineEditorScene() {
    const auto editor = [](bool editing) {
        auto* widget = new NVInlineEditor(QStringLiteral("Home Office"), text("Group Name"),
                                          text("Group name"), NVTypography::title());
        widget->setFixedWidth(240);
        if (editing) {
            // Switched on after construction, since a new editor is used as it comes for the
            // "showing" sample.
            widget->setEditing(true);
        }
        return widget;
    };
    return sceneBoard(
        {{QStringLiteral("showing"), editor(false)}, {QStringLiteral("editing"), editor(true)}}, 2);
}

// Shows the empty state with all its parts, and then with only a title and a symbol.
QWidget* emptyStatesScene() {
    // Frames the content in a card with no margins of its own, so the spacing seen is the empty
    // state's. Both frames have the same fixed size, which shows how each content settles in equal
    // room.
    const auto framed = [](QWidget* content) {
        auto* panel = new NVSurface(NVSurfaceStyle::card, NVRadius::card, true);
        auto* layout = new QVBoxLayout(panel);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        panel->setFixedSize(340, 280);
        return panel;
    };
    auto* add = new QPushButton(QStringLiteral("New Group"));
    return sceneBoard(
        {
            {QStringLiteral("with an action"),
             framed(new NVEmptyState(text("No Display Groups"),
                                     text("Create a group to save how your displays are arranged."),
                                     std::string(NVIcons::group), add))},
            {QStringLiteral("without a message"),
             framed(
                 new NVEmptyState(text("No Results"), std::nullopt, std::string(NVIcons::search)))},
        },
        2);
}

// Shows the fullest header, with a message, symbol and button, above one with only a title, at a
// shared width of 480 so their alignment can be compared.
QWidget* sectionHeadersScene() {
    auto* board = new QWidget;
    board->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(board);
    const int padding = qRound(NVSpacing::windowPadding);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(qRound(NVSpacing::sectionGap));
    auto* addButton = new QPushButton(QStringLiteral("Add Display"));
    column->addWidget(new NVSectionHeader(text("Extra Docks"),
                                          text("Show a dock on the displays you choose."),
                                          std::string(NVIcons::dock), addButton));
    column->addWidget(new NVSectionHeader(text("Options")));
    board->setFixedWidth(480);
    board->adjustSize();
    return board;
}

}  // namespace

// The one function here visible to other files. Scenes are handed over as functions, not as
// finished widgets, so each reads fonts, palette and icons when it is run. A new scene needs its
// function above and a line here under its own name.
void registerScenes(SceneRegistry& registry) {
    registry.add("tokens-colours", coloursScene);
    registry.add("tokens-type", typeScene);
    registry.add("tokens-icons", iconsScene);
    registry.add("surfaces", surfacesScene);
    registry.add("display-tiles", tilesScene);
    registry.add("error-banners", bannersScene);
    registry.add("inline-editor", inlineEditorScene);
    registry.add("empty-states", emptyStatesScene);
    registry.add("section-headers", sectionHeadersScene);
}

}  // namespace norvane::DesignSystem::Views
