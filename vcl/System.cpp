/*
 * Converts between text and int, and runs event handlers so that an exception they throw goes to
 * one installed handler.
 */
#include "vcl/System.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

int StrToInt(const AnsiString& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old ERANGE would reject a good
    // number.
    errno = 0;
    long value = std::strtol(begin, &end, 10);
    // "12x" stops at the x and throws. Empty text leaves end on the terminator, so it needs its
    // own test.
    if (text.IsEmpty() || *end != '\0' || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        throw EConvertError("'" + text.str() + "' is not a valid integer value");
    return int(value);
}

AnsiString IntToStr(int value)
{
    return AnsiString(value);
}

namespace vcl {

static std::function<void(std::exception_ptr)>& eventExceptionHandler()
{
    static std::function<void(std::exception_ptr)> handler;
    return handler;
}

void SetEventExceptionHandler(std::function<void(std::exception_ptr)> handler)
{
    eventExceptionHandler() = std::move(handler);
}

void DispatchEvent(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (...) {
        if (auto& report = eventExceptionHandler())
            report(std::current_exception());
    }
}

} // namespace vcl
