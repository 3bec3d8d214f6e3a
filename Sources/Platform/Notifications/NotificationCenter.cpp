/*
 * Keeps a flat list of observers under one mutex and finds the ones to call by comparing names. A
 * post works on a snapshot of shared handlers, so one removed midway stays alive until that post
 * is done.
 */
#include "Platform/Notifications/NotificationCenter.hpp"

#include <algorithm>
#include <utility>

namespace norvane::Platform {

NotificationCenter::Token NotificationCenter::addObserver(std::string name, Handler handler) {
    std::lock_guard lock(mutex_);
    const Token token = nextToken_++;
    observers_.push_back(
        {token, std::move(name), std::make_shared<const Handler>(std::move(handler))});
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [token](const Observer& o) { return o.token == token; });
}

void NotificationCenter::post(std::string_view name) {
    std::vector<std::shared_ptr<const Handler>> handlers;
    {
        std::lock_guard lock(mutex_);
        for (const auto& o : observers_) {
            if (o.name == name) {
                handlers.push_back(o.handler);
            }
        }
    }
    // The mutex is not recursive: a handler that posted or registered while it was held would
    // deadlock.
    for (const auto& handler : handlers) {
        // Calling an empty std::function throws, which would keep the later handlers from running.
        if (*handler) {
            (*handler)();
        }
    }
}

std::size_t NotificationCenter::observerCount(std::string_view name) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(
        observers_.begin(), observers_.end(), [&](const Observer& o) { return o.name == name; }));
}

}  // namespace norvane::Platform
