// The dialog edition's shell tests run with the framework started as the
// program's entry starts it.
#include "mfc/afxwin.h"
#include "qt_test_main.h"

static const testsupport::RegisterQtTestProgram program({.start = [] { AfxWinInit(); }});
