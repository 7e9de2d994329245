#include "vcl/ScktComp.h"

#include "os/net.h"
#include "vcl/SystemCalls.h"
#include "vcl/Windows.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <system_error>

namespace {

// Connections a listening socket lets wait, unaccepted, while a transfer runs.
constexpr int Backlog = 5;

// How long accepting rests after the system refused an accept (out of
// descriptors or memory); the waiting receiver stays in the backlog meanwhile.
constexpr int AcceptRestMs = 250;

// The most a closing connection discards of what its receiver sent, at one look.
constexpr std::size_t MostDiscardedAtOnce = 1 << 20;

// How often connections that are ending are looked at: soon after they end,
// then less and less often while a receiver keeps one waiting.
constexpr int FirstEndingCheckMs = 10;
constexpr int LatestEndingCheckMs = 1000;

ESocketError socketError(int error, const char* api)
{
    return ESocketError("Socket error: " + std::system_category().message(error) + " (" + std::to_string(error) +
                        "), on API '" + api + "'");
}

// Discards what the receiver of an ending connection sent. True once closing
// can no longer cost the receiver a byte: every byte and the end of stream are
// acknowledged, or the receiver has ended or broken the connection.
bool endingIsOver(int fd)
{
    char scratch[4096];
    std::size_t discarded = 0;
    while (discarded < MostDiscardedAtOnce) {
        ssize_t got = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (got > 0)
            discarded += std::size_t(got);
        else if (got < 0 && errno == EINTR)
            continue;
        else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return true;
        else
            break;
    }
    int unacknowledged = 0;
    return ::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0;
}

// Connections whose end of stream is queued behind bytes still on their way.
// Bytes the receiver sends are never read, and once a socket is closed the
// system answers any that arrive with a reset, dropping what it still had to
// deliver. So an ending connection stays open, its incoming bytes discarded,
// until its ending is over.
class EndingConnections {
public:
    static void adopt(os::Fd handle)
    {
        // Made once and kept for the life of the process: at exit the system
        // goes on delivering what is queued.
        static EndingConnections* ending = new EndingConnections;
        ending->m_handles.push_back(std::move(handle));
        ending->m_timer.start(FirstEndingCheckMs);
    }

private:
    EndingConnections()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { check(); });
    }

    void check()
    {
        std::erase_if(m_handles, [](const os::Fd& handle) { return endingIsOver(handle.get()); });
        if (m_handles.empty())
            m_timer.stop();
        else
            m_timer.setInterval(std::min(m_timer.interval() * 2, LatestEndingCheckMs));
    }

    std::vector<os::Fd> m_handles;
    QTimer m_timer;
};

// Ends a connection so that every byte it accepted still reaches the receiver,
// followed by an orderly end of stream: our side of the stream ends now, the
// socket itself once nothing more can be lost (at once if that's already so,
// or when there's no event loop to finish it on).
void closeGracefully(os::Fd& handle)
{
    if (!handle)
        return;
    ::shutdown(handle.get(), SHUT_WR);
    if (endingIsOver(handle.get()) || !QCoreApplication::instance())
        handle.reset();
    else
        EndingConnections::adopt(std::move(handle));
}

} // namespace

// --- TCustomWinSocket ---------------------------------------------------------

TCustomWinSocket::TCustomWinSocket(int Handle) : m_handle(Handle) {}

TCustomWinSocket::~TCustomWinSocket()
{
    if (m_watch)
        m_watch->setEnabled(false);
    closeGracefully(m_handle);
}

int TCustomWinSocket::SendBuf(const void* Buf, int Count)
{
    if (!m_handle) {
        SetLastError(ENOTSOCK);
        return -1;
    }
    if (Count < 0) {
        SetLastError(EINVAL);
        return -1;
    }
    for (;;) {
        ssize_t sent = vcl::systemCalls().send(m_handle.get(), Buf, std::size_t(Count));
        if (sent > 0 || (sent == 0 && Count == 0))
            return int(sent);
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            SetLastError(errno);
            return -1;
        }
        // The connection's buffers are full. Wait until it can take more, on this
        // socket alone: no events are dispatched while a transfer runs. A broken
        // connection wakes the wait too, and the next send reports why.
        if (os::waitUntil(m_handle.get(), POLLOUT) < 0) {
            SetLastError(errno);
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
    if (m_watch)
        m_watch->setEnabled(false);
    closeGracefully(m_handle);
}

bool TCustomWinSocket::Connected() const
{
    return m_handle.valid();
}

int TCustomWinSocket::SocketHandle() const
{
    return m_handle.get();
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

// Marks a callback of this socket on the stack. A notifier must not be deleted
// while it delivers, so what is closed inside a callback is only retired, and
// freed when the next callback starts with none of ours below it.
class TServerWinSocket::CallbackScope {
public:
    explicit CallbackScope(TServerWinSocket& socket) : m_socket(socket)
    {
        if (m_socket.m_callbackDepth++ == 0)
            m_socket.freeRetired();
    }
    ~CallbackScope() { --m_socket.m_callbackDepth; }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

private:
    TServerWinSocket& m_socket;
};

TServerWinSocket::TServerWinSocket() = default;

TServerWinSocket::~TServerWinSocket()
{
    Close();
    freeRetired();
}

void TServerWinSocket::Listen(int Port)
{
    Close();
    if (Port < 0 || Port > 65535)
        throw ESocketError("Socket error: port " + std::to_string(Port) + " is out of range");

    os::Fd listening(os::openTcpSocket(true));
    if (!listening) {
        SetLastError(errno);
        throw socketError(errno, "socket");
    }
    if (os::bindAnyIPv4(listening.get(), std::uint16_t(Port)) < 0) {
        SetLastError(errno);
        throw socketError(errno, "bind");
    }
    if (::listen(listening.get(), Backlog) < 0) {
        SetLastError(errno);
        throw socketError(errno, "listen");
    }
    m_handle = std::move(listening);
    m_acceptNotifier = std::make_unique<QSocketNotifier>(m_handle.get(), QSocketNotifier::Read);
    QObject::connect(m_acceptNotifier.get(), &QSocketNotifier::activated, m_acceptNotifier.get(),
                     [this] { acceptReady(); });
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
    if (m_acceptNotifier) {
        m_acceptNotifier->setEnabled(false);
        retire(std::move(m_acceptNotifier));
    }
    // Receivers still waiting in the backlog are turned away by the system.
    m_handle.reset();
    while (!Connections.m_items.empty())
        dropConnection(Connections.m_items.front().get());
    if (m_callbackDepth == 0)
        freeRetired();
}

bool TServerWinSocket::Listening() const
{
    return m_handle.valid();
}

int TServerWinSocket::LocalPort() const
{
    return m_handle ? os::localPort(m_handle.get()) : -1;
}

int TServerWinSocket::ActiveConnections() const
{
    return Connections.Count();
}

void TServerWinSocket::acceptReady()
{
    CallbackScope scope(*this);
    if (!m_acceptNotifier || !m_handle)
        return;
    int handle = vcl::systemCalls().accept(m_handle.get());
    if (handle < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        // Out of descriptors or memory: the receiver waits in the backlog. The
        // listening socket stays readable, so trying again at once would fail
        // again at full speed: rest a while instead.
        SetLastError(errno);
        pauseAccepting();
        return;
    }

    // A receiver that has gone must not stand before the new one in the list.
    dropGoneConnections();
    auto connection = std::make_unique<TCustomWinSocket>(handle);
    TCustomWinSocket* accepted = connection.get();
    accepted->m_server = this;
    accepted->m_watch = std::make_unique<QSocketNotifier>(handle, QSocketNotifier::Read);
    QObject::connect(accepted->m_watch.get(), &QSocketNotifier::activated, accepted->m_watch.get(),
                     [this, accepted] { connectionReady(accepted); });
    Connections.m_items.push_back(std::move(connection));

    // One OnAccept at a time: an exception escaping the handler is shown in a
    // box whose nested loop must not start the next receiver's transfer inside
    // this one. The next connection is accepted once the handler has returned.
    QSocketNotifier* notifier = m_acceptNotifier.get();
    notifier->setEnabled(false);
    m_dispatching = true;
    if (OnClientAccept)
        OnClientAccept(accepted);
    m_dispatching = false;
    if (m_acceptNotifier.get() == notifier && !m_paused)
        notifier->setEnabled(true);
}

void TServerWinSocket::connectionReady(TCustomWinSocket* connection)
{
    CallbackScope scope(*this);
    if (!connection->m_handle)
        return;
    if (os::peerHasGone(connection->m_handle.get())) {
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
        if (os::peerHasGone(connection->m_handle.get()))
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
    owned->Close();
    m_retiredConnections.push_back(std::move(owned));
    if (m_callbackDepth == 0)
        freeRetired();
}

void TServerWinSocket::pauseAccepting()
{
    m_paused = true;
    m_acceptNotifier->setEnabled(false);
    m_resumeTimer->start(AcceptRestMs);
}

void TServerWinSocket::resumeAccepting()
{
    CallbackScope scope(*this);
    m_paused = false;
    if (m_acceptNotifier && !m_dispatching)
        m_acceptNotifier->setEnabled(true);
}

void TServerWinSocket::retire(std::unique_ptr<QSocketNotifier> notifier)
{
    m_retiredNotifiers.push_back(std::move(notifier));
}

void TServerWinSocket::freeRetired()
{
    m_retiredConnections.clear();
    m_retiredNotifiers.clear();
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
