// The trace blocks the dialog edition's transfer writes, as a test expects them.
#pragma once

#include <string>

namespace expected {

// The cause goes in twice, as the caller's wording and as its number; nothing here checks that the
// two agree.
inline std::string openFailureTrace(const std::string& name, const std::string& causeText, int cause, int osError)
{
    return "SendFileToRemoteRecipient encountered an error while opening the local file\n\tFile name = " + name +
           "\n\tCause = " + causeText + "\n\tm_cause = " + std::to_string(cause) +
           "\n\tm_IOsError = " + std::to_string(osError) + "\n";
}

// Bytes sent is fixed at -1, so this fits a send that failed outright.
inline std::string lengthSendTrace(int error)
{
    return "SendFileToRemoteRecipient returned a socket error while sending file length\n"
           "\tNumber of Bytes sent = -1\n\tGetLastError = " +
           std::to_string(error) + "\n";
}

// Stops right before the error number: dataSendTrace(104) is this text, then 104 and a newline.
inline const std::string dataSendTracePrefix =
    "SendFileToRemoteRecipient returned a socket error while sending chunked file data\n"
    "\tNumber of Bytes sent = -1\n\tGetLastError = ";

inline std::string dataSendTrace(int error)
{
    return dataSendTracePrefix + std::to_string(error) + "\n";
}

} // namespace expected
