/*
 * Turns a display described as typed text into a description a virtual display can be made from,
 * or into the first reason it cannot be. Text passes through dimension and rate, which refuse
 * whatever they cannot read in full or find out of range, and validated checks their results,
 * evens the sides for HiDPI and fills the description. makeSpec and validationError each run
 * validated and keep one half of its answer, so they cannot disagree about a draft. Setting a
 * shape or width rewrites the size texts, and validated later reads those texts, not the shape.
 * creatable applies the same evening and caps to descriptions that did not come from a draft.
 */
#include "FeatureTemplatePicker/CustomTemplateDraft.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "CoreTypes/Text/Unicode.hpp"
#include "CoreTypes/Uuid.hpp"
#include "VirtualDisplayKit/VirtualDisplayGeometry.hpp"

namespace norvane::FeatureTemplatePicker {

using CoreTypes::VirtualDisplaySpec;
using VirtualDisplayKit::VirtualDisplayGeometry;

namespace {

// Kept in ascending order: offeredWidths preserves the order, and the form relies on it to take
// the first width that is large enough, or the last as the largest.
constexpr std::array<int, 22> kWidths{1280, 1440, 1600, 1920, 2048, 2560, 2880, 3008,
                                      3200, 3440, 3840, 4096, 5120, 5760, 6016, 6144,
                                      7680, 8192, 10240, 11520, 15360, 16384};

std::optional<double> density(std::int64_t width, std::int64_t height, double diagonal) {
    return DisplayDiagonal::pixelsPerInch(width, height, diagonal);
}

}  // namespace

std::string DisplayShape::label() const {
    return std::to_string(width) + ":" + std::to_string(height);
}

double DisplayShape::ratio() const { return static_cast<double>(width) / height; }

// Works in doubles and rounds before the parity step. At 21:9 a width of 2560 gives 1097.14, which
// rounds to 1097, is odd and so becomes 1098.
int DisplayShape::heightForWidth(int forWidth) const {
    const double exact = forWidth / ratio();
    // The limit stops one short of the largest int, so that the step to an even number below
    // cannot overflow.
    const double rounded = std::round(exact);
    // Out of range only for shapes and widths the form never offers.
    if (!std::isfinite(rounded) || std::abs(rounded) > std::numeric_limits<int>::max() - 1) {
        return 0;
    }
    auto result = static_cast<int>(rounded);
    // The remainder of a negative odd number is -1 in C++, so the test is against 0 and not 1.
    if (result % 2 != 0) {
        result += result > 0 ? 1 : -1;
    }
    return result;
}

// The test uses the rounded, even height. For a 9:16 shape, 8192 gives 14564 and is kept, while
// 10240 gives 18204 and is dropped.
std::vector<int> DisplayShape::offeredWidths() const {
    std::vector<int> widths;
    for (const int w : kWidths) {
        if (heightForWidth(w) <= maximumDimension) {
            widths.push_back(w);
        }
    }
    return widths;
}

const std::vector<DisplayShape>& DisplayShape::common() {
    static const std::vector<DisplayShape> shapes{{1, 1},   {4, 3},  {3, 2},  {16, 10},
                                                  {16, 9},  {21, 9}, {32, 9}, {32, 10}};
    return shapes;
}

std::optional<DisplayShape> DisplayShape::nearest(std::int64_t width, std::int64_t height) {
    if (width < 1 || height < 1) {
        return std::nullopt;
    }
    const double wanted = static_cast<double>(width) / static_cast<double>(height);
    std::optional<DisplayShape> best;
    double bestDistance = 0;
    for (const auto& shape : common()) {
        const double distance = std::abs(shape.ratio() - wanted);
        // The first shape is taken whatever its distance. After that the strict comparison lets an
        // equally close later shape lose.
        if (!best || distance < bestDistance) {
            best = shape;
            bestDistance = distance;
        }
    }
    return best;
}

const std::vector<double>& DisplayDiagonal::common() {
    static const std::vector<double> diagonals{11, 12, 13, 14, 15, 16, 21.5, 24, 27,
                                               32, 34, 38, 40, 42, 49, 55, 65, 77};
    return diagonals;
}

std::optional<double> DisplayDiagonal::pixelsPerInch(std::int64_t width, std::int64_t height,
                                                     double diagonalInches) {
    // Written as a negated comparison so that a NaN diagonal is refused along with zero and
    // negative ones.
    if (width < 1 || height < 1 || !(diagonalInches > 0)) {
        return std::nullopt;
    }
    // For 3840 by 2160 at 27 inches, the diagonal is 4405.8 pixels, which gives about 163 pixels
    // per inch.
    return std::hypot(static_cast<double>(width), static_cast<double>(height)) / diagonalInches;
}

std::optional<double> DisplayDiagonal::diagonalInches(std::int64_t width, std::int64_t height,
                                                      double pixelsPerInch) {
    if (width < 1 || height < 1 || !(pixelsPerInch > 0)) {
        return std::nullopt;
    }
    return std::hypot(static_cast<double>(width), static_cast<double>(height)) / pixelsPerInch;
}

// The sign is taken off by hand, because from_chars reads no plus sign. "+1920" gives 1920, while
// "-5" reads as a number and then fails the range check.
std::optional<std::int64_t> CustomTemplateDraft::dimension(std::string_view text) {
    const auto trimmed = CoreTypes::Unicode::trimmingSpacesAndTabs(text);
    std::string_view digits = trimmed;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Insisting on digits after the sign matters, since from_chars accepts a minus of its own:
    // "--5" would otherwise be read as -5 and negated to 5.
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;  // beyond 64 bits
    }
    // Cannot overflow: the digits were read as a non-negative 64-bit value, and each of those has
    // a negative counterpart.
    if (negative) {
        value = -value;
    }
    if (value < minimumPixelDimension || value > maximumPixelDimension) {
        return std::nullopt;
    }
    return value;
}

// Accepts decimals and exponents, so "59.94" and "5.994e1" give the same rate. The decimal mark is
// a point wherever the program runs.
std::optional<double> CustomTemplateDraft::rate(std::string_view text) {
    const auto trimmed = CoreTypes::Unicode::trimmingSpacesAndTabs(text);
    std::string_view number = trimmed;
    // from_chars takes a minus sign but not a plus sign.
    if (!number.empty() && number.front() == '+') {
        number.remove_prefix(1);
        if (!number.empty() && (number.front() == '+' || number.front() == '-')) {
            return std::nullopt;
        }
    }
    if (number.empty()) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value,
                                              std::chars_format::general);
    // The whole text must be used up. "60Hz" stops at the H and "59,94" at the comma, and both are
    // refused instead of being cut to the part that was read.
    if (error != std::errc{} || end != number.data() + number.size()) {
        return std::nullopt;
    }
    if (!(value >= minimumRefreshRate && value <= maximumRefreshRate)) {
        return std::nullopt;  // NaN fails here too
    }
    return value;
}

void CustomTemplateDraft::setShape(std::optional<DisplayShape> shape) {
    shape_ = std::move(shape);
    // Clearing the shape, or setting one while the width does not read, leaves the height text as
    // it was. A width that reads is at most 32768, so the cast to int keeps its value.
    if (shape_) {
        if (const auto width = dimension(pixelWidthText)) {
            pixelHeightText = std::to_string(shape_->heightForWidth(static_cast<int>(*width)));
        }
    }
}

// The text is written first because setShape reads the width back from it. With a shape of 16:9,
// 1920 sets the height to 1080; with no shape the height stays.
void CustomTemplateDraft::setWidth(std::int64_t width) {
    pixelWidthText = std::to_string(width);
    setShape(shape_);
}

std::string pixelSizeText(std::int64_t width, std::int64_t height) {
    return std::to_string(width) + " \u00D7 " + std::to_string(height);
}

// Negative odd counts also move up, towards zero: -3 becomes -2, and 1921 becomes 1922.
std::int64_t evenUp(std::int64_t pixels) {
    if (pixels % 2 == 0) {
        return pixels;
    }
    // The largest count has no even number above it.
    return pixels == std::numeric_limits<std::int64_t>::max() ? pixels - 1 : pixels + 1;
}

// The checks run in the order size, refresh rate, rotation, and the first failure is returned
// alone, so a draft with several faults reports them one at a time as they are corrected.
std::variant<VirtualDisplaySpec, CustomTemplateError> CustomTemplateDraft::validated() const {
    auto width = dimension(pixelWidthText);
    auto height = dimension(pixelHeightText);
    if (!width || !height) {
        return CustomTemplateError::invalidPixelSize;
    }
    const auto hertz = rate(refreshRateText);
    if (!hertz) {
        return CustomTemplateError::invalidRefreshRate;
    }
    if (std::find(allowedRotations.begin(), allowedRotations.end(), rotation) ==
        allowedRotations.end()) {
        return CustomTemplateError::invalidRotation;
    }
    // Must come before the name and density are worked out. An unnamed HiDPI draft of 1921 by 1081
    // becomes 1922 by 1082 and is named after that size.
    if (hiDPI) {
        // 32767 raises to 32768, still in range.
        width = evenUp(*width);
        height = evenUp(*height);
    }
    auto trimmedName = CoreTypes::Unicode::trimmingWhitespace(name);
    VirtualDisplaySpec spec;
    spec.id = CoreTypes::Uuid::random();
    spec.name = trimmedName.empty() ? pixelSizeText(*width, *height) : std::move(trimmedName);
    spec.pixelWidth = *width;
    spec.pixelHeight = *height;
    spec.refreshRate = *hertz;
    spec.hiDPI = hiDPI;
    spec.rotation = rotation;
    spec.dynamicRange = CoreTypes::DynamicRange::standard;
    // A diagonal that is not above 0 yields no density, and the override then keeps the
    // description's initial value.
    if (const auto ppi = density(*width, *height, diagonalInches)) {
        spec.targetPPIOverride = std::min(*ppi, VirtualDisplayGeometry::kMaxTargetPPI);
    }
    return spec;
}

std::optional<VirtualDisplaySpec> CustomTemplateDraft::makeSpec() const {
    auto result = validated();
    if (auto* spec = std::get_if<VirtualDisplaySpec>(&result)) {
        return std::move(*spec);
    }
    return std::nullopt;
}

std::optional<CustomTemplateError> CustomTemplateDraft::validationError() const {
    const auto result = validated();
    if (const auto* error = std::get_if<CustomTemplateError>(&result)) {
        return *error;
    }
    return std::nullopt;
}

// Repeats the evening done by validated so that the number shown fits the size that would be
// saved. It ignores refresh rate and rotation, so it can answer while validated still reports an
// error, and it does not apply the density cap.
std::optional<double> CustomTemplateDraft::pixelsPerInch() const {
    auto width = dimension(pixelWidthText);
    auto height = dimension(pixelHeightText);
    if (!width || !height) {
        return std::nullopt;
    }
    if (hiDPI) {
        width = evenUp(*width);
        height = evenUp(*height);
    }
    return density(*width, *height, diagonalInches);
}

// Limits from above only: a size out of range or a rate of 0 passes through unchanged, and the
// caller has to check for it. Applying it twice gives the same result as once.
VirtualDisplaySpec creatable(VirtualDisplaySpec spec) {
    if (spec.hiDPI) {
        spec.pixelWidth = evenUp(spec.pixelWidth);
        spec.pixelHeight = evenUp(spec.pixelHeight);
    }
    spec.refreshRate = std::min(spec.refreshRate, VirtualDisplayGeometry::kMaxRefreshRate);
    if (spec.targetPPIOverride) {
        spec.targetPPIOverride =
            std::min(*spec.targetPPIOverride, VirtualDisplayGeometry::kMaxTargetPPI);
    }
    return spec;
}

}  // namespace norvane::FeatureTemplatePicker
