// What a form class shows the reader of its form description, by name: the fields
// the description fills with the components it creates, and the handlers it binds
// events to. Each form class's unit lists them once, in PublishedOf<its class>().
#pragma once

#include "vcl/Classes.h"

#include <any>
#include <functional>
#include <map>
#include <string>

class TCustomForm;

namespace vcl {

class TPublished {
public:
    explicit TPublished(AnsiString ClassName) : m_className(std::move(ClassName)) {}

    template <class Form, class Component>
    TPublished& Field(const char* Name, Component* Form::* Member)
    {
        m_fields[Name] = [Member](TCustomForm* form, TComponent* component) {
            auto* typed = dynamic_cast<Component*>(component);
            if (!typed)
                return false;
            static_cast<Form*>(form)->*Member = typed;
            return true;
        };
        return *this;
    }

    // The bound handler is a std::function of the handler's own parameters, so it
    // fits exactly the events of that type (TNotifyEvent, TSocketNotifyEvent, ...).
    template <class Form, class... Args>
    TPublished& Method(const char* Name, void (Form::*Handler)(Args...))
    {
        m_methods[Name] = [Handler](TCustomForm* form) -> std::any {
            Form* self = static_cast<Form*>(form);
            return std::function<void(Args...)>([self, Handler](Args... args) { (self->*Handler)(args...); });
        };
        return *this;
    }

    const AnsiString& ClassName() const { return m_className; }

    enum class FieldResult { Set, NoSuchField, WrongClass };
    FieldResult SetField(TCustomForm* Form, const std::string& Name, TComponent* Component) const
    {
        auto found = m_fields.find(Name);
        if (found == m_fields.end())
            return FieldResult::NoSuchField;
        return found->second(Form, Component) ? FieldResult::Set : FieldResult::WrongClass;
    }

    // The handler Name bound to Form, or an empty value when there is none.
    std::any BindMethod(TCustomForm* Form, const std::string& Name) const
    {
        auto found = m_methods.find(Name);
        return found == m_methods.end() ? std::any() : found->second(Form);
    }

private:
    AnsiString m_className;
    std::map<std::string, std::function<bool(TCustomForm*, TComponent*)>> m_fields;
    std::map<std::string, std::function<std::any(TCustomForm*)>> m_methods;
};

// Defined by each form class's unit.
template <class TFormClass>
const TPublished& PublishedOf();

} // namespace vcl
