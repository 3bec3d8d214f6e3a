#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::Platform {

/// Named notifications broadcast within the process. Observers run on the
/// thread that posts, in registration order; no lock is held while they run,
/// so an observer may post, add or remove observers itself.
class NotificationCenter {
public:
    using Handler = std::function<void()>;

    /// Identifies one registration for removal; 0 is never handed out.
    using Token = std::uint64_t;

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    /// Calls `handler` for every later post of `name`, from any sender.
    Token addObserver(std::string name, Handler handler);
    /// Removing an unknown or already removed token does nothing. A post that
    /// is running on another thread may still call the handler once.
    void removeObserver(Token token);
    /// Calls every observer of `name` that is registered when the post starts.
    void post(std::string_view name);

    [[nodiscard]] std::size_t observerCount(std::string_view name) const;

private:
    struct Observer {
        Token token;
        std::string name;
        std::shared_ptr<const Handler> handler;
    };

    mutable std::mutex mutex_;
    std::vector<Observer> observers_;
    Token nextToken_ = 1;
};

}  // namespace norvane::Platform
