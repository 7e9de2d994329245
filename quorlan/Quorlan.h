// The dialog edition's application: starts Windows Sockets and runs the main
// dialog; the program ends when the dialog ends.
#pragma once

#include "mfc/afxwin.h"

class CQuorlanApp : public CWinApp {
public:
    CQuorlanApp();
    ~CQuorlanApp() override;

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CQuorlanApp theApp;
