#include "mfc/detail/qt_glue.h"

#include "os/process.h"

#include <QApplication>

#include <algorithm>

namespace mfc::detail {

void ensureGui()
{
    // Stays false while there is no application object, so an early call does nothing and a later
    // one still does the set-up.
    static bool done = false;
    if (done || !QApplication::instance())
        return;
    done = true;
    QApplication::setQuitOnLastWindowClosed(false);
    // Traditional Chinese Ming faces that templates name, and the free Ming face
    // that stands in for them (fonts-arphic-uming), then any Traditional Chinese face.
    const QStringList ming = {QStringLiteral("AR PL UMing TW"), QStringLiteral("AR PL UMing HK"),
                              QStringLiteral("Noto Serif CJK TC"), QStringLiteral("Noto Sans CJK TC")};
    for (const char* face : {"新細明體", "細明體", "PMingLiU", "MingLiU"})
        QFont::insertSubstitutions(QString::fromUtf8(face), ming);
}

QFont dialogFont(const std::string& face, int pointSize, int weight, bool italic)
{
    // The face substitutions have to be registered before a font with one of those names is
    // resolved.
    ensureGui();
    QFont font(QString::fromStdString(face));
    // Zero or a negative size leaves Qt's default size in place.
    if (pointSize > 0)
        font.setPointSize(pointSize);
    // Weight 0 means the face's normal weight; otherwise Windows' 100..900 scale is Qt's.
    if (weight > 0)
        font.setWeight(QFont::Weight(std::clamp(weight, 1, 1000)));
    font.setItalic(italic);
    return font;
}

} // namespace mfc::detail

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include <filesystem>
#include <unordered_map>

namespace mfc::detail {

QString windowText(QWidget* widget)
{
    if (!widget)
        return {};
    // These widget kinds keep their visible text in a property of their own; only what is left
    // falls back to the window title.
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    return widget->windowTitle();
}

namespace {
std::unordered_map<HWND, QPainter*>& painters()
{
    static std::unordered_map<HWND, QPainter*> map;
    return map;
}
} // namespace

// The previous painter is read before the body replaces it, so nested paints of one window unwind
// in order.
PaintScope::PaintScope(HWND hwnd, QPainter* painter) : m_hwnd(hwnd), m_previous(currentPainter(hwnd))
{
    painters()[hwnd] = painter;
}

PaintScope::~PaintScope()
{
    // Without a previous painter the entry is removed, so a lookup after the paint gives null and
    // not a painter that has ended.
    if (m_previous)
        painters()[m_hwnd] = m_previous;
    else
        painters().erase(m_hwnd);
}

QPainter* currentPainter(HWND hwnd)
{
    auto found = painters().find(hwnd);
    return found == painters().end() ? nullptr : found->second;
}

void wakeEventLoop()
{
    // A thread without an event dispatcher has nothing to wake.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
}

// A program whose executable can't be told has no name or folder of its own:
// the framework's calls then give empty ones.
std::string executableBaseName()
{
    return std::filesystem::path(os::executablePath().value_or(std::string())).stem().string();
}

std::string executableDirectory()
{
    return std::filesystem::path(os::executablePath().value_or(std::string())).parent_path().string();
}

} // namespace mfc::detail
