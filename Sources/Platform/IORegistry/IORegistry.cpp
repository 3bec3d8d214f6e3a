/*
 * Builds tagged property values and reads them back by kind: each factory stores one alternative
 * of the variant, and the matching accessor returns a pointer into the value, or null for another
 * kind. That pointer lasts only as long as the value keeps its contents.
 */
#include "Platform/IORegistry/IORegistry.hpp"

#include <utility>

namespace norvane::Platform {

RegistryValue RegistryValue::integer(std::int64_t value) {
    RegistryValue v;
    v.value_ = value;
    return v;
}

RegistryValue RegistryValue::string(std::string value) {
    RegistryValue v;
    v.value_ = std::move(value);
    return v;
}

RegistryValue RegistryValue::dictionary(RegistryDictionary value) {
    RegistryValue v;
    // Copies of the value share this one dictionary, which is safe to share because it is const.
    v.value_ = std::make_shared<const RegistryDictionary>(std::move(value));
    return v;
}

RegistryValue RegistryValue::data(std::vector<std::uint8_t> value) {
    RegistryValue v;
    v.value_ = std::move(value);
    return v;
}

const std::int64_t* RegistryValue::asInteger() const {
    return std::get_if<std::int64_t>(&value_);
}

const std::string* RegistryValue::asString() const {
    return std::get_if<std::string>(&value_);
}

const RegistryDictionary* RegistryValue::asDictionary() const {
    const auto* p = std::get_if<std::shared_ptr<const RegistryDictionary>>(&value_);
    return p != nullptr ? p->get() : nullptr;
}

const std::vector<std::uint8_t>* RegistryValue::asData() const {
    return std::get_if<std::vector<std::uint8_t>>(&value_);
}

// Dictionaries compare by content, nested ones included; comparing the variants directly would
// compare pointers, so two separately built {"a": 1} would differ.
bool operator==(const RegistryValue& a, const RegistryValue& b) {
    if (const auto* x = a.asDictionary()) {
        const auto* y = b.asDictionary();
        return y != nullptr && *x == *y;
    }
    return a.value_ == b.value_;
}

}  // namespace norvane::Platform
