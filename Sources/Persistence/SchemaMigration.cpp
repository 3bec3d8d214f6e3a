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

/// Applies `change` to every object element of the array that `key` holds in
/// `document`; anything else is left as it is.
template <class Change>
void changeObjectsIn(JSONValue& document, const char* key, Change change) {
    auto* object = document.as<JSONValue::Object>();
    if (object == nullptr) {
        return;
    }
    const auto it = object->find(key);
    if (it == object->end()) {
        return;
    }
    auto* items = it->second.as<JSONValue::Array>();
    if (items == nullptr) {
        return;
    }
    for (auto& item : *items) {
        if (auto* member = item.as<JSONValue::Object>()) {
            change(*member);
        }
    }
}

JSONValue addModificationDates(JSONValue document) {
    auto* object = document.as<JSONValue::Object>();
    if (object == nullptr) {
        return document;
    }
    changeObjectsIn(document, "groups", [](JSONValue::Object& group) {
        if (!group.contains("modifiedAt")) {
            // 1970-01-01 00:00:00 UTC in seconds since 2001, the file's date form.
            group["modifiedAt"] = JSONValue::number(-CoreTypes::Date::kReferenceDateUnixSeconds);
        }
    });
    (*object)["deletedGroups"] = JSONValue::object();
    return document;
}

JSONValue standardDynamicRange(JSONValue document) {
    changeObjectsIn(document, "groups", [](JSONValue::Object& group) {
        const auto it = group.find("displays");
        if (it == group.end()) {
            return;
        }
        if (auto* displays = it->second.as<JSONValue::Array>()) {
            for (auto& display : *displays) {
                auto* members = display.as<JSONValue::Object>();
                if (members != nullptr && !members->contains("dynamicRange")) {
                    (*members)["dynamicRange"] = JSONValue::string("standard");
                }
            }
        }
    });
    return document;
}

JSONValue defaultExtraDocks(JSONValue document) {
    changeObjectsIn(document, "groups", [](JSONValue::Object& group) {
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
