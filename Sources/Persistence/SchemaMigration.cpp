/*
 * Upgrades a configuration document one schema version at a time. migrate finds the step for the
 * current version, moves the document through it, stamps the new number and repeats until the head
 * version is reached. The step functions edit the document in place through shared helpers that
 * skip values of an unexpected shape. The registered steps are function-local statics, built on
 * first use and shared by later callers.
 */
#include "Persistence/SchemaMigration.hpp"

#include <algorithm>
#include <exception>
#include <string>

#include "CoreTypes/Date.hpp"
#include "CoreTypes/Errors/PersistenceError.hpp"
#include "CoreTypes/Model/Config.hpp"

namespace norvane::Persistence {

using CoreTypes::PersistenceError;

namespace {

/// The text form of whatever a step threw; an Error's `what` is its text form.
std::string textForm(const std::exception_ptr& error) {
    // Rethrowing is the only way to look inside an exception_ptr. It must not be null, which holds
    // for the call from migrate's catch block.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

/// Applies `change` to every object element of the array that `key` holds in
/// `object`; anything else is left as it is.
template <class Change>
void changeObjectsIn(JSONValue::Object& object, const char* key, Change change) {
    const auto it = object.find(key);
    if (it == object.end()) {
        return;
    }
    auto* items = it->second.as<JSONValue::Array>();
    if (items == nullptr) {
        return;
    }
    for (auto& item : *items) {
        // The pointer leads into the array's own element, so the change is made in place. In
        // [{"a":1}, 5] only the first element is passed on.
        if (auto* member = item.as<JSONValue::Object>()) {
            change(*member);
        }
    }
}

/// The same for the groups of a document, which need not be an object.
template <class Change>
void changeGroups(JSONValue& document, Change change) {
    if (auto* object = document.as<JSONValue::Object>()) {
        changeObjectsIn(*object, "groups", change);
    }
}

JSONValue addModificationDates(JSONValue document) {
    auto* object = document.as<JSONValue::Object>();
    // A document that is not an object goes back unchanged, and migrate then reports it as a
    // failed step.
    if (object == nullptr) {
        return document;
    }
    changeObjectsIn(*object, "groups", [](JSONValue::Object& group) {
        // Presence alone counts, so a member holding null is kept.
        if (!group.contains("modifiedAt")) {
            // 1970-01-01 00:00:00 UTC in seconds since 2001, the file's date form.
            group["modifiedAt"] = JSONValue::number(-CoreTypes::Date::kReferenceDateUnixSeconds);
        }
    });
    (*object)["deletedGroups"] = JSONValue::object();
    return document;
}

JSONValue standardDynamicRange(JSONValue document) {
    // The outer helper visits the groups and the inner one each group's displays; a group without
    // a "displays" array stays as it is.
    changeGroups(document, [](JSONValue::Object& group) {
        changeObjectsIn(group, "displays", [](JSONValue::Object& display) {
            if (!display.contains("dynamicRange")) {
                display["dynamicRange"] = JSONValue::string("standard");
            }
        });
    });
    return document;
}

JSONValue defaultExtraDocks(JSONValue document) {
    changeGroups(document, [](JSONValue::Object& group) {
        // Existing settings are kept whole: an object with only "mode" does not gain the other two
        // members.
        if (group.contains("extraDockSettings")) {
            return;
        }
        // The coded form of the default extra-dock settings.
        JSONValue::Object defaults;
        defaults["mode"] = JSONValue::string("off");
        defaults["enabledDisplays"] = JSONValue::array();
        defaults["hideOnNativeDockDisplay"] = JSONValue::boolean(true);
        group["extraDockSettings"] = JSONValue::object(std::move(defaults));
    });
    return document;
}

}  // namespace

SchemaMigrator SchemaMigrator::standard() {
    // The head and the steps must grow together. A higher currentSchemaVersion without a matching
    // step in all() makes migrate throw when it reaches the gap.
    return SchemaMigrator{CoreTypes::Config::currentSchemaVersion, SchemaMigrationSteps::all()};
}

JSONValue SchemaMigrator::migrate(JSONValue document, std::int64_t version) const {
    // The version comes from the caller and is not checked against the document's own
    // "schemaVersion". A version equal to the head skips the loop.
    if (headVersion < version) {
        throw PersistenceError::unsupportedSchemaVersion(version);
    }
    while (version < headVersion) {
        // Steps are matched by number, so their order in the vector does not matter; of two with
        // the same fromVersion the first is used. From version 2 with head 4, the steps for 2 and
        // 3 run in turn.
        const auto step = std::find_if(steps.begin(), steps.end(),
                                       [&](const auto& s) { return s.fromVersion == version; });
        // An empty transform counts as no step, since calling it would throw bad_function_call.
        // This error names the whole remaining range, the later ones just the single step.
        if (step == steps.end() || !step->transform) {
            throw PersistenceError::migrationFailed(version, headVersion,
                                                    "no migration step registered");
        }
        JSONValue next;
        try {
            // The document is moved into the step, so after a failure there is no partly migrated
            // result to return, only the error.
            next = step->transform(std::move(document));
        } catch (...) {
            throw PersistenceError::migrationFailed(version, version + 1,
                                                    textForm(std::current_exception()));
        }
        auto* object = next.as<JSONValue::Object>();
        if (object == nullptr) {
            throw PersistenceError::migrationFailed(
                version, version + 1, "the step produced a document that is not a JSON object");
        }
        // Counted up before the stamp, so the document carries the version it has just reached:
        // the step from 2 leaves "schemaVersion" 3, replacing whatever the step wrote there.
        ++version;
        (*object)["schemaVersion"] = JSONValue::integer(version);
        document = std::move(next);
    }
    return document;
}

const SchemaMigrationStep& SchemaMigrationSteps::addModificationDatesAndTombstones() {
    static const SchemaMigrationStep step{1, &addModificationDates};
    return step;
}

const SchemaMigrationStep& SchemaMigrationSteps::addDynamicRange() {
    static const SchemaMigrationStep step{2, &standardDynamicRange};
    return step;
}

const SchemaMigrationStep& SchemaMigrationSteps::addExtraDockSettings() {
    static const SchemaMigrationStep step{3, &defaultExtraDocks};
    return step;
}

const std::vector<SchemaMigrationStep>& SchemaMigrationSteps::all() {
    // The vector holds copies of the steps. A new step has to be listed here as well, or
    // standard() will not know it.
    static const std::vector<SchemaMigrationStep> steps{addModificationDatesAndTombstones(),
                                                        addDynamicRange(), addExtraDockSettings()};
    return steps;
}

}  // namespace norvane::Persistence
