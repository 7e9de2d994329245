/*
 * Reads the kernel's TCP buffer sizes from /proc.
 */
#include "tcp_buffers.h"

#include <fstream>

namespace testsupport {

namespace {

TcpBufferSizes sizesIn(const char* file)
{
    TcpBufferSizes sizes;
    // If the file cannot be opened, all three sizes keep their default of 0.
    std::ifstream(file) >> sizes.smallest >> sizes.starting >> sizes.largest;
    return sizes;
}

} // namespace

TcpBufferSizes tcpSendBuffers()
{
    return sizesIn("/proc/sys/net/ipv4/tcp_wmem");
}

TcpBufferSizes tcpReceiveBuffers()
{
    return sizesIn("/proc/sys/net/ipv4/tcp_rmem");
}

} // namespace testsupport
