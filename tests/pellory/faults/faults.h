// What the form edition's fault tests share besides the toolkit's form fixture:
// the status and the form's state taken apart, and the checks that hold for
// any transfer, whatever the receiver did.
#pragma once

#include "Unit1.h"
#include "box_watch.h"
#include "event_loop.h"
#include "files.h"
#include "pellory_form.h"
#include "receiver.h"
#include "send_counter.h"

#include "filestream/filestream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace faults {

using namespace std::chrono_literals;

constexpr std::uint16_t Port = filestream::ListeningPort;

// What the status bar says, taken apart.
struct Status {
    enum Kind { Empty, SentDone, FileLength, SendError, Other } kind = Other;
    long long bytes = -1; // N of a send error
    int error = 0;        // E of a send error
};
Status parseStatus(const std::string& text);

// The form's state, from Button1, the component and the system's socket table.
enum class FormState { Idle, Listening, Mixed };
FormState formState();
const char* nameOf(FormState state);

// Whether one transfer's results fit together: the receiver got a prefix of the
// stream of content and no more than the connection took; the status is
// "sent done" only when the connection took the whole stream, "FileLength" only
// when it took less than the header, and a send error's N is exactly the file
// bytes it took, the failure a broken connection's (EPIPE or ECONNRESET).
::testing::AssertionResult consistent(const std::vector<std::uint8_t>& content, const testsupport::Received& received,
                                      const std::string& status, std::uint64_t accepted);

// Whether received holds exactly the stream of content, ended in order by the sender.
::testing::AssertionResult wholeStream(const std::vector<std::uint8_t>& content, const testsupport::Received& received);

// Buffer limits of this network namespace's TCP (the largest a send or receive
// buffer may grow to by itself): a file larger than both together can't be
// taken whole by a receiver that stops reading.
std::uint64_t largestBuffers();

} // namespace faults
