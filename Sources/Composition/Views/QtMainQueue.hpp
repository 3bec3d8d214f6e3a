#pragma once

#include <functional>

#include "CoreTypes/Support/MainQueue.hpp"

class QObject;

namespace norvane::Composition::Views {

/// The main queue of a Qt program: each post is a queued call on the
/// application object, run by its event loop in the order posted. Work
/// posted once the loop has ended is dropped with the application object.
class QtMainQueue final : public CoreTypes::MainQueue {
public:
    /// `application` must outlive every post.
    explicit QtMainQueue(QObject* application);
    void post(std::function<void()> work) override;
    [[nodiscard]] bool isCurrent() const override;

private:
    QObject* application_;
};

}  // namespace norvane::Composition::Views
