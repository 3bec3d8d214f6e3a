/*
 * Defines the editor's texts by expanding one shared list twice, once into functions and once into
 * the table of names and texts, so the two can't drift apart. The texts that take a value are
 * written by hand and are not in that table.
 */
#include "FeatureGroupDetail/Localization/GroupDetailStrings.hpp"

namespace norvane::FeatureGroupDetail {

using CoreTypes::LocalizableText;

#define GROUP_DETAIL_TEXT(name, english)                                                          \
    LocalizableText GroupDetailStrings::name() { return LocalizableText(english); }
#include "FeatureGroupDetail/Localization/GroupDetailTextList.inc"
#undef GROUP_DETAIL_TEXT

const std::vector<std::pair<std::string_view, LocalizableText>>& GroupDetailStrings::all() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<std::pair<std::string_view, LocalizableText>> texts{
#define GROUP_DETAIL_TEXT(name, english) {#name, LocalizableText(english)},
#include "FeatureGroupDetail/Localization/GroupDetailTextList.inc"
#undef GROUP_DETAIL_TEXT
    };
    return texts;
}

LocalizableText GroupDetailStrings::headroom(double value,
                                             const CoreTypes::NumberFormatter& numbers) {
    return LocalizableText(
        "%@\u00D7 headroom",
        {numbers.string(value, CoreTypes::NumberStyle{.minimumFractionDigits = 0,
                                                      .maximumFractionDigits = 1})});
}

LocalizableText GroupDetailStrings::displayCount(std::size_t count) {
    if (count == 1) {
        return LocalizableText("1 display");
    }
    // The count is cast to the 64-bit signed type that %lld stands for.
    return LocalizableText("%lld displays", {static_cast<std::int64_t>(count)});
}

}  // namespace norvane::FeatureGroupDetail
