/*
 * Drives the global Form1 through its widgets while a SendCounter is held for the test. SetUp
 * makes the counter before the form, and the other helpers need Form1 to exist.
 */
#include "pellory_form.h"

#include "receiver.h"

#include "filestream/filestream.h"

#include <QTest>

namespace testsupport {

void PelloryFormTest::SetUp()
{
    sends = std::make_unique<SendCounter>();
    Application->CreateForm(&Form1);
    Form1->Show();
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1->Widget()));
}

void PelloryFormTest::TearDown()
{
    // The calls back before the form goes: a test's substitute send may refer to its own locals.
    sends.reset();
    delete Form1;
    Form1 = nullptr;
}

// The same SendCounter stays in place across the two forms.
void PelloryFormTest::renewForm()
{
    delete Form1;
    Application->CreateForm(&Form1);
    Form1->Show();
}

void PelloryFormTest::press(TButton* button)
{
    QTest::mouseClick((button ? button : Form1->Button1)->Widget(), Qt::LeftButton);
}

void PelloryFormTest::setEdit1(const std::string& text)
{
    Form1->Edit1->SetText(text);
}

std::string PelloryFormTest::statusText()
{
    return Form1->StatusBar1->GetSimpleText().str();
}

// The port is asked about as well as the component, so a listener that outlives the component's
// active state counts as not idle.
bool PelloryFormTest::idle()
{
    return Form1->Button1->GetEnabled() && !Form1->ServerSocket1->GetActive() &&
           !listeningOn(filestream::ListeningPort);
}

std::filesystem::path PelloryFormTest::fileWith(const std::vector<std::uint8_t>& content, const std::string& name)
{
    std::filesystem::path path = dir / name;
    writeFile(path, content);
    return path;
}

} // namespace testsupport
