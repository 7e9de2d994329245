/*
 * Fills in the same request two ways: with keystrokes sent to a focused X window, or by setting
 * the widgets' text directly.
 */
#include "receive_window_input.h"

#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

namespace windowtest {

void typeRequest(const std::string& window, std::uint16_t port, const std::filesystem::path& path)
{
    xdotool({"windowfocus", "--sync", window});
    xdotool({"type", "--delay", "5", "127.0.0.1"});
    // Tab moves on and ctrl+a selects what the field holds, so that the typing replaces it.
    xdotool({"key", "Tab", "ctrl+a"});
    xdotool({"type", "--delay", "5", std::to_string(port)});
    xdotool({"key", "Tab", "ctrl+a"});
    xdotool({"type", "--delay", "5", path.string()});
    xdotool({"key", "Return"});
}

void fillRequest(QWidget& window, const QString& sender, std::uint16_t port, const std::filesystem::path& path)
{
    // The window must have children of these names and types: findChild gives null for a missing
    // one.
    window.findChild<QComboBox*>("sender")->setCurrentText(sender);
    window.findChild<QLineEdit*>("port")->setText(QString::number(port));
    window.findChild<QLineEdit*>("path")->setText(QString::fromStdString(path.string()));
}

std::string windowOf(const QWidget& widget)
{
    return std::to_string(widget.winId());
}

} // namespace windowtest
