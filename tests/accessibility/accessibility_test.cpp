// The three windows as a screen reader meets them. The test runs in a session
// bus of its own under a private X server (dbus-run-session and
// tests/support/with-xvfb.sh), starts the desktop's accessibility bus in it,
// starts the real programs with Qt's bridge on, and reads them the way Orca
// does, through AT-SPI: each window's role and name, its fields' names and
// the labels that name them, its states, the order the focus takes under Tab,
// and the events that say an outcome has changed while a real transfer runs.
#include "child_process.h"
#include "files.h"
#include "language.h"
#include "receiver.h"
#include "receiver_harness.h"
#include "x_input.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace testsupport;

namespace {

// ---- Reading through AT-SPI

struct Unref {
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};
using Accessible = std::unique_ptr<AtspiAccessible, Unref>;

std::string taken(gchar* text)
{
    std::string kept = text ? text : "";
    g_free(text);
    return kept;
}

// A call that failed (the object went away, the program hung) reads as nothing.
template <class Call>
auto quietly(Call call)
{
    GError* error = nullptr;
    auto result = call(&error);
    if (error)
        g_error_free(error);
    return result;
}

AtspiRole roleOf(AtspiAccessible* object)
{
    return quietly([&](GError** e) { return atspi_accessible_get_role(object, e); });
}

std::string roleNameOf(AtspiAccessible* object)
{
    return taken(quietly([&](GError** e) { return atspi_accessible_get_role_name(object, e); }));
}

std::string nameOf(AtspiAccessible* object)
{
    return taken(quietly([&](GError** e) { return atspi_accessible_get_name(object, e); }));
}

std::string descriptionOf(AtspiAccessible* object)
{
    return taken(quietly([&](GError** e) { return atspi_accessible_get_description(object, e); }));
}

std::string roleName(AtspiRole role)
{
    return taken(atspi_role_get_name(role));
}

std::string stateName(AtspiStateType state)
{
    auto* states = static_cast<GEnumClass*>(g_type_class_ref(ATSPI_TYPE_STATE_TYPE));
    const GEnumValue* value = g_enum_get_value(states, state);
    std::string name = value ? value->value_nick : std::to_string(int(state));
    g_type_class_unref(states);
    return name;
}

bool hasState(AtspiAccessible* object, AtspiStateType state)
{
    AtspiStateSet* states = atspi_accessible_get_state_set(object);
    const bool has = states && atspi_state_set_contains(states, state);
    if (states)
        g_object_unref(states);
    return has;
}

std::vector<Accessible> childrenOf(AtspiAccessible* object)
{
    std::vector<Accessible> children;
    const int count = quietly([&](GError** e) { return atspi_accessible_get_child_count(object, e); });
    for (int i = 0; i < count; ++i)
        if (AtspiAccessible* child =
                quietly([&](GError** e) { return atspi_accessible_get_child_at_index(object, i, e); }))
            children.emplace_back(child);
    return children;
}

// Everything under object, depth first, in the order the window lists it.
void collect(AtspiAccessible* object, std::vector<Accessible>& into)
{
    for (Accessible& child : childrenOf(object)) {
        AtspiAccessible* raw = child.get();
        into.push_back(std::move(child));
        collect(raw, into);
    }
}

std::vector<Accessible> descendantsOf(AtspiAccessible* object)
{
    std::vector<Accessible> all;
    collect(object, all);
    return all;
}

// The names of the objects that object's relation of this type points at.
std::vector<std::string> related(AtspiAccessible* object, AtspiRelationType type)
{
    std::vector<std::string> names;
    GArray* relations = quietly([&](GError** e) { return atspi_accessible_get_relation_set(object, e); });
    if (!relations)
        return names;
    for (guint i = 0; i < relations->len; ++i) {
        AtspiRelation* relation = g_array_index(relations, AtspiRelation*, i);
        if (atspi_relation_get_relation_type(relation) == type)
            for (int t = 0; t < atspi_relation_get_n_targets(relation); ++t) {
                Accessible target(atspi_relation_get_target(relation, t));
                names.push_back(nameOf(target.get()));
            }
        g_object_unref(relation);
    }
    g_array_free(relations, TRUE);
    return names;
}

// What a screen reader's user does: activate a button, replace a field's text.
bool press(AtspiAccessible* object)
{
    std::unique_ptr<AtspiAction, Unref> action(atspi_accessible_get_action_iface(object));
    if (!action)
        return false;
    const int count = quietly([&](GError** e) { return atspi_action_get_n_actions(action.get(), e); });
    for (int i = 0; i < count; ++i)
        if (taken(quietly([&](GError** e) { return atspi_action_get_action_name(action.get(), i, e); })) == "Press")
            return quietly([&](GError** e) { return atspi_action_do_action(action.get(), i, e); });
    return false;
}

bool grabFocus(AtspiAccessible* object)
{
    std::unique_ptr<AtspiComponent, Unref> component(atspi_accessible_get_component_iface(object));
    return component && quietly([&](GError** e) { return atspi_component_grab_focus(component.get(), e); });
}

bool setText(AtspiAccessible* object, const std::string& text)
{
    std::unique_ptr<AtspiEditableText, Unref> editable(atspi_accessible_get_editable_text_iface(object));
    return editable &&
           quietly([&](GError** e) { return atspi_editable_text_set_text_contents(editable.get(), text.c_str(), e); });
}

struct Value {
    double current = -1;
    double maximum = -1;
};

Value valueOf(AtspiAccessible* object)
{
    std::unique_ptr<AtspiValue, Unref> value(atspi_accessible_get_value_iface(object));
    if (!value)
        return {};
    return {quietly([&](GError** e) { return atspi_value_get_current_value(value.get(), e); }),
            quietly([&](GError** e) { return atspi_value_get_maximum_value(value.get(), e); })};
}

// Runs the loop that delivers AT-SPI's events until done() holds; false when
// 'within' ran out first.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds within = 20s)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
}

// The events a screen reader listens to for what changes on screen, as they come.
class Events {
public:
    struct Event {
        std::string type;
        AtspiRole role;
        std::string name;
        int detail1;
    };

    Events()
        : m_listener(atspi_event_listener_new(&Events::arrived, this, nullptr),
                     [](AtspiEventListener* listener) { g_object_unref(listener); })
    {
        for (const char* type : Types)
            quietly([&](GError** e) { return atspi_event_listener_register(m_listener.get(), type, e); });
    }
    ~Events()
    {
        for (const char* type : Types)
            quietly([&](GError** e) { return atspi_event_listener_deregister(m_listener.get(), type, e); });
    }
    Events(const Events&) = delete;
    Events& operator=(const Events&) = delete;

    // Waits, bounded, for an event that matches; it is taken, with those before it.
    std::optional<Event> await(const std::function<bool(const Event&)>& matches, std::chrono::milliseconds within = 20s)
    {
        std::optional<Event> found;
        pumpUntil(
            [&] {
                while (!m_seen.empty() && !found) {
                    if (matches(m_seen.front()))
                        found = m_seen.front();
                    m_seen.erase(m_seen.begin());
                }
                return found.has_value();
            },
            within);
        return found;
    }

private:
    // Orca's: text inserted or removed, a name, a value or a state changed.
    static constexpr const char* Types[] = {"object:text-changed",
                                            "object:property-change:accessible-name",
                                            "object:property-change:accessible-description",
                                            "object:property-change:accessible-value",
                                            "object:value-changed",
                                            "object:state-changed"};

    static void arrived(AtspiEvent* event, void* self)
    {
        static_cast<Events*>(self)->m_seen.push_back(
            {event->type ? event->type : "", roleOf(event->source), nameOf(event->source), event->detail1});
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    std::unique_ptr<AtspiEventListener, void (*)(AtspiEventListener*)> m_listener;
    std::vector<Event> m_seen;
};

// A text that now begins with 'start' is announced: its name changed (Qt's
// label), or text went into it.
bool announces(const Events::Event& event, const std::string& start)
{
    return (event.type == "object:property-change:accessible-name" ||
            event.type.starts_with("object:text-changed:insert")) &&
           event.name.starts_with(start);
}

// ---- The session's accessibility bus

// Started once for the whole program, as a desktop session starts it; libatspi
// connects to it as a screen reader does.
class AccessibilityBus : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_launcher =
            std::make_unique<ChildProcess>(ChildProcess::Setup{.argv = {AT_SPI_BUS_LAUNCHER, "--launch-immediately"}});
        ASSERT_TRUE(waitForOwner("org.a11y.Bus", 20s)) << "the accessibility bus did not start";
        ASSERT_EQ(atspi_init(), 0);
        // No call waits longer than this on a program that does not answer.
        atspi_set_timeout(10000, 20000);
    }

    void TearDown() override
    {
        atspi_exit();
        if (m_launcher) {
            // It takes its bus down with it when asked to end.
            ::kill(m_launcher->pid(), SIGTERM);
            m_launcher->finish(10s);
        }
    }

private:
    static bool waitForOwner(const char* name, std::chrono::milliseconds within)
    {
        DBusError error;
        dbus_error_init(&error);
        DBusConnection* session = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
        if (!session) {
            ADD_FAILURE() << "no session bus: " << error.message;
            dbus_error_free(&error);
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + within;
        bool owned = false;
        while (!(owned = dbus_bus_name_has_owner(session, name, nullptr)) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        dbus_connection_close(session);
        dbus_connection_unref(session);
        return owned;
    }

    std::unique_ptr<ChildProcess> m_launcher;
};

[[maybe_unused]] ::testing::Environment* const bus = ::testing::AddGlobalTestEnvironment(new AccessibilityBus);

// ---- The programs

// One of the real programs, started as a user starts it from a desktop with a
// screen reader running, and its window as AT-SPI shows it.
class Program {
public:
    Program(std::vector<std::string> argv, const std::string& application, const std::string& caption,
            const std::filesystem::path& folder, Environment environment = {})
    {
        environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
        environment["QT_QPA_PLATFORM"] = "xcb";
        m_process = std::make_unique<ChildProcess>(
            ChildProcess::Setup{.argv = std::move(argv), .environment = environment, .folder = folder});
        pumpUntil([&] { return (m_application = applicationNamed(application)) != nullptr; });
        if (!m_application)
            return;
        // Every read goes to the program: nothing is answered from what was read before.
        atspi_accessible_set_cache_mask(m_application.get(), ATSPI_CACHE_NONE);
        pumpUntil([&] { return (m_window = topLevelNamed(caption)) != nullptr; });
    }

    ~Program()
    {
        if (m_process) {
            ::kill(m_process->pid(), SIGTERM);
            m_process->finish(10s);
        }
    }

    pid_t pid() const { return m_process->pid(); }
    AtspiAccessible* application() const { return m_application.get(); }
    AtspiAccessible* window() const { return m_window.get(); }

    // A window of the program, such as a box it shows, named 'caption'.
    Accessible topLevelNamed(const std::string& caption) const
    {
        for (Accessible& child : childrenOf(m_application.get()))
            if (nameOf(child.get()) == caption && hasState(child.get(), ATSPI_STATE_SHOWING))
                return std::move(child);
        return nullptr;
    }

private:
    static Accessible applicationNamed(const std::string& name)
    {
        Accessible desktop(atspi_get_desktop(0));
        for (Accessible& application : childrenOf(desktop.get()))
            if (nameOf(application.get()) == name)
                return std::move(application);
        return nullptr;
    }

    std::unique_ptr<ChildProcess> m_process;
    Accessible m_application;
    Accessible m_window;
};

// ---- What each window must say

// A single-line field is "text" on AT-SPI; a newer bridge may call it an entry.
constexpr AtspiRole Field = ATSPI_ROLE_TEXT;

bool roleMatches(AtspiRole expected, AtspiRole actual)
{
    return actual == expected || (expected == Field && actual == ATSPI_ROLE_ENTRY);
}

struct Control {
    AtspiRole role;
    std::string name;
    std::vector<std::string> labelledBy = {}; // the names of the labels that name it
    std::vector<AtspiStateType> states = {};
};

struct WindowExpectations {
    std::string caption;
    AtspiRole role;
    std::vector<Control> controls;
    // The focus as Tab moves it from the window's first field, back to where it began.
    std::vector<Control> tabOrder;
};

// Finds the object of the window that the row describes.
Accessible find(AtspiAccessible* window, AtspiRole role, const std::string& name)
{
    for (Accessible& object : descendantsOf(window))
        if (roleMatches(role, roleOf(object.get())) && nameOf(object.get()) == name)
            return std::move(object);
    return nullptr;
}

std::string described(const Control& control)
{
    return roleName(control.role) + " \"" + control.name + "\"";
}

void expectWindow(const Program& program, const WindowExpectations& expected)
{
    ASSERT_NE(program.application(), nullptr) << "the program never reached the accessibility bus";
    ASSERT_NE(program.window(), nullptr) << "no window named \"" << expected.caption << "\" on the bus";
    EXPECT_EQ(roleNameOf(program.window()), roleName(expected.role))
        << "the window \"" << expected.caption << "\" does not say what it is";
    for (const Control& control : expected.controls) {
        Accessible object = find(program.window(), control.role, control.name);
        if (!object) {
            ADD_FAILURE() << "no " << described(control) << " in \"" << expected.caption << "\"";
            continue;
        }
        EXPECT_EQ(related(object.get(), ATSPI_RELATION_LABELLED_BY), control.labelledBy) << described(control);
        for (AtspiStateType state : control.states)
            EXPECT_TRUE(hasState(object.get(), state)) << described(control) << " is not " << stateName(state);
    }
}

// The object of the window that has the focus, if one has: the innermost, where
// a combo box says it is focused while the text inside it has the focus.
Accessible focusIn(AtspiAccessible* window)
{
    Accessible focused;
    for (Accessible& object : descendantsOf(window))
        if (hasState(object.get(), ATSPI_STATE_FOCUSED))
            focused = std::move(object);
    return focused;
}

// A combo box's stop is also met by the text inside it, named as it, should a
// bridge report the focus there.
bool is(AtspiRole role, const std::string& name, const Control& control)
{
    return (roleMatches(control.role, role) || (control.role == ATSPI_ROLE_COMBO_BOX && roleMatches(Field, role))) &&
           name == control.name;
}

// Tab, pressed on the keyboard of the X server, moves the focus through the
// window in this order, and each move is reported to the screen reader (Qt
// reports a combo box, not the text inside it that has the keys).
void expectTabOrder(const Program& program, const std::string& caption, const std::vector<Control>& order)
{
    const std::string window = findWindow(program.pid(), "^" + caption + "$");
    ASSERT_FALSE(window.empty()) << "no X window named \"" << caption << "\"";
    Events events;
    xdotool({"windowfocus", "--sync", window});
    const bool onFirst = pumpUntil([&] {
        for (Accessible& object : descendantsOf(program.window()))
            if (hasState(object.get(), ATSPI_STATE_FOCUSED) &&
                is(roleOf(object.get()), nameOf(object.get()), order.front()))
                return true;
        return false;
    });
    if (!onFirst) {
        Accessible now = focusIn(program.window());
        ADD_FAILURE() << "the focus is not on " << described(order.front()) << " but on "
                      << (now ? roleNameOf(now.get()) + " \"" + nameOf(now.get()) + "\"" : "nothing");
    }
    for (std::size_t stop = 1; stop < order.size(); ++stop) {
        xdotool({"key", "Tab"});
        const auto event = events.await(
            [&](const Events::Event& event) {
                return event.type == "object:state-changed:focused" && event.detail1 == 1 &&
                       is(event.role, event.name, order[stop]);
            },
            10s);
        if (!event) {
            Accessible now = focusIn(program.window());
            ADD_FAILURE() << "Tab " << stop << ": no focus reported on " << described(order[stop])
                          << "; the focus is on "
                          << (now ? roleNameOf(now.get()) + " \"" + nameOf(now.get()) + "\"" : "nothing");
            return;
        }
    }
}

// What an edition's user does through a screen reader: puts a name in the
// window's one field, named or not, and presses the button.
void typeAndPress(AtspiAccessible* window, const std::string& text, const std::string& button)
{
    Accessible field;
    for (Accessible& object : descendantsOf(window))
        if (!field && roleMatches(Field, roleOf(object.get())))
            field = std::move(object);
    ASSERT_NE(field, nullptr) << "no field";
    ASSERT_TRUE(setText(field.get(), text));
    Accessible pressed = find(window, ATSPI_ROLE_PUSH_BUTTON, button);
    ASSERT_NE(pressed, nullptr) << "no button " << button;
    ASSERT_TRUE(press(pressed.get()));
}

// ---- What each window says

const WindowExpectations QuorlanDialog{
    "Quorlan",
    ATSPI_ROLE_DIALOG,
    {
        {ATSPI_ROLE_PUSH_BUTTON, "確定", {}, {ATSPI_STATE_IS_DEFAULT, ATSPI_STATE_FOCUSABLE}},
        {ATSPI_ROLE_PUSH_BUTTON, "取消", {}, {ATSPI_STATE_FOCUSABLE}},
        {Field, "Input filename:", {"Input filename:"}, {ATSPI_STATE_FOCUSABLE, ATSPI_STATE_EDITABLE}},
        {ATSPI_ROLE_LABEL, "Input filename:"},
    },
    {
        {ATSPI_ROLE_PUSH_BUTTON, "確定"},
        {ATSPI_ROLE_PUSH_BUTTON, "取消"},
        {Field, "Input filename:"},
        {ATSPI_ROLE_PUSH_BUTTON, "確定"},
    },
};

const WindowExpectations PelloryForm{
    "-",
    ATSPI_ROLE_FRAME,
    {
        {ATSPI_ROLE_LABEL, "Input FileName"},
        {Field, "Input FileName", {"Input FileName"}, {ATSPI_STATE_FOCUSABLE, ATSPI_STATE_EDITABLE}},
        {ATSPI_ROLE_PUSH_BUTTON, "Button1", {}, {ATSPI_STATE_FOCUSABLE}},
        {ATSPI_ROLE_STATUS_BAR, ""},
    },
    {
        {ATSPI_ROLE_PUSH_BUTTON, "Button1"},
        {Field, "Input FileName"},
        {ATSPI_ROLE_PUSH_BUTTON, "Button1"},
    },
};

const WindowExpectations ReceiveWindowC{
    "Receive a file",
    ATSPI_ROLE_FRAME,
    {
        {ATSPI_ROLE_COMBO_BOX, "Sender:", {"Sender:"}},
        {Field, "Sender:", {}, {ATSPI_STATE_FOCUSABLE, ATSPI_STATE_EDITABLE}},
        {Field, "Port:", {"Port:"}},
        {Field, "Save as:", {"Save as:"}},
        {Field, "Expected SHA-256:", {"Expected SHA-256:"}},
        {ATSPI_ROLE_CHECK_BOX, "Replace a file of that name"},
        {ATSPI_ROLE_PUSH_BUTTON, "Receive"},
        {ATSPI_ROLE_LABEL, "Ready."},
    },
    {
        {ATSPI_ROLE_COMBO_BOX, "Sender:"},
        {Field, "Port:"},
        {Field, "Save as:"},
        {ATSPI_ROLE_PUSH_BUTTON, "Browse…"},
        {ATSPI_ROLE_CHECK_BOX, "Replace a file of that name"},
        {ATSPI_ROLE_CHECK_BOX, "Keep trying until the sender listens"},
        {Field, "Expected SHA-256:"},
        {ATSPI_ROLE_PUSH_BUTTON, "Receive"},
        {ATSPI_ROLE_COMBO_BOX, "Sender:"},
    },
};

const WindowExpectations ReceiveWindowZhTw{
    "接收檔案",
    ATSPI_ROLE_FRAME,
    {
        {ATSPI_ROLE_COMBO_BOX, "傳送端(S)：", {"傳送端(S)："}},
        {Field, "傳送端(S)：", {}, {ATSPI_STATE_FOCUSABLE, ATSPI_STATE_EDITABLE}},
        {Field, "連接埠(P)：", {"連接埠(P)："}},
        {ATSPI_ROLE_LABEL, "準備就緒。"},
    },
    {},
};

// Each window as the program shows it, in a language where it has them.
struct Shown {
    const char* name;
    const char* program;
    const char* application; // as the bus names it
    const char* locale;      // null: as started, with no language of its own
    const WindowExpectations& window;
};

const Shown Windows[] = {
    {"Quorlan", QUORLAN_PROGRAM, "Quorlan", nullptr, QuorlanDialog},
    {"Pellory", PELLORY_PROGRAM, "Pellory", nullptr, PelloryForm},
    {"ReceiveWindow", RECEIVE_WINDOW_PROGRAM, "filestream-receive-qt", "C", ReceiveWindowC},
    {"ReceiveWindow_zh_TW", RECEIVE_WINDOW_PROGRAM, "filestream-receive-qt", "zh_TW.UTF-8", ReceiveWindowZhTw},
};

void PrintTo(const Shown& shown, std::ostream* out)
{
    *out << shown.name;
}

class EveryWindow : public ::testing::TestWithParam<Shown> {};

TEST_P(EveryWindow, SaysWhatItIsAndNamesItsFieldsAndTheFocusFollowsTab)
{
    TempDir dir;
    const Shown& shown = GetParam();
    Program program({shown.program}, shown.application, shown.window.caption, dir.path(),
                    shown.locale ? languageEnvironment(shown.locale) : Environment{});
    expectWindow(program, shown.window);
    if (!shown.window.tabOrder.empty())
        expectTabOrder(program, shown.window.caption, shown.window.tabOrder);
}

INSTANTIATE_TEST_SUITE_P(Each, EveryWindow, ::testing::ValuesIn(Windows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The dialog edition

TEST(QuorlanRead, AMissingFileIsAnAlertWhoseTextCanBeRead)
{
    TempDir dir;
    Program quorlan({QUORLAN_PROGRAM}, "Quorlan", QuorlanDialog.caption, dir.path());
    ASSERT_NE(quorlan.window(), nullptr);
    ASSERT_NO_FATAL_FAILURE(typeAndPress(quorlan.window(), "no such file", "確定"));

    Accessible box;
    ASSERT_TRUE(pumpUntil([&] { return (box = quorlan.topLevelNamed("Could Not Find File")) != nullptr; }))
        << "no box named \"Could Not Find File\" on the bus";
    EXPECT_EQ(roleOf(box.get()), ATSPI_ROLE_ALERT);
    Accessible text = find(box.get(), ATSPI_ROLE_LABEL, "Could not find specified file\n\"no such file\"");
    EXPECT_NE(text, nullptr) << "the box's text can't be read";

    // Its button answers it, and the dialog is there for the next name.
    Accessible ok = find(box.get(), ATSPI_ROLE_PUSH_BUTTON, "OK");
    ASSERT_NE(ok, nullptr);
    ASSERT_TRUE(press(ok.get()));
    EXPECT_TRUE(pumpUntil([&] { return quorlan.topLevelNamed("Could Not Find File") == nullptr; }));
    EXPECT_NE(quorlan.topLevelNamed(QuorlanDialog.caption), nullptr);
}

// ---- The form edition

TEST(PelloryRead, SentDoneIsAnnouncedAndCanBeRead)
{
    TempDir dir;
    const std::vector<std::uint8_t> content = patternBytes(70000, 38);
    writeFile(dir / "payload.bin", content);
    Program pellory({PELLORY_PROGRAM}, "Pellory", PelloryForm.caption, dir.path());
    ASSERT_NE(pellory.window(), nullptr);
    Events events;
    ASSERT_NO_FATAL_FAILURE(typeAndPress(pellory.window(), "payload.bin", "Button1"));

    const Received received = receive();
    EXPECT_EQ(received.bytes, streamOf(content));
    const auto announced = events.await(
        [](const Events::Event& event) { return announces(event, "sent done") && event.name == "sent done"; });
    EXPECT_TRUE(announced) << "\"sent done\" was not announced";
    Accessible bar = find(pellory.window(), ATSPI_ROLE_STATUS_BAR, "");
    ASSERT_NE(bar, nullptr);
    EXPECT_NE(find(bar.get(), ATSPI_ROLE_LABEL, "sent done"), nullptr) << "the status bar can't be read";
}

// ---- The receiving window

// The window, its fields filled through AT-SPI as a screen reader's user fills them.
struct FilledReceiveWindow {
    FilledReceiveWindow(const std::filesystem::path& folder)
        : window({RECEIVE_WINDOW_PROGRAM}, "filestream-receive-qt", ReceiveWindowC.caption, folder,
                 languageEnvironment("C"))
    {
    }

    Accessible field(const std::string& name) const { return find(window.window(), Field, name); }
    Accessible sender() const
    {
        Accessible combo = find(window.window(), ATSPI_ROLE_COMBO_BOX, "Sender:");
        if (!combo)
            return nullptr;
        for (Accessible& child : childrenOf(combo.get()))
            if (roleMatches(Field, roleOf(child.get())))
                return std::move(child);
        return nullptr;
    }
    bool pressReceive() const
    {
        Accessible button = find(window.window(), ATSPI_ROLE_PUSH_BUTTON, "Receive");
        return button && press(button.get());
    }

    Program window;
};

// The field to correct takes the focus, which Qt reports on the combo box: its
// description is what is wrong, and a screen reader says it with the name.
TEST(ReceiveWindowAnnounces, AFieldToCorrectSaysWhyWhereTheFocusLands)
{
    TempDir dir;
    FilledReceiveWindow window(dir.path());
    ASSERT_NE(window.window.window(), nullptr);
    Accessible combo = find(window.window.window(), ATSPI_ROLE_COMBO_BOX, "Sender:");
    ASSERT_NE(combo, nullptr);
    const std::string shown = findWindow(window.window.pid(), "^" + ReceiveWindowC.caption + "$");
    ASSERT_FALSE(shown.empty());
    xdotool({"windowfocus", "--sync", shown});
    // Away from the sender's field, so that the focus must come back to it.
    Accessible path = window.field("Save as:");
    ASSERT_NE(path, nullptr);
    ASSERT_TRUE(grabFocus(path.get()));
    ASSERT_TRUE(pumpUntil([&] { return hasState(path.get(), ATSPI_STATE_FOCUSED); }));
    Events events;
    ASSERT_TRUE(window.pressReceive());
    const auto described = events.await([](const Events::Event& event) {
        return event.type == "object:property-change:accessible-description" && event.role == ATSPI_ROLE_COMBO_BOX;
    });
    EXPECT_TRUE(described) << "the field's problem was not announced";
    const auto refused =
        events.await([](const Events::Event& event) { return announces(event, "Nothing was received"); });
    EXPECT_TRUE(refused) << "the refusal was not announced";
    EXPECT_EQ(descriptionOf(combo.get()), "Type the sender's address or name.");
    EXPECT_TRUE(hasState(combo.get(), ATSPI_STATE_FOCUSED));
}

// How a receive ends, and the state that announces it.
struct Ending {
    const char* name;
    std::size_t sent; // of the 16 pieces announced
    const char* state;
};

const Ending Endings[] = {{"Whole", 16, "Finished."}, {"Short", 8, "Failed."}};

void PrintTo(const Ending& ending, std::ostream* out)
{
    *out << ending.name;
}

class ReceiveWindowOutcome : public ::testing::TestWithParam<Ending> {};

TEST_P(ReceiveWindowOutcome, TheProgressAndTheEndAreAnnounced)
{
    TempDir dir;
    // Pieces far enough apart for the bar to move while the screen reader listens.
    constexpr std::size_t Piece = 65536;
    const std::vector<std::uint8_t> content = patternBytes(16 * Piece, 38);
    std::vector<receivertest::Bytes> pieces{streamBytes(std::uint32_t(content.size()), {})};
    for (std::size_t at = 0; at < GetParam().sent * Piece; at += Piece)
        pieces.emplace_back(content.begin() + long(at), content.begin() + long(at + Piece));
    receivertest::Sender sender({.pieces = pieces, .pause = 60ms});

    FilledReceiveWindow window(dir.path());
    ASSERT_NE(window.window.window(), nullptr);
    Accessible senderField = window.sender(), port = window.field("Port:"), path = window.field("Save as:");
    ASSERT_TRUE(senderField && port && path);
    ASSERT_TRUE(setText(senderField.get(), "127.0.0.1"));
    ASSERT_TRUE(setText(port.get(), std::to_string(sender.port())));
    ASSERT_TRUE(setText(path.get(), (dir / "received.bin").string()));

    Events events;
    ASSERT_TRUE(window.pressReceive());
    const auto progress = events.await([](const Events::Event& event) {
        return event.role == ATSPI_ROLE_PROGRESS_BAR &&
               (event.type == "object:property-change:accessible-value" || event.type == "object:value-changed");
    });
    EXPECT_TRUE(progress) << "the bar's progress was not announced";
    const auto ended = events.await([](const Events::Event& event) { return announces(event, GetParam().state); }, 30s);
    ASSERT_TRUE(ended) << GetParam().state << " was not announced";
    Accessible state = find(window.window.window(), ATSPI_ROLE_LABEL, ended->name);
    EXPECT_NE(state, nullptr) << "the state can't be read";
    if (GetParam().sent == 16) {
        EXPECT_EQ(readFile(dir / "received.bin"), content);
        Accessible bar = find(window.window.window(), ATSPI_ROLE_PROGRESS_BAR, "");
        ASSERT_NE(bar, nullptr);
        const Value value = valueOf(bar.get());
        EXPECT_GT(value.maximum, 0);
        EXPECT_EQ(value.current, value.maximum) << "the bar does not read as full";
    }
}

INSTANTIATE_TEST_SUITE_P(Each, ReceiveWindowOutcome, ::testing::ValuesIn(Endings),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
