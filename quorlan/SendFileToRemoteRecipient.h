// The dialog edition's transfer: hands one file to the first receiver that
// connects on the listening port, in one blocking call.
#pragma once

#include "mfc/afxstr.h"

// Returns when the transfer has ended, however it ended; reports every outcome
// itself. A failed read or a file too long for the header escapes as a
// CFileException*, no memory for the piece buffer as std::bad_alloc, after
// everything the transfer held has been released.
void SendFileToRemoteRecipient(CString fileName);
