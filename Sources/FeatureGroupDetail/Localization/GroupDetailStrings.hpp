#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "CoreTypes/Text/LocalizableText.hpp"
#include "CoreTypes/Text/NumberText.hpp"

namespace norvane::FeatureGroupDetail {

/// The group editor's fixed texts, each keyed by its English wording in the
/// app's table.
struct GroupDetailStrings {
    GroupDetailStrings() = delete;

#define GROUP_DETAIL_TEXT(name, english) static CoreTypes::LocalizableText name();
#include "FeatureGroupDetail/Localization/GroupDetailTextList.inc"
#undef GROUP_DETAIL_TEXT

    /// Every text with its member name, in declaration order.
    static const std::vector<std::pair<std::string_view, CoreTypes::LocalizableText>>& all();

    /// "1.5× headroom": the number with at most one fraction digit, in the
    /// given number format.
    static CoreTypes::LocalizableText headroom(
        double value, const CoreTypes::NumberFormatter& numbers = CoreTypes::NumberFormatter());

    /// "1 display", else "%lld displays" with the count (none included).
    static CoreTypes::LocalizableText displayCount(std::size_t count);
};

}  // namespace norvane::FeatureGroupDetail
