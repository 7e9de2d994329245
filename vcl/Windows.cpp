#include "vcl/Windows.h"

static thread_local int lastError = 0;

int GetLastError()
{
    return lastError;
}

void SetLastError(int error)
{
    lastError = error;
}
