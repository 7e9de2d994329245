// The form edition's program entry: the application object, the one form, the
// message loop. Every exception that reaches here is shown; the exit code is 0.
#include "Unit1.h"

#include "os/process.h"

#include <cstdio>

int main()
{
    os::prepareProcess();
    if (AnsiString problem = vcl::DisplayUnavailable(); !problem.IsEmpty()) {
        std::fprintf(stderr, "Pellory: %s\n", problem.c_str());
        return 1;
    }

    try {
        Application->Initialize();
        Application->CreateForm(&Form1);
        Application->Run();
    } catch (Exception& exception) {
        Application->ShowException(&exception);
    } catch (...) {
        try {
            throw Exception("");
        } catch (Exception& exception) {
            Application->ShowException(&exception);
        }
    }
    return 0;
}
