#pragma once

#include <memory>

#include "DDCKit/Gamma/GammaTable.hpp"
#include "Platform/Display/DisplayServices.hpp"

namespace norvane::DDCKit {

/// Transfer tables through the display services' gamma calls.
///
/// Tables are 256 samples unless the display takes 2 to 255. A read always
/// describes the display's whole ramp: when the display holds a table of
/// another length (a built-in panel holds 1024) it is resampled, so that
/// writing back what was read restores the display's curve.
class CoreGraphicsGammaAccess final : public GammaTableAccess {
public:
    /// Over the installed platform's display services.
    CoreGraphicsGammaAccess();
    /// `displays` may be null: then nothing can be read or written.
    explicit CoreGraphicsGammaAccess(std::shared_ptr<Platform::DisplayServices> displays);

    std::optional<GammaTable> table(std::uint32_t displayID) override;
    bool setTable(const GammaTable& table, std::uint32_t displayID) override;
    std::int64_t sampleCount(std::uint32_t displayID) override;

private:
    std::shared_ptr<Platform::DisplayServices> displays_;
};

}  // namespace norvane::DDCKit
