// The sizes this network namespace's TCP gives a connection's buffers, as the
// system is set (net.ipv4.tcp_wmem for sending, tcp_rmem for receiving): what a
// test sizes a file by that must not fit in a connection's buffers.
#pragma once

#include <cstdint>

namespace testsupport {

struct TcpBufferSizes {
    std::uint64_t smallest = 0;
    std::uint64_t starting = 0; // what a new connection starts with
    std::uint64_t largest = 0;  // what the system lets it grow to by itself
};

TcpBufferSizes tcpSendBuffers();
TcpBufferSizes tcpReceiveBuffers();

} // namespace testsupport
