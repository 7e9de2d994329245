// Which field a label names, for assistive technology (a screen reader, through
// the desktop's accessibility bus): a layout made of coordinates, as dialog
// templates and form descriptions are, says nothing of it to Qt.
#pragma once

#include <QRect>

#include <vector>

class QLabel;
class QWidget;

namespace qtshared {

// One control of a window, where its layout puts it (in the layout's own units).
struct PlacedControl {
    QRect place;
    QLabel* label = nullptr;  // the control, when it is a label
    QWidget* field = nullptr; // the control, when it is an edit box
};

// A label that stands on an edit box's row, before it, names the box: each
// label names the nearest control to its right whose row holds the label's
// middle (the first of equals), if that control is an edit box. A label with
// an '&' is left alone: as a buddy its mnemonic would become a key the window
// doesn't have, and the '&' it shows would go.
void labelFieldsBesideLabels(const std::vector<PlacedControl>& controls);

} // namespace qtshared
