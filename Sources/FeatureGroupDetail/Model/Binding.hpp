#pragma once

#include <functional>

namespace norvane::FeatureGroupDetail {

/// A two-way view of one value that someone else owns, for a view that
/// reads and writes it without knowing the owner.
template <class T>
struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;
};

}  // namespace norvane::FeatureGroupDetail
