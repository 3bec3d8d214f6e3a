/*
 * Wraps another set of file operations so that tests can provoke failures and see what was called.
 * Nearly every operation first passes through enter, which runs a matching hook, records the call
 * and throws if a rule matches; only then is the call handed to real_. A provoked failure
 * therefore happens instead of the real step, not after it. Files opened here are kept in a map
 * from handle to path, so that writes and flushes, which get only a handle, can be matched by name
 * too. The lock is released before real_ is called, so slow file work on one thread does not hold
 * up the others.
 */
#include "FaultyFileOperations.hpp"

#include <algorithm>

namespace norvane::Persistence::testing {

namespace fs = std::filesystem;

namespace {

// Each thread has its own number, starting at 0; a thread started during an operation does not
// inherit it.
thread_local int currentOperation = 0;

// Compares only the last path component. "config*" matches "config.json" in any folder and "*"
// matches everything, but a star anywhere except at the end is an ordinary character.
bool matches(const std::string& pattern, const fs::path& path) {
    if (pattern.empty()) {
        return true;
    }
    const std::string name = path.filename().string();
    if (pattern.back() == '*') {
        return name.starts_with(std::string_view(pattern).substr(0, pattern.size() - 1));
    }
    return name == pattern;
}

}  // namespace

void FaultyFileOperations::fail(FileOp op, int code, std::string name, int times) {
    std::lock_guard lock(mutex_);
    rules_.push_back(Rule{op, code, std::move(name), times});
}

void FaultyFileOperations::before(FileOp op, std::string name, std::function<void()> action) {
    std::lock_guard lock(mutex_);
    hooks_.push_back(Hook{op, std::move(name), std::move(action)});
}

void FaultyFileOperations::hide(std::string name) {
    std::lock_guard lock(mutex_);
    hidden_.push_back(std::move(name));
}

// The recorded calls and the open handles stay, so earlier calls can still be checked and files
// still open keep their names.
void FaultyFileOperations::clearFailures() {
    std::lock_guard lock(mutex_);
    rules_.clear();
    hidden_.clear();
    hooks_.clear();
    halfWrites_ = false;
}

std::vector<FaultyFileOperations::Call> FaultyFileOperations::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// The name is compared exactly, without the star patterns. Calls that a rule made fail count as
// well.
bool FaultyFileOperations::called(FileOp op, std::string_view name) const {
    std::lock_guard lock(mutex_);
    return std::any_of(calls_.begin(), calls_.end(),
                       [&](const Call& c) { return c.op == op && c.path.filename() == name; });
}

void FaultyFileOperations::setOperation(int operation) {
    currentOperation = operation;
}

void FaultyFileOperations::enter(FileOp op, const fs::path& path) {
    std::function<void()> action;
    {
        std::lock_guard lock(mutex_);
        const auto hook = std::find_if(hooks_.begin(), hooks_.end(), [&](const Hook& h) {
            return h.op == op && matches(h.name, path);
        });
        if (hook != hooks_.end()) {
            // Taken out of the list before it runs, so it fires once even if the action itself
            // makes a matching call.
            action = std::move(hook->action);
            hooks_.erase(hook);
        }
    }
    // Outside the lock: the action may go through these operations too.
    if (action) {
        action();
    }
    std::lock_guard lock(mutex_);
    // Recorded after the hook, so calls made by its action come earlier in the list, and before
    // the rules, so failed calls are listed too.
    calls_.push_back(Call{op, path, std::this_thread::get_id(), currentOperation});
    for (auto& rule : rules_) {
        // With times 2 the count goes 2, 1, 0 and the third call passes; a negative count never
        // changes. The first matching rule throws, so later ones are not used up by that call.
        if (rule.op == op && rule.times != 0 && matches(rule.name, path)) {
            if (rule.times > 0) {
                --rule.times;
            }
            throw FileError(rule.code);
        }
    }
}

fs::path FaultyFileOperations::pathOf(Handle file) const {
    std::lock_guard lock(mutex_);
    const auto it = open_.find(file);
    // An unknown handle gives an empty path, which only the patterns "" and "*" match.
    return it == open_.end() ? fs::path() : it->second;
}

bool FaultyFileOperations::exists(const fs::path& path) {
    enter(FileOp::exists, path);
    {
        std::lock_guard lock(mutex_);
        // Checked after enter, so a question about a hidden name is still recorded and can still
        // fail.
        if (std::any_of(hidden_.begin(), hidden_.end(),
                        [&](const std::string& name) { return matches(name, path); })) {
            return false;
        }
    }
    return real_->exists(path);
}

std::optional<FileIdentity> FaultyFileOperations::identity(const fs::path& path) {
    enter(FileOp::identity, path);
    return real_->identity(path);
}

std::string FaultyFileOperations::read(const fs::path& path, std::size_t cap) {
    enter(FileOp::read, path);
    return real_->read(path, cap);
}

void FaultyFileOperations::createDirectories(const fs::path& path) {
    enter(FileOp::createDirectories, path);
    real_->createDirectories(path);
}

void FaultyFileOperations::makeDirectory(const fs::path& path, unsigned mode) {
    enter(FileOp::makeDirectory, path);
    real_->makeDirectory(path, mode);
}

FileOperations::Handle FaultyFileOperations::create(const fs::path& path) {
    enter(FileOp::create, path);
    const Handle file = real_->create(path);
    std::lock_guard lock(mutex_);
    open_[file] = path;
    return file;
}

FileOperations::Handle FaultyFileOperations::createPrivate(const fs::path& path) {
    enter(FileOp::createPrivate, path);
    const Handle file = real_->createPrivate(path);
    std::lock_guard lock(mutex_);
    open_[file] = path;
    return file;
}

void FaultyFileOperations::write(Handle file, std::string_view bytes) {
    try {
        enter(FileOp::write, pathOf(file));
    } catch (const FileError&) {
        // Only a failure from enter gets here: of 5 bytes, 2 are written before the same error
        // goes on to the caller. An error from the full write below passes straight through.
        if (halfWrites_) {
            real_->write(file, bytes.substr(0, bytes.size() / 2));
        }
        throw;
    }
    real_->write(file, bytes);
}

void FaultyFileOperations::flush(Handle file) {
    enter(FileOp::flush, pathOf(file));
    real_->flush(file);
}

void FaultyFileOperations::close(Handle file) noexcept {
    {
        std::lock_guard lock(mutex_);
        // Forgotten before the real close: if the handle value were given out again at once,
        // erasing afterwards could drop the new file's entry.
        open_.erase(file);
    }
    real_->close(file);
}

bool FaultyFileOperations::isSymbolicLink(const fs::path& path) {
    // Bypasses enter, so it is neither recorded nor open to hooks and rules.
    return real_->isSymbolicLink(path);
}

void FaultyFileOperations::link(const fs::path& existing, const fs::path& newName) {
    enter(FileOp::link, newName);
    real_->link(existing, newName);
}

FileOperations::Handle FaultyFileOperations::copy(const fs::path& existing, const fs::path& newName) {
    enter(FileOp::copy, newName);
    const Handle file = real_->copy(existing, newName);
    std::lock_guard lock(mutex_);
    // The returned handle belongs to the new file, so later writes and flushes match on the new
    // name.
    open_[file] = newName;
    return file;
}

void FaultyFileOperations::rename(const fs::path& from, const fs::path& to) {
    enter(FileOp::rename, to);
    real_->rename(from, to);
}

void FaultyFileOperations::renameNoReplace(const fs::path& from, const fs::path& to) {
    enter(FileOp::renameNoReplace, to);
    real_->renameNoReplace(from, to);
}

void FaultyFileOperations::exchange(const fs::path& a, const fs::path& b) {
    enter(FileOp::exchange, b);
    real_->exchange(a, b);
}

void FaultyFileOperations::remove(const fs::path& path) {
    enter(FileOp::remove, path);
    real_->remove(path);
}

bool FaultyFileOperations::removeUnlessHeld(const fs::path& path) {
    // Shares its kind with remove, so one rule or hook covers both.
    enter(FileOp::remove, path);
    return real_->removeUnlessHeld(path);
}

void FaultyFileOperations::flushDirectory(const fs::path& path) {
    enter(FileOp::flushDirectory, path);
    real_->flushDirectory(path);
}

std::vector<std::string> FaultyFileOperations::list(const fs::path& directory) {
    // Matches the directory's own name, not its entries; names given to hide still appear in the
    // result.
    enter(FileOp::list, directory);
    return real_->list(directory);
}

void FaultyFileOperations::removeAll(const fs::path& path) {
    enter(FileOp::removeAll, path);
    real_->removeAll(path);
}

}  // namespace norvane::Persistence::testing
