/*
 * Maps class names in a form description to a factory and a table of property setters, so that the
 * reader can build components without knowing their types. A setter converts the parsed value with
 * one of the as... helpers, which throw InvalidValue on a wrong kind or range, and then passes the
 * result to the component. Handlers and delayed work go through the Context the reader supplies.
 * The tables are built on first use and not changed afterwards, so the pointers and references
 * handed out stay valid. Setters cast without checking: run one only on an object of the class
 * whose entry holds it.
 */
#include "vcl/detail/streamed_classes.h"

#include "vcl/ComCtrls.h"
#include "vcl/Forms.h"
#include "vcl/ScktComp.h"
#include "vcl/StdCtrls.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <strings.h>

namespace vcl::streamed {

namespace {

using Properties = std::map<std::string, PropertySetter>;

// Letter case is ignored, so "true", "True" and "TRUE" all match.
bool sameName(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

int asInt(const Value& value)
{
    if (value.kind != Value::Kind::Integer)
        throw InvalidValue("a whole number was expected");
    // Checked while still a long long: 2147483648 is refused here, where the cast below would turn
    // it into a negative number.
    if (value.integer < INT_MIN || value.integer > INT_MAX)
        throw InvalidValue("number out of range");
    return int(value.integer);
}

AnsiString asString(const Value& value)
{
    // An identifier keeps its name in text as well, so only the kind tells Caption = 'Foo' from
    // Caption = Foo; the second is refused.
    if (value.kind != Value::Kind::String)
        throw InvalidValue("a string was expected");
    return AnsiString(value.text);
}

bool asBool(const Value& value)
{
    if (value.kind == Value::Kind::Identifier && sameName(value.text, "True"))
        return true;
    if (value.kind == Value::Kind::Identifier && sameName(value.text, "False"))
        return false;
    throw InvalidValue("True or False was expected");
}

// One of the named values of an enumeration.
template <class Enum>
Enum asEnum(const Value& value, std::initializer_list<std::pair<const char*, Enum>> names)
{
    // A value of another kind skips the search and ends at the throw, just as an unknown name
    // does.
    if (value.kind == Value::Kind::Identifier)
        for (const auto& [name, member] : names)
            if (sameName(value.text, name))
                return member;
    throw InvalidValue("invalid property value");
}

// Takes these two names only; a colour written as a number is an Integer and is refused.
TColor asColor(const Value& value)
{
    return asEnum<TColor>(value, {{"clBtnFace", clBtnFace}, {"clWindowText", clWindowText}});
}

// The handler the value names, bound to the form, as an event of type Event.
template <class Event>
Event asHandler(const Value& value, Context& context)
{
    if (value.kind != Value::Kind::Identifier)
        throw InvalidValue("a handler's name was expected");
    std::any bound = context.Method(value.text);
    if (!bound.has_value())
        throw InvalidValue("the form has no handler " + value.text);
    // Given a pointer, any_cast returns null on a type mismatch instead of throwing bad_any_cast,
    // so the error below can name the handler. The stored type must be exactly Event.
    if (const Event* event = std::any_cast<Event>(&bound))
        return *event;
    throw InvalidValue("the handler " + value.text + " has the wrong parameters for this event");
}

// Wraps a setter for one component type in the common PropertySetter signature. The setter may
// take the Context as a third parameter or leave it out; the choice is made at compile time.
template <class Component, class Setter>
PropertySetter on(Setter setter)
{
    return [setter](TComponent* component, const Value& value, Context& context) {
        if constexpr (std::is_invocable_v<Setter, Component*, const Value&, Context&>)
            setter(static_cast<Component*>(component), value, context);
        else
            setter(static_cast<Component*>(component), value);
    };
}

Properties controlProperties()
{
    // Keys must be in lower case: the map compares them exactly, unlike class names.
    Properties p;
    p["left"] = on<TControl>([](TControl* c, const Value& v) { c->SetLeft(asInt(v)); });
    p["top"] = on<TControl>([](TControl* c, const Value& v) { c->SetTop(asInt(v)); });
    p["width"] = on<TControl>([](TControl* c, const Value& v) { c->SetWidth(asInt(v)); });
    p["height"] = on<TControl>([](TControl* c, const Value& v) { c->SetHeight(asInt(v)); });
    p["caption"] = on<TControl>([](TControl* c, const Value& v) { c->SetCaption(asString(v)); });
    return p;
}

Properties winControlProperties()
{
    // Works on its own copy, so TabOrder isn't added for classes that start from
    // controlProperties(), such as TLabel.
    Properties p = controlProperties();
    p["taborder"] = on<TWinControl>([](TWinControl* c, const Value& v) { c->SetTabOrder(asInt(v)); });
    return p;
}

// The form alone sets colour and font; its controls take them from it.
Properties formProperties()
{
    Properties p = winControlProperties();
    p["color"] = on<TControl>([](TControl* c, const Value& v) { c->SetColor(asColor(v)); });
    p["font.charset"] = on<TControl>([](TControl* c, const Value& v) {
        c->GetFont()->SetCharset(asEnum<int>(v, {{"DEFAULT_CHARSET", DEFAULT_CHARSET}}));
    });
    p["font.color"] = on<TControl>([](TControl* c, const Value& v) { c->GetFont()->SetColor(asColor(v)); });
    p["font.height"] = on<TControl>([](TControl* c, const Value& v) { c->GetFont()->SetHeight(asInt(v)); });
    p["font.name"] = on<TControl>([](TControl* c, const Value& v) { c->GetFont()->SetName(asString(v)); });
    p["font.style"] = on<TControl>([](TControl* c, const Value& v) {
        if (v.kind != Value::Kind::Set)
            throw InvalidValue("a set was expected");
        // An empty set is accepted and clears the style; one with members is refused rather than
        // silently dropped.
        if (!v.items.empty())
            throw InvalidValue("font styles are not supported");
        c->GetFont()->SetStyle(0);
    });
    p["oldcreateorder"] = on<TCustomForm>([](TCustomForm* f, const Value& v) { f->OldCreateOrder = asBool(v); });
    p["pixelsperinch"] = on<TCustomForm>([](TCustomForm* f, const Value& v) { f->PixelsPerInch = asInt(v); });
    p["textheight"] = on<TCustomForm>([](TCustomForm* f, const Value& v) { f->TextHeight = asInt(v); });
    return p;
}

std::vector<ComponentClass> makeClasses()
{
    // Each push_back copies the property map into the entry, so a property added to the local map
    // after that call would have no effect.
    std::vector<ComponentClass> classes;

    Properties button = winControlProperties();
    button["onclick"] =
        on<TButton>([](TButton* b, const Value& v, Context& c) { b->OnClick = asHandler<TNotifyEvent>(v, c); });
    classes.push_back({"TButton", [](TComponent* owner) -> TComponent* { return new TButton(owner); }, button});

    Properties edit = winControlProperties();
    classes.push_back({"TEdit", [](TComponent* owner) -> TComponent* { return new TEdit(owner); }, edit});

    Properties label = controlProperties();
    classes.push_back({"TLabel", [](TComponent* owner) -> TComponent* { return new TLabel(owner); }, label});

    Properties statusBar = winControlProperties();
    statusBar["panels"] = on<TStatusBar>([](TStatusBar*, const Value& v) {
        // Always empty: the reader takes no collection items.
        if (v.kind != Value::Kind::Collection)
            throw InvalidValue("a collection was expected");
    });
    statusBar["simplepanel"] = on<TStatusBar>([](TStatusBar* s, const Value& v) { s->SetSimplePanel(asBool(v)); });
    classes.push_back(
        {"TStatusBar", [](TComponent* owner) -> TComponent* { return new TStatusBar(owner); }, statusBar});

    // Starts empty rather than from controlProperties(), so Width or Caption has no setter here.
    Properties serverSocket;
    // Where the designer drew the component: no meaning at run time.
    serverSocket["left"] = on<TServerSocket>([](TServerSocket*, const Value& v) { asInt(v); });
    // The result is dropped, but the conversion still rejects a value that isn't a whole number in
    // range.
    serverSocket["top"] = on<TServerSocket>([](TServerSocket*, const Value& v) { asInt(v); });
    serverSocket["port"] = on<TServerSocket>([](TServerSocket* s, const Value& v) { s->SetPort(asInt(v)); });
    serverSocket["servertype"] = on<TServerSocket>([](TServerSocket* s, const Value& v) {
        s->ServerType =
            asEnum<TServerType>(v, {{"stNonBlocking", stNonBlocking}, {"stThreadBlocking", stThreadBlocking}});
    });
    // Listening starts once the whole form stands, handlers bound.
    serverSocket["active"] = on<TServerSocket>([](TServerSocket* s, const Value& v, Context& c) {
        // The value is checked at once, while the activation waits; Port may therefore follow
        // Active in the description. False schedules nothing. The delayed work holds a plain
        // pointer, so the socket must still exist when it runs.
        if (asBool(v))
            c.AfterLoad([s] { s->SetActive(true); });
    });
    serverSocket["onaccept"] = on<TServerSocket>(
        [](TServerSocket* s, const Value& v, Context& c) { s->OnAccept = asHandler<TSocketNotifyEvent>(v, c); });
    classes.push_back(
        {"TServerSocket", [](TComponent* owner) -> TComponent* { return new TServerSocket(owner); }, serverSocket});

    return classes;
}

} // namespace

// The result points into a static vector and must not be freed. "TForm" isn't in that list and
// gives nullptr; its properties come from FormClass().
const ComponentClass* FindClass(const std::string& name)
{
    static const std::vector<ComponentClass> classes = makeClasses();
    auto found = std::find_if(classes.begin(), classes.end(),
                              [&](const ComponentClass& candidate) { return sameName(name, candidate.name.c_str()); });
    return found == classes.end() ? nullptr : &*found;
}

const ComponentClass& FormClass()
{
    // The factory is empty and calling it would throw std::bad_function_call: the form already
    // exists when its description is read.
    static const ComponentClass form{"TForm", nullptr, formProperties()};
    return form;
}

} // namespace vcl::streamed
