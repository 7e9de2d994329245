// What the dialog manager's windows tell assistive technology (a screen reader,
// through the desktop's accessibility bus) that Qt can't tell from the widgets
// alone.
#pragma once

#include "mfc/detail/module_resources.h"

#include <vector>

class QWidget;

namespace mfc::detail {

// Every dialog window reads as a dialog, named by its caption: the window is a
// plain widget (the dialog manager, not Qt, handles its keys and its modality),
// which Qt would present as a mere grouping. Once per program; again is harmless.
void presentDialogsAsDialogs();

// A static text that stands on an edit box's row, before it, names the box,
// found from the template's own layout: controls[i] is the widget made for the
// template's control i. The text labels the nearest control to its right whose
// row holds the text's middle, if that control is an edit box.
void labelFieldsByTheTextBesideThem(const DialogTemplate& dialogTemplate, const std::vector<QWidget*>& controls);

} // namespace mfc::detail
