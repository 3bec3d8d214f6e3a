#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace norvane::Platform {

/// One inotify instance and the thread that reads it: the plumbing that the
/// file and folder watches share. Each watch owns its own instance, so that
/// removing one watch never touches another (within one instance a second
/// watch on the same file gets the same watch descriptor).
///
/// Destruction wakes the reader with an eventfd and waits for it to let go
/// before the descriptors are closed, so a descriptor number is never read
/// after it could have been reused. Destroyed from its own handler, the
/// reader ends after that call and closes the descriptors itself.
class InotifyReader {
public:
    struct Event {
        int watchDescriptor = -1;
        std::uint32_t mask = 0;
        /// The entry's name for events inside a watched folder, else empty.
        std::string name;
    };
    using Handler = std::function<void(const Event&)>;

    /// Nothing when the instance or its wake-up descriptor cannot be made.
    /// `handler` runs on the reader's thread, one event at a time.
    static std::unique_ptr<InotifyReader> open(Handler handler);
    ~InotifyReader();
    InotifyReader(const InotifyReader&) = delete;
    InotifyReader& operator=(const InotifyReader&) = delete;

    /// The watch descriptor, or -1 with errno set.
    int addWatch(const std::filesystem::path& path, std::uint32_t mask);

private:
    struct State;
    explicit InotifyReader(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

}  // namespace norvane::Platform
