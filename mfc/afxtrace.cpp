#include "mfc/afxtrace.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <unistd.h>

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

    // A trace is a diagnostic: a full or closed standard error loses it quietly.
    const char* next = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, next, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        next += written;
        left -= std::size_t(written);
    }

    errno = savedErrno;
}
