/*
 * Builds the text styles by scaling the application's font and setting its weight, except the
 * fixed-pitch one, which starts from the system's fixed font and borrows only the subtitle's size.
 * Nothing is cached, so a call made after the application font changes gives the new sizes.
 */
#include "DesignSystem/Views/NVTypography.hpp"

#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>

namespace norvane::DesignSystem::Views {

namespace {

// Sizes relative to the body text, and the smallest size any style gets.
constexpr qreal kLargeTitleScale = 1.9;
constexpr qreal kTitleScale = 1.3;
constexpr qreal kSubtitleScale = 0.92;
constexpr qreal kCaptionScale = 0.85;
constexpr qreal kSmallestPoints = 7.5;

QFont scaled(qreal scale, QFont::Weight weight = QFont::Normal) {
    QFont font = QGuiApplication::font();
    // A font sized in pixels reports -1 points, hence the fallback of 10. The floor then applies
    // to the scaled size: a base of 8 gives a caption of 6.8, raised to 7.5, while a base of 11
    // gives 9.35.
    const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    font.setPointSizeF(std::max(kSmallestPoints, base * scale));
    font.setWeight(weight);
    return font;
}

bool hasEvenDigits(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char digit = '1'; digit <= '9'; ++digit) {
        if (!qFuzzyCompare(metrics.horizontalAdvance(QLatin1Char(digit)), zero)) {
            return false;
        }
    }
    return true;
}

}  // namespace

QFont NVTypography::largeTitle() {
    return scaled(kLargeTitleScale, QFont::DemiBold);
}
QFont NVTypography::title() {
    return scaled(kTitleScale, QFont::DemiBold);
}
QFont NVTypography::sectionTitle() {
    return scaled(1.0, QFont::Bold);
}
QFont NVTypography::itemTitle() {
    return scaled(1.0, QFont::Medium);
}
QFont NVTypography::body() {
    return scaled(1.0);
}
QFont NVTypography::bodyEmphasized() {
    return scaled(1.0, QFont::DemiBold);
}
QFont NVTypography::subtitle() {
    return scaled(kSubtitleScale);
}
QFont NVTypography::caption() {
    return scaled(kCaptionScale);
}

QFont NVTypography::numeric() {
    QFont font = subtitle();
    if (hasEvenDigits(font)) {
        return font;
    }
    // Qt 6.4 cannot ask a font for its tabular-figures feature, so take a
    // proportional family whose digits are tabular by design.
    QFont tabular = font;
    // Replaces only the family list; the subtitle's size and weight carry over from the copy.
    tabular.setFamilies({QStringLiteral("DejaVu Sans")});
    return tabular;
}

QFont NVTypography::mono() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(subtitle().pointSizeF());
    // QFontInfo describes the font actually matched, whereas QFont holds only the request, so this
    // catches a "fixed" font that resolves to a proportional one.
    if (!QFontInfo(font).fixedPitch()) {
        font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
    }
    return font;
}

}  // namespace norvane::DesignSystem::Views
