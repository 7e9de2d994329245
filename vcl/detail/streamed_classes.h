// The classes a form description may create and the properties it may set on
// each, for the form description's reader.
#pragma once

#include "vcl/Classes.h"

#include <any>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

class TCustomForm;

namespace vcl::streamed {

// One property value as the description writes it.
struct Value {
    enum class Kind { Integer, String, Identifier, Set, Collection }; // a collection is always empty
    Kind kind = Kind::Integer;
    long long integer = 0;
    std::string text;               // a string's bytes, or an identifier
    std::vector<std::string> items; // a set's members
};

// What a property setter may ask of the reader.
class Context {
public:
    virtual ~Context() = default;
    // The form's handler of that name, bound to the form; empty when there is none.
    virtual std::any Method(const std::string& name) = 0;
    // Work that waits until every object of the description is read (Active = True, ...).
    virtual void AfterLoad(std::function<void()> work) = 0;
};

// A value the property can't take; the reader adds which object and property.
class InvalidValue : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using PropertySetter = std::function<void(TComponent* component, const Value& value, Context& context)>;

struct ComponentClass {
    std::string name;
    std::function<TComponent*(TComponent* owner)> create;
    // Keyed by the property's name in lower case ("font.height").
    std::map<std::string, PropertySetter> properties;
};

// The class of that name (any case), or nullptr.
const ComponentClass* FindClass(const std::string& name);
// The properties of a form itself.
const ComponentClass& FormClass();

} // namespace vcl::streamed
