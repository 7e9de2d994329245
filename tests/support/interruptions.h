// A signal landing in a system call, once: the seam's entry reports EINTR
// without doing anything, as the system does, and every later call is the
// entry that was there before. os/ retries EINTR around the entry, so a sender
// must go on as if nothing had happened.
#pragma once

#include <memory>

namespace testsupport {

// True once the interruption has happened.
using InterruptedOnce = std::shared_ptr<const bool>;

// The first send after 100,000 bytes have gone out is interrupted.
InterruptedOnce interruptOneSendMidStream();
// The first accept is interrupted.
InterruptedOnce interruptOneAccept();

} // namespace testsupport
