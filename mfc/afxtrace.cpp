#include "mfc/afxtrace.h"

#include "os/trace.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

void AfxTrace(LPCTSTR format, ...)
{
    const int savedErrno = errno;

    std::va_list arguments;
    va_start(arguments, format);
    std::va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    std::string text;
    if (length > 0) {
        text.resize(std::size_t(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, arguments);
        text.resize(std::size_t(length));
    }
    va_end(arguments);

    // A trace is a diagnostic: it must never hold up the program, so a full
    // or closed standard error loses it.
    os::writeTrace(text.data(), text.size());

    errno = savedErrno;
}
