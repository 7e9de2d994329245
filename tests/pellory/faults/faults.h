// What the form edition's fault tests share: the form made as the program makes
// it, Button1 pressed as a user does, every send counted where the layer makes
// it, and the checks that hold for any transfer, whatever the receiver did.
#pragma once

#include "Unit1.h"
#include "box_watch.h"
#include "files.h"
#include "form_support.h"
#include "receiver.h"
#include "seam_restorer.h"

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

// Counts, at the layer's send call, the bytes the connection took and the sends
// that found it full (after which SendBuf waits). The real send still does the work.
class SendCounter {
public:
    SendCounter(); // the calls are put back as they were when it ends
    SendCounter(const SendCounter&) = delete;
    SendCounter& operator=(const SendCounter&) = delete;

    void reset();
    std::uint64_t accepted() const { return m_state->accepted; }
    bool senderBlocked() const { return m_state->full > 0; }

    // On a receiver's thread: waits (bounded) until the sender has found the
    // connection full, or needs not (the connection took all streamLength bytes,
    // or fd has the sender's end of stream). True for the former.
    bool waitUntilSenderBlocked(int fd, std::uint64_t streamLength, std::chrono::milliseconds bound = 20s) const;

private:
    struct State {
        std::atomic<std::uint64_t> accepted{0};
        std::atomic<int> full{0};
    };
    testsupport::SeamRestorer m_restorer;
    std::shared_ptr<State> m_state;
};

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

// Reads a connected socket to its end, each wait bounded, as a receiver that reads all.
testsupport::Received readStream(int fd, std::chrono::milliseconds bound = 20s);

// Runs the event loop until done() holds; false when bound ran out first.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 60s);
void pumpFor(std::chrono::milliseconds span);

template <class T>
bool isReady(const std::future<T>& future)
{
    return future.wait_for(0s) == std::future_status::ready;
}

// The form as the program makes it (Application->CreateForm), shown offscreen;
// every send counted; the real system calls back afterwards.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Destroys the form (closing its socket and connections) and makes a new one.
    void renewForm();
    static void press();
    static void setEdit1(const std::string& text);
    static std::string statusText();

    std::filesystem::path fileWith(const std::vector<std::uint8_t>& content, const std::string& name);

    testsupport::TempDir dir;
    std::unique_ptr<SendCounter> sends;
};

} // namespace faults
