#include "Persistence/SchemaMigration.hpp"

#include <algorithm>
#include <exception>
#include <string>

#include "CoreTypes/Date.hpp"
#include "CoreTypes/Error.hpp"
#include "CoreTypes/Errors/PersistenceError.hpp"
#include "CoreTypes/Model/Config.hpp"

namespace norvane::Persistence {

using CoreTypes::PersistenceError;

namespace {

/// The text form of whatever a step threw.
std::string textForm(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const norvane::Error& e) {
        return e.description();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

/// Applies `change` to every object element of the array `key` holds; the
/// document is returned as it was when it has no such array.
template <class Change>
JSONValue changingObjectsIn(JSONValue document, const char* key, Change change) {
    auto* object = document.as<JSONValue::Object>();
    if (object == nullptr) {
        return document;
    }
    const auto it = object->find(key);
    if (it == object->end()) {
        return document;
    }
    auto* items = it->second.as<JSONValue::Array>();
    if (items == nullptr) {
        return document;
    }
    for (auto& item : *items) {
        if (auto* member = item.as<JSONValue::Object>()) {
            change(*member);
        }
    }
    return document;
}

JSONValue addModificationDates(JSONValue document) {
    if (!document.is<JSONValue::Object>()) {
        return document;
    }
    // 1970-01-01 00:00:00 UTC in seconds since 2001, the file's date form.
    const auto epoch = JSONValue::number(-CoreTypes::Date::kReferenceDateUnixSeconds);
    document = changingObjectsIn(std::move(document), "groups", [&](JSONValue::Object& group) {
        group.try_emplace("modifiedAt", epoch);
    });
    (*document.as<JSONValue::Object>())["deletedGroups"] = JSONValue::object();
    return document;
}

JSONValue standardDynamicRange(JSONValue document) {
    return changingObjectsIn(std::move(document), "groups", [](JSONValue::Object& group) {
        const auto it = group.find("displays");
        if (it == group.end()) {
            return;
        }
        if (auto* displays = it->second.as<JSONValue::Array>()) {
            for (auto& display : *displays) {
                if (auto* members = display.as<JSONValue::Object>()) {
                    members->try_emplace("dynamicRange", JSONValue::string("standard"));
                }
            }
        }
    });
}

JSONValue defaultExtraDocks(JSONValue document) {
    // The coded form of the default extra-dock settings.
    const auto defaults = JSONValue::object({
        {"mode", JSONValue::string("off")},
        {"enabledDisplays", JSONValue::array()},
        {"hideOnNativeDockDisplay", JSONValue::boolean(true)},
    });
    return changingObjectsIn(std::move(document), "groups", [&](JSONValue::Object& group) {
        group.try_emplace("extraDockSettings", defaults);
    });
}

}  // namespace

SchemaMigrator SchemaMigrator::standard() {
    return SchemaMigrator{CoreTypes::Config::currentSchemaVersion, SchemaMigrationSteps::all()};
}

JSONValue SchemaMigrator::migrate(JSONValue document, std::int64_t version) const {
    if (headVersion < version) {
        throw PersistenceError::unsupportedSchemaVersion(version);
    }
    while (version < headVersion) {
        const auto step = std::find_if(steps.begin(), steps.end(),
                                       [&](const auto& s) { return s.fromVersion == version; });
        if (step == steps.end() || !step->transform) {
            throw PersistenceError::migrationFailed(version, headVersion,
                                                    "no migration step registered");
        }
        JSONValue next;
        try {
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
    static const std::vector<SchemaMigrationStep> steps{addModificationDatesAndTombstones(),
                                                        addDynamicRange(), addExtraDockSettings()};
    return steps;
}

}  // namespace norvane::Persistence
