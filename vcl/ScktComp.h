// The server socket component: listens on a TCP port, accepts receivers by
// itself through the event loop, reports each with OnAccept, and keeps the list
// of connections still open.
#pragma once

#include "vcl/Classes.h"

#include <functional>
#include <memory>
#include <vector>

class QObject;
class QSocketNotifier;
class QTimer;
class TServerWinSocket;

enum TServerType { stNonBlocking, stThreadBlocking };

// A socket call failed; the message carries the system's reason.
class ESocketError : public Exception {
public:
    using Exception::Exception;
};

// One socket: a connection to a receiver, or (as TServerWinSocket) a listening one.
class TCustomWinSocket : public TObject {
public:
    explicit TCustomWinSocket(int Handle = -1);
    ~TCustomWinSocket() override;
    TCustomWinSocket(const TCustomWinSocket&) = delete;
    TCustomWinSocket& operator=(const TCustomWinSocket&) = delete;

    // Bytes the connection accepted: from 1 up to Count when Count >= 1 (waiting,
    // without dispatching events, while it can take nothing), 0 when Count == 0;
    // -1 on failure, with the system's errno kept for GetLastError(). Never raises SIGPIPE.
    int SendBuf(const void* Buf, int Count);
    // Ends the connection after the bytes already accepted have gone out.
    virtual void Close();
    bool Connected() const;
    int SocketHandle() const;

protected:
    int m_handle = -1; // the socket's descriptor, -1 when closed

private:
    friend class TServerWinSocket;
    void stopWatching();

    TServerWinSocket* m_server = nullptr; // the server whose list holds this connection
    QSocketNotifier* m_watch = nullptr;   // notices the receiver going away; deleted later
};

// The open connections of a server socket, oldest first.
class TSocketConnections {
public:
    // Raises EListError when Index is out of range.
    TCustomWinSocket* operator[](int Index) const;
    int Count() const;

private:
    friend class TServerWinSocket;
    std::vector<std::unique_ptr<TCustomWinSocket>> m_items;
};

// The listening socket of a server socket component, and its connections.
class TServerWinSocket : public TCustomWinSocket {
public:
    TServerWinSocket();
    ~TServerWinSocket() override;

    // Listens on Port on every local IPv4 address; raises ESocketError with the
    // system's reason when it can't, leaving the socket closed.
    void Listen(int Port);
    // Stops listening and closes every connection.
    void Close() override;
    bool Listening() const;

    int ActiveConnections() const;

    // Socket->Connections[0]: the oldest connection still open.
    TSocketConnections Connections;

    // Called on the GUI thread for each accepted connection, already in Connections.
    std::function<void(TCustomWinSocket* Socket)> OnClientAccept;

private:
    friend class TCustomWinSocket;

    void acceptReady();
    void connectionReady(TCustomWinSocket* connection);
    void dropGoneConnections();
    void dropConnection(TCustomWinSocket* connection);
    void pauseAccepting();
    void resumeAccepting();

    // Parent of this socket's notifiers. A notifier must not be deleted while it
    // delivers, so a closed one is disabled and deleted later by the event loop;
    // those still waiting for that go with this parent.
    std::unique_ptr<QObject> m_notifiers;
    QSocketNotifier* m_acceptNotifier = nullptr;
    std::unique_ptr<QTimer> m_resumeTimer;
    bool m_paused = false;
    bool m_dispatching = false;
};

using TSocketNotifyEvent = std::function<void(TObject* Sender, TCustomWinSocket* Socket)>;

// Base of the socket components: a port and an active state.
class TAbstractSocket : public TComponent {
public:
    explicit TAbstractSocket(TComponent* AOwner);

    // Raises ESocketError while the socket is active.
    void SetPort(int Value);
    int GetPort() const;

    void Open();
    void Close();
    void SetActive(bool Value);
    virtual bool GetActive() const = 0;

protected:
    virtual void DoActivate(bool Value) = 0;

private:
    int m_port = 0;
};

class TCustomServerSocket : public TAbstractSocket {
public:
    explicit TCustomServerSocket(TComponent* AOwner);
    ~TCustomServerSocket() override;

    bool GetActive() const override;

    TServerWinSocket* Socket; // the server-side socket object
    TSocketNotifyEvent OnAccept;
    TServerType ServerType = stNonBlocking;

protected:
    void DoActivate(bool Value) override;

private:
    std::unique_ptr<TServerWinSocket> m_socket;
};

class TServerSocket : public TCustomServerSocket {
public:
    explicit TServerSocket(TComponent* AOwner);
};
