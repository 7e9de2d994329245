// desktop-peer: the rest of a desktop, as an X client of its own beside the
// program under test (tests/support/with-xvfb.sh gives them a server), run
// by the toolkit's desktop_peer.h.
//
// desktop-peer drag LOG [--text TEXT] [URI...]: a file manager as a user drags
// files out of it. A small window at the screen's bottom right corner; a press
// of the first button on it starts a drag (XDND) that offers the URIs as
// text/uri-list and, with --text, TEXT as text/plain, the copy proposed as file
// managers do. The pointer is the test's to move. LOG gets a line for each step:
//   dragging             the drag runs (the pointer is grabbed)
//   answer yes|no        a target's answer to a position (XdndStatus)
//   ended copy|move|link|refused|unfinished   the drag is over, and how the target took it
// A drop is over when the target says it has finished (XdndFinished): until
// then the source stays to hand it the data, as a file manager does, and the
// program ends then, or when no target took the drop.
//
// desktop-peer copied LOG: the clipboard, for what a program copies into it.
// It takes the clipboard, writes "ready" to LOG, waits for the next program to
// take it, and prints what that one holds there (UTF-8) on standard output.
// Its requests carry the server's own times, which the owner checks them by.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <QAbstractNativeEventFilter>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <xcb/xcb.h>

namespace {

using std::chrono::steady_clock;
using namespace std::chrono_literals;

std::FILE* logFile = nullptr;

void note(const char* line)
{
    std::fprintf(logFile, "%s\n", line);
    std::fflush(logFile);
}

class TargetMessages : public QAbstractNativeEventFilter {
public:
    struct Atoms {
        xcb_atom_t status, finished, copy, move, link;
    };
    explicit TargetMessages(Atoms atoms) : m_atoms(atoms) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        auto* client = reinterpret_cast<xcb_client_message_event_t*>(event);
        if (client->type == m_atoms.status) {
            note((client->data.data32[1] & 1) ? "answer yes" : "answer no");
        } else if (client->type == m_atoms.finished) {
            const xcb_atom_t action = client->data.data32[2];
            note(!(client->data.data32[1] & 1) ? "ended refused"
                 : action == m_atoms.copy      ? "ended copy"
                 : action == m_atoms.move      ? "ended move"
                 : action == m_atoms.link      ? "ended link"
                                               : "ended refused");
            QTimer::singleShot(0, [] { QApplication::quit(); });
        }
        return false;
    }

private:
    Atoms m_atoms;
};

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

class Source : public QWidget {
public:
    Source(QByteArray uriList, QString text) : m_uriList(std::move(uriList)), m_text(std::move(text))
    {
        setWindowTitle(QStringLiteral("drag source"));
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto* data = new QMimeData;
        if (!m_uriList.isNull())
            data->setData(QStringLiteral("text/uri-list"), m_uriList);
        if (!m_text.isNull())
            data->setText(m_text);
        // On X the platform keeps the drag, and deletes it, until the target has
        // fetched what was dropped.
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        // Runs inside the drag's own event loop: the drag has begun.
        QTimer::singleShot(0, [] { note("dragging"); });
        if (drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction) == Qt::IgnoreAction) {
            note("ended refused");
            QApplication::quit();
            return;
        }
        // Dropped: the target fetches the data now, and says when it is done.
        QTimer::singleShot(10000, [] {
            note("ended unfinished");
            QApplication::quit();
        });
    }

private:
    QByteArray m_uriList;
    QString m_text;
};

// The next event of a kind, the others passed over; none within the deadline.
xcb_generic_event_t* awaitEvent(xcb_connection_t* connection, std::uint8_t kind, steady_clock::time_point deadline)
{
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            if ((event->response_type & 0x7f) == kind)
                return event;
            std::free(event);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
        if (left.count() <= 0 || xcb_connection_has_error(connection))
            return nullptr;
        pollfd readable = {xcb_get_file_descriptor(connection), POLLIN, 0};
        ::poll(&readable, 1, int(left.count()));
    }
}

int copied()
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "desktop-peer: cannot open the display\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t window = xcb_generate_id(connection);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screens.data->root_visual, XCB_CW_EVENT_MASK, &events);
    const xcb_atom_t clipboard = atom(connection, "CLIPBOARD"), utf8 = atom(connection, "UTF8_STRING"),
                     into = atom(connection, "DESKTOP_PEER_COPIED");

    // The server's time now: that of a change to a property of one's own.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, into, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection);
    xcb_generic_event_t* changed = awaitEvent(connection, XCB_PROPERTY_NOTIFY, steady_clock::now() + 5s);
    if (!changed) {
        std::fprintf(stderr, "desktop-peer: no time from the server\n");
        return 1;
    }
    const xcb_timestamp_t now = reinterpret_cast<xcb_property_notify_event_t*>(changed)->time;
    std::free(changed);
    xcb_set_selection_owner(connection, window, clipboard, now);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboard), nullptr);
    const bool owned = owner && owner->owner == window;
    std::free(owner);
    if (!owned) {
        std::fprintf(stderr, "desktop-peer: could not take the clipboard\n");
        return 1;
    }
    note("ready");

    // Another program has copied: asked at the time it took the clipboard.
    xcb_generic_event_t* cleared = awaitEvent(connection, XCB_SELECTION_CLEAR, steady_clock::now() + 10s);
    if (!cleared) {
        std::fprintf(stderr, "desktop-peer: nothing was copied\n");
        return 1;
    }
    const xcb_timestamp_t taken = reinterpret_cast<xcb_selection_clear_event_t*>(cleared)->time;
    std::free(cleared);
    xcb_convert_selection(connection, window, clipboard, utf8, into, taken);
    xcb_flush(connection);
    xcb_generic_event_t* notified = awaitEvent(connection, XCB_SELECTION_NOTIFY, steady_clock::now() + 10s);
    const bool given = notified && reinterpret_cast<xcb_selection_notify_event_t*>(notified)->property == into;
    std::free(notified);
    xcb_get_property_reply_t* text =
        given ? xcb_get_property_reply(
                    connection, xcb_get_property(connection, 1, window, into, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
                    nullptr)
              : nullptr;
    if (!text) {
        std::fprintf(stderr, "desktop-peer: the clipboard's owner gave no text\n");
        return 1;
    }
    std::fwrite(xcb_get_property_value(text), 1, std::size_t(xcb_get_property_value_length(text)), stdout);
    std::free(text);
    xcb_disconnect(connection);
    return 0;
}

int drag(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments().mid(3); // after "drag LOG"
    QByteArray uriList;
    QString text;
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--text") && i + 1 < arguments.size())
            text = arguments[++i];
        else
            uriList += arguments[i].toUtf8() + "\r\n"; // the list's lines end in CRLF
    }

    auto* x11 = application.nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) {
        std::fprintf(stderr, "desktop-peer: not on an X server\n");
        return 1;
    }
    TargetMessages messages({atom(connection, "XdndStatus"), atom(connection, "XdndFinished"),
                             atom(connection, "XdndActionCopy"), atom(connection, "XdndActionMove"),
                             atom(connection, "XdndActionLink")});
    application.installNativeEventFilter(&messages);

    Source source(uriList, text);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    source.setGeometry(screen.right() - 80, screen.bottom() - 80, 60, 60);
    source.show();
    return application.exec();
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode != "drag" && mode != "copied") {
        std::fprintf(stderr, "usage: desktop-peer drag LOG [--text TEXT] [URI...] | desktop-peer copied LOG\n");
        return 2;
    }
    logFile = std::fopen(argv[2], "a");
    if (!logFile) {
        std::fprintf(stderr, "desktop-peer: cannot write %s\n", argv[2]);
        return 1;
    }
    return mode == "drag" ? drag(argc, argv) : copied();
}
