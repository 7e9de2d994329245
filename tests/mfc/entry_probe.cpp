// A program of the framework that starts as every one of them does (the
// layer's program entry, mfc/appmain.cpp) and ends as soon as it is started:
// its InitInstance declines, and the exit code is its ExitInstance's, 3.
#include "mfc/afxwin.h"

namespace {

class ProbeApp : public CWinApp {
public:
    BOOL InitInstance() override { return FALSE; }
    int ExitInstance() override { return 3; }
};

ProbeApp theApp;

} // namespace
