// What a form tells assistive technology (a screen reader, through the
// desktop's accessibility bus) that Qt can't tell from the widgets alone.
#pragma once

class TWinControl;

namespace vcl::detail {

// A label that stands on an edit box's row, before it, names the box, found
// from the form's own layout (each control's Left and Top, as its description
// gives them) in parent and every container within it. The label names the
// nearest control to its right whose row holds the label's middle, if that
// control is an edit box.
void labelFieldsByTheLabelBesideThem(TWinControl* parent);

} // namespace vcl::detail
