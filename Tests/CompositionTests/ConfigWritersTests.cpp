// The app's writers of config.json run on the main thread while captures
// write from the socket's workers and the pool. Each changes only its own
// part; none may put back what another wrote meanwhile.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Composition/AppConfigContext.hpp"
#include "Composition/CloudSync/CloudSyncCoordinator.hpp"
#include "Composition/Settings/SettingsStore.hpp"
#include "Composition/Watchers/ActiveGroupRecorder.hpp"
#include "CoreTypes/Coding/JsonCoding.hpp"
#include "CoreTypesTests/AwaitableMainQueue.hpp"
#include "FeatureGroupDetailTests/EditorTestSupport.hpp"
#include "Persistence/Cloud/ConfigMerge.hpp"

namespace norvane::Composition {
namespace {

using namespace norvane::CoreTypes;
using FeatureGroupDetail::testing::Editor;
using FeatureGroupDetail::testing::FakeEngine;
using FeatureGroupDetail::testing::group;
using FeatureGroupDetail::testing::uuid;
using Persistence::CloudSyncAvailability;

// Writes per writer. Five pairs of two writers make 5 * 2 * 300 = 3,000 writes in all.
constexpr int kWrites = 300;

/// The groups in the file at the start: one per writer that owns a group.
const DisplayGroup kCaptured = group(1, "captured");
// The four groups carry different numbers because marks are looked up by group id. Two writers
// sharing a group would overwrite each other rightly, and the test would count that as a loss.
const DisplayGroup kAutoCaptured = group(2, "auto-captured");
const DisplayGroup kEdited = group(3, "edited");
const DisplayGroup kFromCloud = group(4, "from the cloud");

/// The real file system without forcing anything to the disk: what is
/// tested is what each write holds, and 3,000 flushed writes take minutes.
class UnflushedFiles final : public Persistence::FileOperations {
public:
    using Path = std::filesystem::path;
    bool exists(const Path& path) override { return real_->exists(path); }
    std::optional<Persistence::FileIdentity> identity(const Path& path) override {
        return real_->identity(path);
    }
    std::string read(const Path& path, std::size_t cap) override { return real_->read(path, cap); }
    void createDirectories(const Path& path) override { real_->createDirectories(path); }
    void makeDirectory(const Path& path, unsigned mode) override {
        real_->makeDirectory(path, mode);
    }
    Handle create(const Path& path) override { return real_->create(path); }
    Handle createPrivate(const Path& path) override { return real_->createPrivate(path); }
    void write(Handle file, std::string_view bytes) override { real_->write(file, bytes); }
    // This and flushDirectory are the two calls that are not passed on. Creating, linking,
    // renaming and removing still happen in the real folder, so the order in which threads see
    // each other's files stays real.
    void flush(Handle) override {}
    void close(Handle file) noexcept override { real_->close(file); }
    bool isSymbolicLink(const Path& path) override { return real_->isSymbolicLink(path); }
    void link(const Path& existing, const Path& newName) override {
        real_->link(existing, newName);
    }
    Handle copy(const Path& existing, const Path& newName) override {
        return real_->copy(existing, newName);
    }
    void rename(const Path& from, const Path& to) override { real_->rename(from, to); }
    void renameNoReplace(const Path& from, const Path& to) override {
        real_->renameNoReplace(from, to);
    }
    void exchange(const Path& a, const Path& b) override { real_->exchange(a, b); }
    void remove(const Path& path) override { real_->remove(path); }
    bool removeUnlessHeld(const Path& path) override { return real_->removeUnlessHeld(path); }
    void flushDirectory(const Path&) override {}
    std::vector<std::string> list(const Path& directory) override { return real_->list(directory); }
    void removeAll(const Path& path) override { real_->removeAll(path); }

private:
    std::shared_ptr<Persistence::FileOperations> real_ = Persistence::FileOperations::posix();
};

/// One writer: makes its `i`th write and says what of it the file holds.
class Writer {
public:
    // The test owns its writers through unique_ptr<Writer>, so the destructor has to be virtual
    // for the members of the derived writers to be destroyed.
    virtual ~Writer() = default;
    // Called with i = 1, 2, 3 and so on, from one thread per writer. The write must have reached
    // the file when this returns, because the test loads the file and compares it before the next
    // one.
    virtual void write(int i) = 0;
    // Looks at nothing but the writer's own part of `config`. The writer's thread calls it between
    // writes, and the test's thread calls it once more after both threads have ended.
    [[nodiscard]] virtual std::string mark(const Config& config) const = 0;
    /// What `mark` reads once write `i` has landed.
    [[nodiscard]] virtual std::string expected(int i) const { return std::to_string(i); }
};

std::string nameOf(const Config& config, const Uuid& id) {
    for (const auto& g : config.groups) {
        if (g.id == id) {
            return g.name;
        }
    }
    // No write is expected to read "(gone)", so a group that the other writer dropped from the
    // file counts as lost.
    return "(gone)";
}

/// A capture through the command context, as the socket and the automatic
/// capture save one.
class CaptureWriter final : public Writer {
public:
    CaptureWriter(std::shared_ptr<ConfigStoring> store, DisplayGroup target)
        : context_(std::move(store), std::nullopt, {}, {},
                   std::make_shared<ManualWallClock>(Date{1000})),
          target_(std::move(target)) {}
    // Starts from the group as it was given to the constructor and changes just the name, which
    // becomes the write's number. The other groups are not passed in at all, so save() has to keep
    // what the file holds of them at that moment.
    void write(int i) override {
        auto captured = target_;
        captured.name = std::to_string(i);
        context_.save(captured);
    }
    std::string mark(const Config& config) const override { return nameOf(config, target_.id); }

private:
    AppConfigContext context_;
    DisplayGroup target_;
};

class SettingsWriter final : public Writer {
public:
    explicit SettingsWriter(std::shared_ptr<ConfigStoring> store)
        : settings_(std::move(store), std::make_shared<SettingsSnapshot>(AppSettings::defaults())) {
        // Reads the file's settings before the first write. Until then the snapshot holds
        // AppSettings::defaults().
        settings_.reload();
    }
    void write(int i) override {
        // A plain text setting that captures have no part in, so it can carry the write's number.
        // Write 7 leaves "7" in the file.
        settings_.set(&AppSettings::skippedUpdateVersion, std::to_string(i));
    }
    std::string mark(const Config& config) const override {
        return config.settings.skippedUpdateVersion.value_or("(none)");
    }

private:
    SettingsStore settings_;
};

/// Records the active group as the engine reaches it: the two groups by turns.
class RecorderWriter final : public Writer {
public:
    // Started here so that the recorder is already listening when write 1 broadcasts its state.
    explicit RecorderWriter(std::shared_ptr<ConfigStoring> store)
        : recorder_(engine_, std::move(store), mainQueue_) {
        recorder_.start();
    }
    void write(int i) override {
        engine_->states.broadcast(GroupEngineState::active(target(i)));
        // Posts are counted from the beginning and each broadcast adds one, so write i waits for a
        // total of i. The drain then runs the recording on this thread, which puts the id in the
        // file before write() returns. If the wait fails, the ASSERT leaves write() without
        // draining.
        ASSERT_TRUE(mainQueue_->waitForPosts(static_cast<std::size_t>(i)));
        mainQueue_->drain();
    }
    std::string mark(const Config& config) const override {
        return config.activeGroupID ? config.activeGroupID->string() : "(none)";
    }
    // The mark is a group id here and not the number of the write, so the default answer would not
    // match.
    std::string expected(int i) const override { return target(i).string(); }

private:
    // Write 1 records kEdited, write 2 kCaptured, and so on, up to kCaptured for write 300.
    // Neighbouring writes differ, so an older id put back by the other thread shows up. With one
    // fixed id it would go unnoticed.
    static Uuid target(int i) { return i % 2 == 0 ? kCaptured.id : kEdited.id; }

    std::shared_ptr<FakeEngine> engine_ = std::make_shared<FakeEngine>();
    std::shared_ptr<norvane::testing::AwaitableMainQueue> mainQueue_ =
        std::make_shared<norvane::testing::AwaitableMainQueue>();
    // Declared after the engine and the queue because it is built from both, and destroyed before
    // them.
    ActiveGroupRecorder recorder_;
};

/// The cloud key-value store in memory.
class CloudValues final : public Persistence::UbiquitousStore {
public:
    // Reported as available at each call, so a pass is not held up for want of a cloud account.
    CloudSyncAvailability availability() override { return CloudSyncAvailability::available(); }
    std::string didChangeNotificationName() const override { return "CloudValuesChanged"; }
    // Keys other than the library's read as absent, and set() drops them.
    std::optional<Platform::Bytes> data(std::string_view key) const override {
        return key == Persistence::CloudConfigStore::key ? library_ : std::nullopt;
    }
    void set(Platform::Bytes data, std::string_view key) override {
        if (key == Persistence::CloudConfigStore::key) {
            library_ = std::move(data);
        }
    }
    void synchronize() override {}

private:
    // Empty until the first set(), as for an account that has not synced yet.
    std::optional<Platform::Bytes> library_;
};

/// Merges a newer copy of its group from another machine at every pass.
class CloudWriter final : public Writer {
public:
    // The coordinator is driven through syncNow() alone: there is no notification source, and
    // nothing here drains its main queue. The backup clock moves on by itself, giving 1001 for the
    // first backup and 1002 for the next, while the wall clock stands at 1000.
    CloudWriter(std::shared_ptr<ConfigStoring> store, const std::filesystem::path& backups)
        : coordinator_(std::make_shared<CloudSyncCoordinator>(CloudSyncCoordinator::Collaborators{
              .local = std::move(store),
              .cloud = cloud_,
              // A second apart, as a pass at a time would be.
              .backups = Persistence::ConfigBackupStore(
                  backups, [taken = Date{1000}]() mutable { return taken = taken.adding(1); },
                  std::make_shared<UnflushedFiles>()),
              .isEnabled = [] { return true; },
              .didMerge = {},
              .mainQueue = std::make_shared<ManualMainQueue>(),
              .notifications = nullptr,
              .wallClock = std::make_shared<ManualWallClock>(Date{1000}),
          })) {}
    void write(int i) override {
        auto remote = kFromCloud;
        remote.name = std::to_string(i);
        // Runs from 101 at the first write to 400 at the last, so each remote copy is newer than
        // the one merged in the pass before. With an equal date it would not count as a newer
        // copy.
        remote.modifiedAt = Date{100.0 + i};
        const std::string text =
            writeJson(encodeJson(Persistence::ConfigMerge::Shared({remote}, {})));
        // Replaces the whole library, including anything the last pass uploaded, with one that
        // holds this single group. It has to be in place before syncNow() reads it.
        values_->set(Platform::Bytes(text.begin(), text.end()), Persistence::CloudConfigStore::key);
        coordinator_->syncNow();
    }
    std::string mark(const Config& config) const override { return nameOf(config, kFromCloud.id); }

private:
    // Kept beside cloud_, which wraps it, so that write() can plant a library behind the
    // coordinator's back. The order of these members matters, as each is built from the one before
    // it.
    std::shared_ptr<CloudValues> values_ = std::make_shared<CloudValues>();
    std::shared_ptr<Persistence::CloudConfigStore> cloud_ =
        std::make_shared<Persistence::CloudConfigStore>(
            values_, std::make_shared<Platform::NotificationCenter>());
    std::shared_ptr<CloudSyncCoordinator> coordinator_;
};

/// Saves its draft in the group editor.
class EditorWriter final : public Writer {
public:
    // The model has to load the file before it can select a group, and write() needs the selection
    // because it reads the draft without checking that there is one.
    explicit EditorWriter(std::shared_ptr<ConfigStoring> store) : editor_(std::move(store)) {
        editor_.model->load();
        editor_.model->selectGroup(kEdited.id);
    }
    void write(int i) override {
        auto& model = *editor_.model;
        // load() is called once, in the constructor, so what the editor read of the other groups
        // grows old while captures go on. If saving the draft wrote that old copy back, the
        // capture thread would count a loss.
        auto draft = *model.draft();
        draft.name = std::to_string(i);
        model.draft.set(draft);
        model.saveDraft();
        // A refused save shows as an alert. Without this check it would look like a write lost to
        // the other thread.
        ASSERT_FALSE(model.alert());
    }
    std::string mark(const Config& config) const override { return nameOf(config, kEdited.id); }

private:
    Editor editor_;
};

// One row of the test. `first` is a factory and not a finished writer because each pair gets a
// store and folder of its own. `captures` is the group of the second writer, and it must be one
// whose contents the first writer leaves alone.
struct Pair {
    const char* what;
    std::function<std::unique_ptr<Writer>(std::shared_ptr<ConfigStoring>,
                                          const std::filesystem::path&)>
        first;
    DisplayGroup captures;
};

// Gives the writers that need nothing but a store the signature of Pair::first. CloudWriter also
// needs a folder for its backups, so its row has a lambda instead.
template <class W>
std::unique_ptr<Writer> make(std::shared_ptr<ConfigStoring> store, const std::filesystem::path&) {
    return std::make_unique<W>(std::move(store));
}

TEST(ConfigWriters, TwoThreadsWritingDifferentPartsLoseNothing) {
    const Pair pairs[] = {
        {"settings store and a capture", make<SettingsWriter>, kCaptured},
        {"active-group recorder and a capture", make<RecorderWriter>, kAutoCaptured},
        {"cloud sync and a capture",
         [](std::shared_ptr<ConfigStoring> store, const std::filesystem::path& folder) {
             return std::make_unique<CloudWriter>(std::move(store), folder / "Backups");
         },
         kCaptured},
        {"group editor and a capture", make<EditorWriter>, kCaptured},
        {"automatic capture and a socket capture",
         [](std::shared_ptr<ConfigStoring> store, const std::filesystem::path&) {
             return std::make_unique<CaptureWriter>(std::move(store), kAutoCaptured);
         },
         kCaptured},
    };
    for (const auto& pair : pairs) {
        norvane::testing::TempFolder folder;
        // Both writers work on this one store object, as the threads of one running app do.
        auto store = std::make_shared<Persistence::ConfigStore>(
            folder.path(), Persistence::SchemaMigrator::standard(),
            std::make_shared<UnflushedFiles>());
        Config initial;
        initial.groups = {kCaptured, kAutoCaptured, kEdited, kFromCloud};
        // Saved before the writers are built, because the settings and editor writers read the
        // file in their constructors.
        store->save(initial);
        std::unique_ptr<Writer> writers[] = {
            pair.first(store, folder.path()),
            std::make_unique<CaptureWriter>(store, pair.captures),
        };

        // A writer's part of the file changes only by its own writes, so
        // before each of them the file must still hold its previous one.
        int lost[2] = {0, 0};
        std::vector<std::jthread> threads;
        for (int w = 0; w < 2; ++w) {
            // `w` is copied because the loop changes it while the thread runs. The rest is
            // captured by reference and lives until the threads are joined.
            threads.emplace_back([&, w] {
                auto& writer = *writers[w];
                for (int i = 1; i <= kWrites; ++i) {
                    // Nothing has been written before write 1, so checking starts at i = 2, where
                    // the mark must be that of write 1. That makes 299 checks per writer, and the
                    // last write is checked after the join.
                    if (i > 1 && writer.mark(store->load().config) != writer.expected(i - 1)) {
                        ++lost[w];
                    }
                    writer.write(i);
                }
            });
        }
        // Destroying a jthread joins it, so both writers are done before `lost` and the file are
        // read.
        threads.clear();

        const auto stored = store->load().config;
        EXPECT_EQ(lost[0], 0) << pair.what;
        EXPECT_EQ(lost[1], 0) << pair.what;
        // Covers write 300, which no later turn of the loop looks at, and which the other writer
        // may still have followed with writes of its own.
        EXPECT_EQ(writers[0]->mark(stored), writers[0]->expected(kWrites)) << pair.what;
        EXPECT_EQ(writers[1]->mark(stored), writers[1]->expected(kWrites)) << pair.what;
    }
}

}  // namespace
}  // namespace norvane::Composition
