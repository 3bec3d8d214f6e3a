#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CoreTypes/Model/VirtualDisplaySpec.hpp"

namespace norvane::FeatureTemplatePicker {

/// Why a custom display description cannot become a virtual display.
enum class CustomTemplateError : std::uint8_t { invalidPixelSize, invalidRefreshRate, invalidRotation };

/// An aspect ratio as written (16:9, never reduced), both terms at least 1.
struct DisplayShape {
    int width = 1;
    int height = 1;

    /// "16:9"; also the shape's identity.
    [[nodiscard]] std::string label() const;
    [[nodiscard]] std::string id() const { return label(); }
    [[nodiscard]] double ratio() const;

    /// The height for `width` at this ratio, rounded half away from zero and
    /// then made even (an odd result moves one step further from zero).
    [[nodiscard]] int heightForWidth(int width) const;
    /// The widths of the standard table whose height stays within
    /// `maximumDimension`.
    [[nodiscard]] std::vector<int> offeredWidths() const;

    /// The shapes offered in the form, in order.
    static const std::vector<DisplayShape>& common();
    static constexpr int maximumDimension = 16384;
    /// The offered shape closest to width / height, the earlier winning a tie;
    /// nothing unless both are at least 1.
    static std::optional<DisplayShape> nearest(std::int64_t width, std::int64_t height);

    bool operator==(const DisplayShape&) const = default;
};

struct DisplayDiagonal {
    DisplayDiagonal() = delete;

    static constexpr double defaultInches = 27.0;
    /// The diagonals offered in the form, in inches.
    static const std::vector<double>& common();

    /// √(w² + h²) / diagonal; nothing unless both sizes are at least 1 and the
    /// diagonal is above 0.
    static std::optional<double> pixelsPerInch(std::int64_t width, std::int64_t height,
                                               double diagonalInches);
    /// The same formula the other way round.
    static std::optional<double> diagonalInches(std::int64_t width, std::int64_t height,
                                                double pixelsPerInch);
};

/// A display described by hand, mostly as typed text.
class CustomTemplateDraft {
public:
    std::string name{};
    std::string pixelWidthText{};
    std::string pixelHeightText{};
    std::string refreshRateText{"60"};
    bool hiDPI = false;
    int rotation = 0;
    double diagonalInches = DisplayDiagonal::defaultInches;

    static constexpr std::array<int, 4> allowedRotations{0, 90, 180, 270};
    static constexpr std::int64_t minimumPixelDimension = 1;
    static constexpr std::int64_t maximumPixelDimension = 32768;
    static constexpr double minimumRefreshRate = 1.0;
    /// As high as a virtual display can run: a faster rate could be typed and
    /// saved but never created.
    static constexpr double maximumRefreshRate = 480.0;
    /// Offered in the form; validation does not check it.
    static constexpr double minimumDiagonal = 5.0;
    static constexpr double maximumDiagonal = 120.0;

    [[nodiscard]] const std::optional<DisplayShape>& shape() const { return shape_; }
    /// Re-derives the height text from the width text when the new shape is
    /// set and the width reads.
    void setShape(std::optional<DisplayShape> shape);
    /// Stores a width chosen from a menu and re-derives the height from the
    /// shape.
    void setWidth(std::int64_t width);

    /// A new description with a fresh identifier on every successful call,
    /// or the first thing wrong. A HiDPI display's odd side is raised by one
    /// pixel (it must halve evenly), and the name and density follow the
    /// raised size; the density is capped at what a display can take.
    [[nodiscard]] std::variant<CoreTypes::VirtualDisplaySpec, CustomTemplateError> validated() const;
    [[nodiscard]] std::optional<CoreTypes::VirtualDisplaySpec> makeSpec() const;
    [[nodiscard]] std::optional<CustomTemplateError> validationError() const;
    /// The density of the typed size at the chosen diagonal.
    [[nodiscard]] std::optional<double> pixelsPerInch() const;

    /// A whole pixel count within the allowed range, or nothing.
    static std::optional<std::int64_t> dimension(std::string_view text);
    /// A refresh rate within the allowed range, read without regard to
    /// locale, or nothing.
    static std::optional<double> rate(std::string_view text);

    bool operator==(const CustomTemplateDraft&) const = default;

private:
    std::optional<DisplayShape> shape_{};
};

/// Makes a description the picker hands over one a virtual display can be
/// created from: a HiDPI display's odd side is raised by one pixel, the
/// refresh rate is capped at the highest a virtual display runs and the
/// density at the highest it takes.
CoreTypes::VirtualDisplaySpec creatable(CoreTypes::VirtualDisplaySpec spec);

/// "1920 × 1080".
std::string pixelSizeText(std::int64_t width, std::int64_t height);

/// An odd side raised by one, so that it halves evenly; the largest count,
/// which cannot be raised, is lowered instead.
std::int64_t evenUp(std::int64_t pixels);

}  // namespace norvane::FeatureTemplatePicker
