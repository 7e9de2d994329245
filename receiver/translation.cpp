#include "translation.h"

#include "os/process.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>

#ifndef FILESTREAM_RECEIVE_LOCALEDIR_FROM_BINDIR
#define FILESTREAM_RECEIVE_LOCALEDIR_FROM_BINDIR "../share/locale"
#endif
#ifndef FILESTREAM_RECEIVE_LOCALEDIR
#define FILESTREAM_RECEIVE_LOCALEDIR "/usr/share/locale"
#endif

namespace receiver {
namespace {

const char* const Domain = "filestream-receive";

// The catalogues lie where the install puts them relative to the program
// (/usr/bin/../share/locale), so that the program finds its own wherever it
// was installed or unpacked; the build folder has the same layout. Without
// /proc, the folder the build was configured for.
std::string localeFolder()
{
    const os::Result<std::string> program = os::executablePath();
    if (!program)
        return FILESTREAM_RECEIVE_LOCALEDIR;
    return program->substr(0, program->rfind('/') + 1) + FILESTREAM_RECEIVE_LOCALEDIR_FROM_BINDIR;
}

} // namespace

void startTranslation()
{
    std::setlocale(LC_ALL, "");
    // Numbers keep the C form whatever the language: --wait=0.5 is read, and
    // the progress line's figures are written, the same way everywhere.
    std::setlocale(LC_NUMERIC, "C");
    ::bindtextdomain(Domain, localeFolder().c_str());
    ::textdomain(Domain);
}

std::string format(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::string text(length > 0 ? std::size_t(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

} // namespace receiver
