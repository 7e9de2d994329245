// A long run of the dialog edition's transfer through its real layer: random
// sizes up to 1 MiB, random receiver behaviours, every stream checked byte for
// byte, and nothing left behind: the same open descriptors at the end as after
// the first ten transfers, and resident memory that settles instead of climbing
// (the second half of the run held to the first, see process_state.h).
//
// FILEHAND_SOAK_TRANSFERS=N runs N transfers instead of 1,000 (a longer run is
// e.g. FILEHAND_SOAK_TRANSFERS=100000 build/tests/quorlan/faults/quorlan_soak_test,
// inside a private network namespace); FILEHAND_SOAK_SEED=S repeats the run
// that printed seed S.
#include "faults_support.h"

#include "box_watch.h"
#include "files.h"
#include "process_state.h"
#include "receiver.h"
#include "soak.h"

#include "filestream/filestream.h"
#include "os/fd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <random>
#include <sstream>
#include <sys/socket.h>

using namespace faults;
using namespace testsupport;

namespace {

constexpr std::uint16_t Port = filestream::ListeningPort;

enum Behaviour {
    ReadsAll,
    ClosesAfterTheHeader,
    ClosesMidData,
    ResetsMidData,
    ReadsSlowlyWithATinyBuffer,
    SendsFirst,
    NeverReadsUntilTheSenderWaits,
    TwoMoreReceivers,
    BehaviourCount
};

const char* const behaviourNames[] = {
    "reads all",
    "closes after the header",
    "closes mid-data",
    "resets mid-data",
    "reads with a tiny buffer",
    "sends bytes first",
    "never reads until the sender waits",
    "two more receivers",
};

} // namespace

TEST(Soak, ThousandTransfersInARowLeaveNothingBehind)
{
    const auto [transfers, seed] = startSoak();

    std::mt19937_64 random(seed);
    TempDir dir;
    const std::string name = (dir / "file.bin").string();
    BoxWatch boxes;
    SendCounter sends;
    std::size_t baselineDescriptors = 0;
    std::uint64_t afterTen = 0;
    ResidentWatch resident(transfers);
    const auto started = std::chrono::steady_clock::now();

    for (std::uint64_t i = 0; i < transfers; ++i) {
        const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 1 << 20)(random);
        const auto behaviour = Behaviour(std::uniform_int_distribution<int>(0, BehaviourCount - 1)(random));
        const auto content = patternBytes(size, std::uint32_t(random()));
        writeFile(name, content);
        const auto stream = streamOf(content);

        ReceiverBehaviour receiver;
        receiver.connectWithin = 10s;
        receiver.readWithin = 30s;
        std::size_t expectedCount = stream.size();
        os::Fd second, third;
        switch (behaviour) {
        case ReadsAll:
        case SendsFirst:
            if (behaviour == SendsFirst)
                receiver.sendFirst = {'h', 'e', 'l', 'l', 'o'};
            break;
        case ClosesAfterTheHeader: receiver.closeAfter = filestream::HeaderWidth; break;
        case ClosesMidData:
        case ResetsMidData:
            receiver.closeAfter = std::uniform_int_distribution<std::size_t>(4, stream.size())(random);
            receiver.reset = behaviour == ResetsMidData;
            break;
        case ReadsSlowlyWithATinyBuffer:
            receiver.receiveBuffer = 1;
            receiver.readSize = 4096;
            break;
        case NeverReadsUntilTheSenderWaits:
            receiver.receiveBuffer = 4096;
            receiver.closeAfter = 0;
            receiver.whenConnected = [&sends](int) { sends.awaitWait(30s); };
            break;
        case TwoMoreReceivers:
            receiver.receiveBuffer = 4096;
            receiver.whenConnected = [&](int fd) {
                // Only while the transfer runs: once it has ended, the port refuses them.
                waitForBytes(fd, 10s);
                second.reset(connectTo(Port, 0ms));
                third.reset(connectTo(Port, 0ms));
            };
            break;
        case BehaviourCount: break;
        }
        if (receiver.closeAfter)
            expectedCount = std::min(*receiver.closeAfter, stream.size());

        sends.reset();
        std::future<Received> received;
        const std::string trace = transfer(name, [&] { received = receiveInBackground(receiver); });
        sends.release();

        std::ostringstream failure;
        if (!received.valid()) {
            failure << "the transfer never listened";
        } else {
            const Received got = received.get();
            const bool mayBreak = receiver.closeAfter.has_value();
            if (!got.connected || got.timedOut)
                failure << "the receiver could not connect or waited in vain";
            if (!isPrefix(got.bytes, stream) || got.count > stream.size())
                failure << "bytes that are not a prefix of the stream; ";
            if (!(trace.empty() || (mayBreak && isBrokenConnectionTrace(trace))))
                failure << "trace: " << trace << "; ";
            if (behaviour == SendsFirst) {
                if (got.closedBySender ? got.count != stream.size() : got.error != ECONNRESET)
                    failure << "got " << got.count << " bytes, error " << got.error << "; ";
            } else if (got.count != expectedCount || (!mayBreak && !got.closedBySender)) {
                failure << "got " << got.count << " of " << expectedCount << " bytes, orderly end "
                        << got.closedBySender << "; ";
            }
        }
        for (const os::Fd* late : {&second, &third}) {
            if (!late->valid())
                continue;
            Received got = readToEnd(late->get(), 10s, Keep::Header);
            // A small file can be sent whole, and the port closed, while a late
            // handshake is still under way: the system then forgets that
            // connection without telling its receiver, who hears of it only once
            // it sends. Prod it once; a connection nobody holds is reset.
            if (got.timedOut && got.count == 0) {
                ::send(late->get(), "?", 1, MSG_NOSIGNAL);
                got = readToEnd(late->get(), 10s, Keep::Header);
            }
            if (got.count != 0 || got.timedOut || !(got.closedBySender || got.error == ECONNRESET))
                failure << "a receiver after the first got " << got.count << " bytes, error " << got.error
                        << (got.timedOut ? ", and waited in vain" : "") << "; ";
        }
        if (!boxes.seen.empty())
            failure << "a box showed: " << boxes.seen.front().text.toStdString();
        if (canConnect(Port))
            failure << "the port stayed open";
        ASSERT_EQ(failure.str(), "") << "transfer " << i << " of " << size << " bytes, receiver "
                                     << behaviourNames[behaviour] << ", seed " << seed;

        second.reset();
        third.reset();
        // Freed memory goes back to the system first, so that what stays resident is what is held.
        ::malloc_trim(0);
        resident.look(i, residentBytes());
        if (i + 1 == std::min<std::uint64_t>(10, transfers)) {
            baselineDescriptors = openDescriptors().size();
            afterTen = residentBytes();
        }
    }

    const std::size_t descriptors = openDescriptors().size();
    ::malloc_trim(0);
    const std::uint64_t atEnd = residentBytes();
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("soak: %.1f s; descriptors %zu after ten, %zu at the end; VmRSS %lu KiB after ten, median %lu in "
                "the quarter before the midpoint, median %lu in the last quarter, %lu at the end, %lu at most\n",
                seconds, baselineDescriptors, descriptors, (unsigned long)(afterTen / 1024),
                (unsigned long)(resident.beforeMidpoint() / 1024), (unsigned long)(resident.inLastQuarter() / 1024),
                (unsigned long)(atEnd / 1024), (unsigned long)(resident.most() / 1024));
    EXPECT_EQ(descriptors, baselineDescriptors);
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory back on purpose; there, leaks are
    // LeakSanitizer's to find.
    if (resident.applies()) {
        EXPECT_TRUE(resident.secondHalfHeldToTheFirst());
    }
#endif
}
