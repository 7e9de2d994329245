#include "mfc/afxsock.h"

#include "mfc/detail/framework_calls.h"
#include "mfc/detail/last_error.h"
#include "mfc/winbase.h"
#include "os/fd.h"
#include "os/net.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <utility>

namespace {

std::atomic<bool> socketsStarted{false};

// The layer's own refusals, before the system is asked.
BOOL failWith(int error)
{
    SetLastError(DWORD(error));
    return FALSE;
}

// At a failed os/ call.
BOOL failedCall(const os::Error& error)
{
    mfc::detail::keepSystemError(error);
    return FALSE;
}

// The framework's handles are plain numbers; the system closes them here.
void closeHandle(SOCKET& handle)
{
    os::Fd(std::exchange(handle, INVALID_SOCKET)).reset();
}

static_assert(SOCK_STREAM == os::StreamSocket && SOCK_DGRAM == os::DatagramSocket);

int sendFailure(int error)
{
    SetLastError(DWORD(error));
    return SOCKET_ERROR;
}

int failedSend(const os::Error& error)
{
    mfc::detail::keepSystemError(error);
    return SOCKET_ERROR;
}

// Input held back during a wait is looked at again only when the event loop
// next wakes; make sure it wakes even if nothing else arrives. One wake-up
// pending at a time is enough: a long send that waits often posts no more.
std::atomic<bool> replayPending{false};

void replayHeldInput()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || replayPending.exchange(true))
        return;
    QMetaObject::invokeMethod(application, [] { replayPending = false; }, Qt::QueuedConnection);
}

} // namespace

BOOL AfxSocketInit(void* /*data*/)
{
    if (socketsStarted)
        return TRUE;
    if (!mfc::detail::frameworkCalls().startSockets())
        return FALSE;
    socketsStarted = true;
    return TRUE;
}

CAsyncSocket::~CAsyncSocket()
{
    Close();
}

BOOL CAsyncSocket::Create(UINT port, int type, LPCTSTR address)
{
    if (m_hSocket != INVALID_SOCKET || port > 0xFFFF)
        return failWith(EINVAL);
    os::Result<os::Fd> socket = os::openSocket(type, os::SocketMode::nonBlocking);
    if (!socket)
        return failedCall(socket.error());
    // Linux would let a socket whose bind failed listen on a port of its
    // choosing and wait there forever; closed, it fails at once instead.
    if (const os::Result<void> bound = os::bindIPv4(socket->get(), std::uint16_t(port), address); !bound)
        return failedCall(bound.error());
    m_hSocket = socket->release();
    return TRUE;
}

BOOL CAsyncSocket::Listen(int backlog)
{
    if (m_hSocket == INVALID_SOCKET)
        return failWith(ENOTSOCK);
    if (const os::Result<void> listening = os::listenOn(m_hSocket, backlog); !listening)
        return failedCall(listening.error());
    return TRUE;
}

BOOL CAsyncSocket::Accept(CAsyncSocket& connected, sockaddr* address, int* addressLength)
{
    if (m_hSocket == INVALID_SOCKET)
        return failWith(ENOTSOCK);
    if (connected.m_hSocket != INVALID_SOCKET)
        return failWith(EISCONN);
    os::Result<os::Fd> accepted = os::acceptConnection(m_hSocket, os::SocketMode::nonBlocking);
    if (!accepted)
        return failedCall(accepted.error());
    connected.m_hSocket = accepted->release();
    if (address && addressLength)
        (void)os::peerAddress(connected.m_hSocket, address, addressLength);
    return TRUE;
}

int CAsyncSocket::Send(const void* buffer, int length, int flags)
{
    if (m_hSocket == INVALID_SOCKET)
        return sendFailure(ENOTSOCK);
    if (length < 0)
        return sendFailure(EINVAL);
    const os::Result<std::size_t> taken =
        os::sendNoSignal(m_hSocket, buffer, size_t(length), os::SocketMode::nonBlocking, flags);
    if (!taken)
        return failedSend(taken.error());
    return int(*taken);
}

void CAsyncSocket::Close()
{
    closeHandle(m_hSocket);
}

int CAsyncSocket::GetLastError()
{
    return int(::GetLastError());
}

CSocket::CSocket() = default;

CSocket::~CSocket()
{
    // The watches go before the socket they watch is closed.
    Close();
}

void CSocket::Close()
{
    m_readable.reset();
    m_writable.reset();
    CAsyncSocket::Close();
}

// Meanwhile the thread's events are dispatched, so windows repaint, but the
// window system's user input (keys, clicks, close requests) stays queued. The
// sleep is the event loop's own: it wakes for the socket, the display
// connection and posted events only.
void CSocket::WaitUntilReady(bool forWriting)
{
    bool ready = false;
    if (QCoreApplication::instance()) {
        std::unique_ptr<QSocketNotifier>& watch = forWriting ? m_writable : m_readable;
        if (!watch)
            watch = std::make_unique<QSocketNotifier>(qintptr(m_hSocket),
                                                      forWriting ? QSocketNotifier::Write : QSocketNotifier::Read);
        QEventLoop loop;
        QObject::connect(watch.get(), &QSocketNotifier::activated, &loop, [&] {
            ready = true;
            watch->setEnabled(false);
            loop.quit();
        });
        watch->setEnabled(true);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        watch->setEnabled(false);
    }
    // No event loop can run (none exists, or the application is quitting):
    // sleep on the socket alone rather than turn the caller's retry into a spin.
    if (!ready) {
        // A wait that fails leaves the caller's next call to say why.
        (void)os::waitUntil(m_hSocket, forWriting ? POLLOUT : POLLIN);
    }
}

BOOL CSocket::Accept(CAsyncSocket& connected, sockaddr* address, int* addressLength)
{
    bool waited = false;
    BOOL accepted;
    while (!(accepted = CAsyncSocket::Accept(connected, address, addressLength)) && GetLastError() == EWOULDBLOCK) {
        WaitUntilReady(false);
        waited = true;
    }
    if (waited)
        replayHeldInput();
    return accepted;
}

int CSocket::Send(const void* buffer, int length, int flags)
{
    if (length < 0)
        return CAsyncSocket::Send(buffer, length, flags);
    const BYTE* next = static_cast<const BYTE*>(buffer);
    int left = length;
    bool waited = false;
    int result = length;
    // What the system takes at once goes straight out; only a full socket
    // buffer makes the call wait.
    while (left > 0) {
        const int taken = CAsyncSocket::Send(next, left, flags);
        if (taken == SOCKET_ERROR) {
            if (GetLastError() != EWOULDBLOCK) {
                result = SOCKET_ERROR;
                break;
            }
            WaitUntilReady(true);
            waited = true;
            continue;
        }
        next += taken;
        left -= taken;
    }
    if (waited)
        replayHeldInput();
    return result;
}
