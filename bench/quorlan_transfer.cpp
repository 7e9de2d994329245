// bench-quorlan-transfer FILE: the dialog edition's transfer routine, called once
// through its real platform layer (sockets, file, the socket waits' event
// processing) in a program of its own, with no dialog around it.
#include "SendFileToRemoteRecipient.h"
#include "mfc/afxsock.h"
#include "os/process.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench-quorlan-transfer FILE\n");
        return 2;
    }
    const CString fileName(argv[1]);
    os::prepareProcess();
    // The routine's socket waits keep the program's windows painted, as in the
    // real program: they need the application's event processing.
    QApplication application(argc, argv);
    AfxSocketInit();
    SendFileToRemoteRecipient(fileName);
    return 0;
}
