// Ending a connection so that every byte it accepted still reaches the receiver,
// followed by an orderly end of stream, without letting receivers that stop
// reading pin descriptors for good.
#pragma once

#include "os/fd.h"

#include <chrono>

namespace vcl::detail {

// Ends our side of the stream now and closes the socket once nothing more can
// be lost: at once when that is already so; otherwise it is held, its incoming
// bytes discarded, until its receiver has taken every byte or has gone. The
// holding runs on the application's event loop: every program that makes a
// socket starts the application first. A receiver that makes no progress
// (its unacknowledged bytes not falling) for StalledReceiverLimit is let go: what it sent is drained and the socket
// closed plainly, so the system still delivers what it can. At most MostHeld are held; beyond that the one longest
// without progress is let go the same way. handle is empty afterwards.
void closeGracefully(os::Fd& handle);

// Ended connections held at once, at most.
inline constexpr int MostHeld = 64;

// How long a held connection may wait for its receiver to take the last bytes
// before it is let go, on the monotonic clock of os::systemCalls(), which a
// test can run fast.
inline constexpr std::chrono::seconds StalledReceiverLimit{60};

} // namespace vcl::detail
