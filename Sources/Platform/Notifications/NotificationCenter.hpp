#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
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

/// Observers registered on one centre for the life of this object: destroying
/// it removes them all. An observer's owner keeps one, so that its observation
/// lasts exactly as long as the owner.
class ObserverRegistration {
public:
    ObserverRegistration() = default;
    explicit ObserverRegistration(std::shared_ptr<NotificationCenter> center)
        : center_(std::move(center)) {}
    ObserverRegistration(ObserverRegistration&& other) noexcept
        : center_(std::move(other.center_)), tokens_(std::move(other.tokens_)) {}
    ObserverRegistration& operator=(ObserverRegistration&& other) noexcept {
        if (this != &other) {
            removeAll();
            center_ = std::move(other.center_);
            tokens_ = std::move(other.tokens_);
        }
        return *this;
    }
    ObserverRegistration(const ObserverRegistration&) = delete;
    ObserverRegistration& operator=(const ObserverRegistration&) = delete;
    ~ObserverRegistration() { removeAll(); }

    /// Registers `handler` for `name` on the centre; the tokens are kept in
    /// registration order.
    void add(std::string name, NotificationCenter::Handler handler) {
        tokens_.push_back(center_->addObserver(std::move(name), std::move(handler)));
    }
    [[nodiscard]] const std::vector<NotificationCenter::Token>& tokens() const { return tokens_; }

    /// Removes every observer now.
    void removeAll() {
        if (center_) {
            for (const auto token : tokens_) {
                center_->removeObserver(token);
            }
        }
        tokens_.clear();
    }

private:
    std::shared_ptr<NotificationCenter> center_;
    std::vector<NotificationCenter::Token> tokens_;
};

}  // namespace norvane::Platform
