// What a user does to the receiving window under a real X server, through
// xdotool, and what a test fills in directly.
#pragma once

#include "x_input.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class QString;
class QWidget;

namespace windowtest {

using testsupport::xdotool;

// What a user types: the sender (the window opens with the focus there), the
// port, the path over what the field holds, then Enter.
void typeRequest(const std::string& window, std::uint16_t port, const std::filesystem::path& path);

// Fills the window's Sender, Port and Save as fields, as typed but without X.
void fillRequest(QWidget& window, const QString& sender, std::uint16_t port, const std::filesystem::path& path);

// The X window of a shown widget, as xdotool names it.
std::string windowOf(const QWidget& widget);

} // namespace windowtest
