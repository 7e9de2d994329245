// The few Windows API calls the form edition makes: the last error of the
// socket layer, and htonl from the sockets API.
#pragma once

#include "winapi/last_error.h"

#include <arpa/inet.h>
