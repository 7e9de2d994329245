// What the dialog manager's windows tell assistive technology (a screen reader,
// through the desktop's accessibility bus) that Qt can't tell from the widgets
// alone.
#pragma once

namespace mfc::detail {

// Every dialog window reads as a dialog, named by its caption: the window is a
// plain widget (the dialog manager, not Qt, handles its keys and its modality),
// which Qt would present as a mere grouping. Once per program; again is harmless.
void presentDialogsAsDialogs();

} // namespace mfc::detail
