// Stands in for Unit1 in a build of the program entry, so that the entry meets an
// exception escaping CreateForm: an Exception, or (PELLORY_ENTRY_RAISES=other)
// something else. Each box the entry shows is written to standard output as
// "box: [text]" and closed with its OK button, as a user would. With
// PELLORY_ENTRY_ENDS set, the form ends the program at once instead (exit code
// 3): how far the start went, without a window.
#include "Unit1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

TForm1* Form1;

template <>
const vcl::TPublished& vcl::PublishedOf<TForm1>()
{
    static const TPublished published("TForm1");
    return published;
}

TForm1::TForm1(TComponent* Owner) : TForm(Owner)
{
    if (std::getenv("PELLORY_ENTRY_ENDS"))
        std::_Exit(3);
    auto* watch = new QTimer(QApplication::instance());
    QObject::connect(watch, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            std::printf("box: [%s] title: [%s]\n", box->text().toUtf8().constData(),
                        box->windowTitle().toUtf8().constData());
            std::fflush(stdout);
            box->button(QMessageBox::Ok)->click();
        }
    });
    watch->start(10);

    const char* raises = std::getenv("PELLORY_ENTRY_RAISES");
    if (raises && std::string(raises) == "other")
        throw 42;
    throw Exception("the form could not be created");
}

void TForm1::Button1Click(TObject*) {}
void TForm1::ServerSocket1Accept(TObject*, TCustomWinSocket*) {}
