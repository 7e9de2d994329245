#include "vcl/ScktComp.h"

#include "os/fd.h"
#include "os/net.h"
#include "vcl/Windows.h"
#include "vcl/detail/graceful_close.h"
#include "vcl/detail/last_error.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace {

// Connections a listening socket lets wait, unaccepted, while a transfer runs.
constexpr int Backlog = 5;

// How long accepting rests after the system refused an accept (out of
// descriptors or memory); the waiting receiver stays in the backlog meanwhile.
constexpr int AcceptRestMs = 250;

ESocketError socketError(int error, const char* api)
{
    return ESocketError("Socket error: " + std::system_category().message(error) + " (" + std::to_string(error) +
                        "), on API '" + api + "'");
}

// Disables a notifier that may be delivering right now and deletes it once the
// event loop is back.
void retire(QSocketNotifier*& notifier)
{
    if (!notifier)
        return;
    notifier->setEnabled(false);
    notifier->deleteLater();
    notifier = nullptr;
}

// A connection whose state can't be looked at is kept: the next look, or its
// close, settles it.
bool peerHasGone(int handle)
{
    const os::Result<bool> gone = os::peerHasGone(handle);
    return gone && *gone;
}

// Hands the descriptor to the graceful close, which keeps it until its receiver
// has every byte; the socket object is closed from then on.
void endGracefully(int& handle)
{
    os::Fd ending(std::exchange(handle, -1));
    vcl::detail::closeGracefully(ending);
}

} // namespace

// --- TCustomWinSocket ---------------------------------------------------------

TCustomWinSocket::TCustomWinSocket(int Handle) : m_handle(Handle) {}

TCustomWinSocket::~TCustomWinSocket()
{
    stopWatching();
    endGracefully(m_handle);
}

void TCustomWinSocket::stopWatching()
{
    retire(m_watch);
}

int TCustomWinSocket::SendBuf(const void* Buf, int Count)
{
    if (m_handle < 0) {
        SetLastError(ENOTSOCK);
        return -1;
    }
    if (Count < 0) {
        SetLastError(EINVAL);
        return -1;
    }
    for (;;) {
        const os::Result<std::size_t> sent = os::sendNoSignal(m_handle, Buf, std::size_t(Count));
        if (sent && (*sent > 0 || Count == 0))
            return int(*sent);
        if (!sent && sent.error().code != EAGAIN && sent.error().code != EWOULDBLOCK) {
            vcl::detail::keepSystemError(sent.error());
            return -1;
        }
        // The connection's buffers are full. Wait until it can take more, on this
        // socket alone: no events are dispatched while a transfer runs. A broken
        // connection wakes the wait too, and the next send reports why.
        if (const os::Result<short> ready = os::waitUntil(m_handle, POLLOUT); !ready) {
            vcl::detail::keepSystemError(ready.error());
            return -1;
        }
    }
}

void TCustomWinSocket::Close()
{
    if (m_server) {
        m_server->dropConnection(this);
        return;
    }
    stopWatching();
    endGracefully(m_handle);
}

bool TCustomWinSocket::Connected() const
{
    return m_handle >= 0;
}

int TCustomWinSocket::SocketHandle() const
{
    return m_handle;
}

// --- TSocketConnections -------------------------------------------------------

TCustomWinSocket* TSocketConnections::operator[](int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return m_items[std::size_t(Index)].get();
}

int TSocketConnections::Count() const
{
    return int(m_items.size());
}

// --- TServerWinSocket ---------------------------------------------------------

TServerWinSocket::TServerWinSocket() : m_notifiers(std::make_unique<QObject>()) {}

TServerWinSocket::~TServerWinSocket()
{
    Close();
}

void TServerWinSocket::Listen(int Port)
{
    Close();
    if (Port < 0 || Port > 65535)
        throw ESocketError("Socket error: port " + std::to_string(Port) + " is out of range");

    // The framework names the API that failed in its words: socket, bind, listen.
    os::Result<os::Fd> listening = os::openSocket(os::StreamSocket, os::SocketMode::nonBlocking);
    if (!listening)
        throw socketError(vcl::detail::keepSystemError(listening.error()), "socket");
    if (const os::Result<void> bound = os::bindIPv4(listening->get(), std::uint16_t(Port)); !bound)
        throw socketError(vcl::detail::keepSystemError(bound.error()), "bind");
    if (const os::Result<void> listened = os::listenOn(listening->get(), Backlog); !listened)
        throw socketError(vcl::detail::keepSystemError(listened.error()), "listen");
    m_handle = listening->release();
    m_acceptNotifier = new QSocketNotifier(m_handle, QSocketNotifier::Read, m_notifiers.get());
    QObject::connect(m_acceptNotifier, &QSocketNotifier::activated, m_acceptNotifier, [this] { acceptReady(); });
    // Opened by an OnAccept handler: one OnAccept at a time holds for the new
    // socket too, which accepts once that handler has returned.
    m_acceptNotifier->setEnabled(!m_dispatching);
    // Made now rather than when needed: then descriptors or memory may be short.
    if (!m_resumeTimer) {
        m_resumeTimer = std::make_unique<QTimer>();
        m_resumeTimer->setSingleShot(true);
        QObject::connect(m_resumeTimer.get(), &QTimer::timeout, m_resumeTimer.get(), [this] { resumeAccepting(); });
    }
}

void TServerWinSocket::Close()
{
    m_paused = false;
    if (m_resumeTimer)
        m_resumeTimer->stop();
    retire(m_acceptNotifier);
    // Receivers still waiting in the backlog are turned away by the system.
    os::Fd(std::exchange(m_handle, -1)).reset();
    while (!Connections.m_items.empty())
        dropConnection(Connections.m_items.front().get());
}

bool TServerWinSocket::Listening() const
{
    return m_handle >= 0;
}

int TServerWinSocket::ActiveConnections() const
{
    return Connections.Count();
}

void TServerWinSocket::acceptReady()
{
    if (!m_acceptNotifier || m_handle < 0)
        return;
    os::Result<os::Fd> taken = os::acceptConnection(m_handle, os::SocketMode::nonBlocking);
    if (!taken) {
        if (taken.error().code == EAGAIN || taken.error().code == EWOULDBLOCK)
            return;
        // Out of descriptors or memory: the receiver waits in the backlog. The
        // listening socket stays readable, so trying again at once would fail
        // again at full speed: rest a while instead.
        vcl::detail::keepSystemError(taken.error());
        pauseAccepting();
        return;
    }
    const int handle = taken->release();

    // A receiver that has gone must not stand before the new one in the list.
    dropGoneConnections();
    auto connection = std::make_unique<TCustomWinSocket>(handle);
    TCustomWinSocket* accepted = connection.get();
    accepted->m_server = this;
    accepted->m_watch = new QSocketNotifier(handle, QSocketNotifier::Read, m_notifiers.get());
    QObject::connect(accepted->m_watch, &QSocketNotifier::activated, accepted->m_watch,
                     [this, accepted] { connectionReady(accepted); });
    Connections.m_items.push_back(std::move(connection));

    // One OnAccept at a time: an exception escaping the handler is shown in a
    // box whose nested loop must not start the next receiver's transfer inside
    // this one. The next connection is accepted once the handler has returned.
    m_acceptNotifier->setEnabled(false);
    m_dispatching = true;
    if (OnClientAccept)
        OnClientAccept(accepted);
    m_dispatching = false;
    // This listening socket, or the one the handler opened anew, held back
    // while the handler ran; none if the handler closed it for good.
    if (m_acceptNotifier && !m_paused)
        m_acceptNotifier->setEnabled(true);
}

void TServerWinSocket::connectionReady(TCustomWinSocket* connection)
{
    if (connection->m_handle < 0)
        return;
    if (peerHasGone(connection->m_handle)) {
        dropConnection(connection);
        return;
    }
    // The receiver sent bytes, which are never read: watching on would report
    // them without end. Its going is then noticed at the next accept.
    connection->m_watch->setEnabled(false);
}

void TServerWinSocket::dropGoneConnections()
{
    std::vector<TCustomWinSocket*> gone;
    for (const auto& connection : Connections.m_items)
        if (peerHasGone(connection->m_handle))
            gone.push_back(connection.get());
    for (TCustomWinSocket* connection : gone)
        dropConnection(connection);
}

void TServerWinSocket::dropConnection(TCustomWinSocket* connection)
{
    auto& items = Connections.m_items;
    auto found = std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.get() == connection; });
    if (found == items.end())
        return;
    std::unique_ptr<TCustomWinSocket> owned = std::move(*found);
    items.erase(found);
    owned->m_server = nullptr;
    // Its notifier may be the one delivering now: the connection goes at once,
    // the notifier once the event loop is back.
    owned->Close();
}

void TServerWinSocket::pauseAccepting()
{
    m_paused = true;
    m_acceptNotifier->setEnabled(false);
    m_resumeTimer->start(AcceptRestMs);
}

void TServerWinSocket::resumeAccepting()
{
    m_paused = false;
    if (m_acceptNotifier && !m_dispatching)
        m_acceptNotifier->setEnabled(true);
}

// --- the components -----------------------------------------------------------

TAbstractSocket::TAbstractSocket(TComponent* AOwner) : TComponent(AOwner) {}

void TAbstractSocket::SetPort(int Value)
{
    if (GetActive())
        throw ESocketError("Can't change the port while the socket is active");
    m_port = Value;
}

int TAbstractSocket::GetPort() const
{
    return m_port;
}

void TAbstractSocket::Open()
{
    SetActive(true);
}

void TAbstractSocket::Close()
{
    SetActive(false);
}

void TAbstractSocket::SetActive(bool Value)
{
    if (Value != GetActive())
        DoActivate(Value);
}

TCustomServerSocket::TCustomServerSocket(TComponent* AOwner)
    : TAbstractSocket(AOwner), m_socket(std::make_unique<TServerWinSocket>())
{
    Socket = m_socket.get();
    Socket->OnClientAccept = [this](TCustomWinSocket* accepted) {
        vcl::DispatchEvent([&] {
            // A copy: the handler may assign OnAccept while it runs.
            TSocketNotifyEvent handler = OnAccept;
            if (handler)
                handler(this, accepted);
        });
    };
}

// Destroying the component (with its owner, the form) stops listening and
// closes its connections.
TCustomServerSocket::~TCustomServerSocket() = default;

bool TCustomServerSocket::GetActive() const
{
    return Socket->Listening();
}

void TCustomServerSocket::DoActivate(bool Value)
{
    if (!Value) {
        Socket->Close();
        return;
    }
    if (ServerType != stNonBlocking)
        throw ESocketError("Socket error: only non-blocking server sockets are supported");
    Socket->Listen(GetPort());
}

TServerSocket::TServerSocket(TComponent* AOwner) : TCustomServerSocket(AOwner) {}
