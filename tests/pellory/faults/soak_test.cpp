// A long run of transfers through the real form and layer: Button1 pressed, a
// receiver connects, the handler runs; random sizes up to 1 MiB, receivers drawn
// from the fault matrix. Every stream is checked byte for byte, and the
// process's descriptors and resident memory are watched for leaks (resident
// memory held to the rule in process_state.h: the second half of the run held
// to the first).
//
// FILEHAND_SOAK_TRANSFERS sets the number of transfers (1000 when unset: a longer
// run is, say, FILEHAND_SOAK_TRANSFERS=20000); FILEHAND_SOAK_SEED repeats a run.
#include "faults.h"

#include "os/fd.h"
#include "process_state.h"
#include "soak.h"

#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>

using namespace faults;
using namespace testsupport;

namespace {

enum class Receiver {
    ReadsAll,
    ClosesAfterHeader,
    ClosesMidData,
    ResetsMidData,
    ReadsSlowlyWithATinyBuffer,
    SendsBytesFirst,
    HoldsBackThenCloses,
    MoreReceiversDuring,
    ClosesAtOnce,
    AfterARefusedName, // the exception's path first, then the transfer to that connection
    Count
};

const char* const receiverNames[] = {
    "reads all",         "closes after the header", "closes mid-data",       "resets mid-data", "reads slowly",
    "sends bytes first", "holds back, then closes", "more receivers during", "closes at once",  "after a refused name",
};

bool readsAll(Receiver receiver)
{
    switch (receiver) {
    case Receiver::ReadsAll:
    case Receiver::ReadsSlowlyWithATinyBuffer:
    case Receiver::SendsBytesFirst:
    case Receiver::MoreReceiversDuring:
    case Receiver::AfterARefusedName: return true;
    default: return false;
    }
}

std::string describe(const std::map<int, std::string>& descriptors)
{
    std::ostringstream text;
    for (const auto& [fd, target] : descriptors)
        text << "  " << fd << " -> " << target << "\n";
    return text.str();
}

using Soak = PelloryFormTest;

TEST_F(Soak, ThousandsOfTransfersStayExactAndLeakNothing)
{
    const auto [transfers, seed] = startSoak();
    std::mt19937_64 random(seed);
    auto below = [&](std::uint64_t bound) {
        return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(random);
    };

    // A connection the form has closed is let go once the receiver holds all it
    // was sent: sockets other than those open now are let some time to go.
    auto sockets = [] {
        std::map<int, std::string> open = openDescriptors();
        std::erase_if(open, [](const auto& entry) { return entry.second.rfind("socket:", 0) != 0; });
        return open;
    };
    const auto socketsBefore = sockets();
    auto settled = [&] { return pumpUntil([&] { return sockets() == socketsBefore; }, 10s); };

    const std::filesystem::path path = dir / "payload";
    const std::string missing = (dir / "missing").string();
    BoxWatch boxes;
    std::size_t boxesExpected = 0;
    std::map<int, std::string> descriptorsAfter10;
    std::uint64_t residentAfter10 = 0;
    ResidentWatch resident(transfers);
    std::uint64_t counts[std::size_t(Receiver::Count)] = {};
    const auto started = std::chrono::steady_clock::now();

    for (std::uint64_t transfer = 0; transfer < transfers; ++transfer) {
        // The first ten take each path once, so that what is made once (the
        // first box, say) is there before the snapshot.
        const Receiver kind = transfer < std::uint64_t(Receiver::Count)
                                  ? Receiver(transfer)
                                  : Receiver(below(std::uint64_t(Receiver::Count)));
        std::uint64_t size = below(1u << 20) + 1;
        switch (below(16)) { // the edges a uniform draw would hardly ever hit
        case 0: size = 0; break;
        case 1: size = below(3 * filestream::PieceSize) + 1; break;
        default: break;
        }
        ++counts[std::size_t(kind)];
        std::ostringstream trace;
        trace << "transfer " << transfer << ": " << size << " bytes, receiver " << receiverNames[std::size_t(kind)]
              << ", seed " << seed;
        SCOPED_TRACE(trace.str());

        const std::vector<std::uint8_t> content = patternBytes(size, std::uint32_t(seed ^ transfer));
        writeFile(path, content);
        const std::uint64_t streamLength = filestream::HeaderWidth + size;
        const std::uint64_t closeAt = below(streamLength + 1);

        ReceiverBehaviour behaviour;
        behaviour.readWithin = 20s;
        std::vector<os::Fd> extras;
        switch (kind) {
        case Receiver::ClosesAfterHeader: behaviour.closeAfter = filestream::HeaderWidth; break;
        case Receiver::ClosesMidData: behaviour.closeAfter = closeAt; break;
        case Receiver::ResetsMidData:
            behaviour.closeAfter = closeAt;
            behaviour.reset = true;
            break;
        case Receiver::ReadsSlowlyWithATinyBuffer:
            behaviour.receiveBuffer = 4096;
            behaviour.readSize = 4096;
            behaviour.readPause = 1ms;
            break;
        case Receiver::SendsBytesFirst:
            behaviour.sendFirst = patternBytes(below(2000) + 1, std::uint32_t(transfer));
            behaviour.receiveBuffer = 4096;
            break;
        case Receiver::HoldsBackThenCloses:
            behaviour.receiveBuffer = 4096;
            behaviour.closeAfter = 0;
            behaviour.whenConnected = [&](int fd) { sends->waitUntilSenderBlocked(fd, streamLength); };
            break;
        case Receiver::MoreReceiversDuring:
            behaviour.whenConnected = [&](int fd) {
                sends->waitUntilSenderBlocked(fd, streamLength);
                // Refused, when the transfer has already ended; else left waiting.
                for (int i = 0; i < 2; ++i)
                    if (int extra = connectTo(Port, 0ms); extra >= 0)
                        extras.emplace_back(extra);
            };
            break;
        case Receiver::ClosesAtOnce: behaviour.closeAfter = 0; break;
        default: break;
        }

        sends->reset();
        Received received;
        if (kind == Receiver::AfterARefusedName) {
            setEdit1(missing);
            press();
            os::Fd first(connectTo(Port));
            ASSERT_TRUE(first.valid());
            ++boxesExpected;
            ASSERT_TRUE(pumpUntil([&] { return boxes.seen.size() == boxesExpected; }, 30s));
            ASSERT_EQ(formState(), FormState::Listening);
            setEdit1(path.string());
            auto second = receiveInBackground(behaviour);
            ASSERT_TRUE(pumpUntil([&] { return isReady(second) && Form1->Button1->GetEnabled(); }));
            received = readToEnd(first.get());
            Received turnedAway = second.get();
            EXPECT_EQ(turnedAway.count, 0u);
        } else {
            setEdit1(path.string());
            press();
            auto receiving = receiveInBackground(behaviour);
            ASSERT_TRUE(pumpUntil([&] { return isReady(receiving) && Form1->Button1->GetEnabled(); }, 60s));
            received = receiving.get();
        }

        const std::string status = statusText();
        ASSERT_TRUE(consistent(content, received, status, sends->accepted()));
        if (readsAll(kind)) {
            ASSERT_TRUE(wholeStream(content, received));
            ASSERT_EQ(status, "sent done");
        }
        for (os::Fd& extra : extras) {
            Received rest = readToEnd(extra.get(), 10s, Keep::Header);
            ASSERT_EQ(rest.count, 0u);
            ASSERT_TRUE(rest.ended());
        }
        ASSERT_EQ(boxes.seen.size(), boxesExpected);
        ASSERT_EQ(formState(), FormState::Idle);

        if (transfer == 9) {
            EXPECT_TRUE(settled());
            descriptorsAfter10 = openDescriptors();
            residentAfter10 = residentBytes();
        }
        resident.look(transfer, residentBytes());
    }

    EXPECT_TRUE(settled());
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::uint64_t residentAtEnd = residentBytes();
    resident.look(transfers - 1, residentAtEnd);
    std::cout << "soak: " << transfers << " transfers in " << seconds
              << " s; resident memory after 10: " << residentAfter10 / 1024 << " KiB, median "
              << resident.beforeMidpoint() / 1024 << " KiB in the quarter before the midpoint, median "
              << resident.inLastQuarter() / 1024 << " KiB in the last quarter, " << residentAtEnd / 1024
              << " KiB at the end, " << resident.most() / 1024 << " KiB at most; descriptors "
              << descriptorsAfter10.size() << ";";
    for (std::size_t kind = 0; kind < std::size_t(Receiver::Count); ++kind)
        std::cout << " " << receiverNames[kind] << " " << counts[kind] << (kind + 1 < std::size(counts) ? "," : "");
    std::cout << std::endl;

    if (transfers > 10) {
        const auto descriptorsAtEnd = openDescriptors();
        EXPECT_EQ(descriptorsAtEnd, descriptorsAfter10) << "after 10:\n"
                                                        << describe(descriptorsAfter10) << "at the end:\n"
                                                        << describe(descriptorsAtEnd);
#if !defined(__SANITIZE_ADDRESS__) // its allocator holds freed memory back on purpose
        if (resident.applies()) {
            EXPECT_TRUE(resident.secondHalfHeldToTheFirst());
        }
#endif
    }
}

} // namespace
