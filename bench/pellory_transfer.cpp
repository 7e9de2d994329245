// bench-pellory-transfer FILE: the form edition's transfer through its real
// platform layer in a program of its own: the real form (not shown), FILE in
// Edit1, Button1Click, then the event loop until the accept handler has sent
// the file and enabled Button1 again.
#include "Unit1.h"

#include "os/process.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench-pellory-transfer FILE\n");
        return 2;
    }
    os::prepareProcess();
    Application->Initialize();
    Application->CreateForm(&Form1);
    Form1->Edit1->SetText(argv[1]);
    Form1->Button1Click(Form1->Button1);
    while (!Form1->Button1->GetEnabled())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return Form1->StatusBar1->GetSimpleText() == "sent done" ? 0 : 1;
}
