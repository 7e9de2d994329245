// The few Windows API calls the form edition makes: the last error of the
// socket layer, and htonl from the sockets API.
#pragma once

#include <arpa/inet.h>

// The system's error number (errno) of the last socket call of this layer that
// failed on this thread. Kept at the failing call, so that events processed
// afterwards can't overwrite it.
int GetLastError();
void SetLastError(int error);
