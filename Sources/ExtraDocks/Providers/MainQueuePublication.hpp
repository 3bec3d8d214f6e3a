#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "CoreTypes/Support/MainQueue.hpp"

namespace norvane::ExtraDocks {

/// A notification handler for `publisher`: each notification, on whatever
/// thread it is posted, becomes one main-queue task that calls `publish` on
/// the publisher if it still exists. Notifications are never merged, and the
/// handler does not keep the publisher alive.
template <class Publisher>
std::function<void()> publishOnMainQueue(const std::shared_ptr<Publisher>& publisher,
                                         void (Publisher::*publish)(),
                                         std::shared_ptr<CoreTypes::MainQueue> mainQueue) {
    return [weak = std::weak_ptr<Publisher>(publisher), publish, queue = std::move(mainQueue)] {
        queue->post([weak, publish] {
            if (auto self = weak.lock()) {
                ((*self).*publish)();
            }
        });
    };
}

}  // namespace norvane::ExtraDocks
