// The framework's diagnostic trace: printf-style lines for whoever watches the
// program's standard error (the debugger's output on the original platform).
#pragma once

#include "mfc/windef.h"

// Formats the text and writes it as one block of at most os::TraceBlockLimit
// bytes (cut at a character boundary), without ever waiting: what standard
// error can't take at once is lost. Never fails. Pass any text that comes from
// outside as a value ("%s"), never as the format.
void AfxTrace(LPCTSTR format, ...) __attribute__((format(printf, 1, 2)));

#define TRACE ::AfxTrace
