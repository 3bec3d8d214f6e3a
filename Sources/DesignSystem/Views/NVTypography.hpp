#pragma once

// The type ramp, built from the application font so that it follows the
// desktop's font and size.

#include <QtGui/QFont>

namespace norvane::DesignSystem::Views {

struct NVTypography {
    NVTypography() = delete;

    static QFont largeTitle();
    static QFont title();
    static QFont sectionTitle();
    static QFont itemTitle();
    static QFont body();
    static QFont bodyEmphasized();
    static QFont subtitle();
    static QFont caption();
    /// Subtitle size with digits of one width, so numbers in columns line up.
    static QFont numeric();
    /// The desktop's fixed-pitch font at subtitle size.
    static QFont mono();
};

}  // namespace norvane::DesignSystem::Views
