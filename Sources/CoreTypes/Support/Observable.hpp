#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace norvane::CoreTypes {

/// Keeps an observer registered while it lives.
class Connection {
public:
    Connection() = default;
    explicit Connection(std::function<void()> disconnect) : disconnect_(std::move(disconnect)) {}
    Connection(Connection&& o) noexcept : disconnect_(std::exchange(o.disconnect_, nullptr)) {}
    Connection& operator=(Connection&& o) noexcept {
        if (this != &o) {
            disconnect();
            disconnect_ = std::exchange(o.disconnect_, nullptr);
        }
        return *this;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { disconnect(); }

    void disconnect() {
        if (disconnect_) {
            auto d = std::exchange(disconnect_, nullptr);
            d();
        }
    }

private:
    std::function<void()> disconnect_;
};

/// A synchronous signal for objects confined to one thread (view models).
/// Slots may connect or disconnect from inside an emission; a slot removed
/// during an emission is not called afterwards.
template <class... Args>
class Signal {
public:
    Signal() : slots_(std::make_shared<Slots>()) {}
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    [[nodiscard]] Connection connect(std::function<void(const Args&...)> slot) {
        const auto id = ++slots_->nextID;
        slots_->map.emplace(id,
                            std::make_shared<std::function<void(const Args&...)>>(std::move(slot)));
        std::weak_ptr<Slots> weak = slots_;
        return Connection([weak, id] {
            if (auto s = weak.lock()) {
                s->map.erase(id);
            }
        });
    }

    /// Slots connected during the emission are first called by the next one.
    void emit(const Args&... args) const {
        // Held locally: a slot may destroy this signal's owner mid-emission.
        const auto slots = slots_;
        std::vector<std::pair<std::uint64_t, std::weak_ptr<std::function<void(const Args&...)>>>>
            snapshot;
        snapshot.reserve(slots->map.size());
        for (auto& [id, fn] : slots->map) {
            snapshot.emplace_back(id, fn);
        }
        for (auto& [id, weakFn] : snapshot) {
            if (!slots->map.contains(id)) {
                continue;
            }
            if (auto fn = weakFn.lock()) {
                (*fn)(args...);
            }
        }
    }

    [[nodiscard]] std::size_t slotCount() const { return slots_->map.size(); }

private:
    struct Slots {
        std::map<std::uint64_t, std::shared_ptr<std::function<void(const Args&...)>>> map;
        std::uint64_t nextID = 0;
    };
    std::shared_ptr<Slots> slots_;
};

/// An observable value: `set` notifies only when the value changes. Confined
/// to one thread, like `Signal`.
template <class T>
class Property {
public:
    Property() = default;
    explicit Property(T initial) : value_(std::move(initial)) {}

    [[nodiscard]] const T& get() const { return value_; }
    [[nodiscard]] const T& operator()() const { return value_; }

    /// True when the value changed and observers were told.
    bool set(T value) {
        if (value_ == value) {
            return false;
        }
        value_ = std::move(value);
        changed_.emit(value_);
        return true;
    }

    [[nodiscard]] Connection observe(std::function<void(const T&)> observer) {
        return changed_.connect(std::move(observer));
    }

private:
    T value_{};
    Signal<T> changed_;
};

}  // namespace norvane::CoreTypes
