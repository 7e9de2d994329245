// The framework's sockets over os/: CAsyncSocket, a thin non-blocking socket,
// and CSocket, whose Accept and Send wait until they are done while the
// program's windows keep repainting.
#pragma once

#include "mfc/windef.h"

#include <bit>
#include <cstdint>
#include <memory>

class QSocketNotifier;
struct sockaddr;

using SOCKET = int;
inline constexpr SOCKET INVALID_SOCKET = -1;

// What Windows Sockets' header brings its users, with the system's values.
// A file that has the system's socket header already has the same type
// numbers from it; that header must not come after this one.
#ifndef SOCK_STREAM
inline constexpr int SOCK_STREAM = 1;
inline constexpr int SOCK_DGRAM = 2;
#endif

// The byte-order calls, with C linkage as Windows Sockets gives them, so that
// they are the very functions the system's network header declares: a file
// may include both, in either order. The parentheses keep the system's macros
// of the same names out. The form edition's layer defines them alike.
extern "C" {
inline std::uint32_t(htonl)(std::uint32_t host) noexcept
{
    return std::endian::native == std::endian::big ? host : __builtin_bswap32(host);
}
inline std::uint16_t(htons)(std::uint16_t host) noexcept
{
    return std::endian::native == std::endian::big ? host : __builtin_bswap16(host);
}
inline std::uint32_t(ntohl)(std::uint32_t network) noexcept
{
    return std::endian::native == std::endian::big ? network : __builtin_bswap32(network);
}
inline std::uint16_t(ntohs)(std::uint16_t network) noexcept
{
    return std::endian::native == std::endian::big ? network : __builtin_bswap16(network);
}
}

// Starts Windows Sockets. There is nothing to start on Linux, but the start can
// fail where a test puts a failing one in its place
// (mfc::detail::frameworkCalls()). Once it has succeeded, later calls return
// TRUE at once. The data record is not filled in.
BOOL AfxSocketInit(void* data = nullptr);

// A socket that never waits: calls that can't finish at once fail with
// EWOULDBLOCK. Errors are the system's errno values, saved as the last error
// (GetLastError) at the failing call; on a socket that isn't open, calls fail
// with ENOTSOCK.
class CAsyncSocket {
public:
    CAsyncSocket() = default;
    CAsyncSocket(const CAsyncSocket&) = delete;
    CAsyncSocket& operator=(const CAsyncSocket&) = delete;
    virtual ~CAsyncSocket();

    // Creates an IPv4 socket of the type and binds it to port on address (a
    // dotted IPv4 address; null for every local address), with address reuse
    // so that a port can be listened on again at once. When the bind fails the
    // socket is closed again, so that Listen and Accept fail at once.
    BOOL Create(UINT port = 0, int type = SOCK_STREAM, LPCTSTR address = nullptr);
    BOOL Listen(int backlog = 5);
    // Attaches the next waiting connection to connected, which must not be open.
    virtual BOOL Accept(CAsyncSocket& connected, sockaddr* address = nullptr, int* addressLength = nullptr);
    // The number of bytes the connection took, or SOCKET_ERROR. Never raises SIGPIPE.
    virtual int Send(const void* buffer, int length, int flags = 0);
    // Closes the socket; nothing happens when it isn't open.
    virtual void Close();

    static int GetLastError();

    // The open socket, closed with the object (INVALID_SOCKET when none is open).
    SOCKET m_hSocket = INVALID_SOCKET;
};

// A socket whose Accept and Send wait, without a time limit, until they are
// done. While they wait the program's windows repaint but no input is acted
// on: keys, clicks and close requests are held, and handled in order once the
// call has returned.
class CSocket : public CAsyncSocket {
public:
    CSocket();
    ~CSocket() override;

    BOOL Accept(CAsyncSocket& connected, sockaddr* address = nullptr, int* addressLength = nullptr) override;
    // Goes on until every byte has been taken or an error occurs; returns length
    // or SOCKET_ERROR.
    int Send(const void* buffer, int length, int flags = 0) override;
    void Close() override;

private:
    // Sleeps until the socket is readable (or writable) while the program's
    // windows repaint. The watch on the socket is made once and kept, since a
    // long send waits many times.
    void WaitUntilReady(bool forWriting);

    std::unique_ptr<QSocketNotifier> m_readable;
    std::unique_ptr<QSocketNotifier> m_writable;
};
