#include "mfc/detail/accessibility.h"

#include "mfc/detail/dialog_window.h"

#include "qtshared/label_buddies.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

#include <string_view>

namespace mfc::detail {

namespace {

QAccessibleInterface* dialogInterface(const QString&, QObject* object)
{
    if (auto* dialog = dynamic_cast<DialogWindow*>(object))
        return new QAccessibleWidget(dialog, QAccessible::Dialog);
    return nullptr;
}

} // namespace

void presentDialogsAsDialogs()
{
    static const bool installed = [] {
        QAccessible::installFactory(dialogInterface);
        return true;
    }();
    (void)installed;
}

void labelFieldsByTheTextBesideThem(const DialogTemplate& t, const std::vector<QWidget*>& controls)
{
    std::vector<qtshared::PlacedControl> placed;
    for (std::size_t i = 0; i < t.controls.size(); ++i) {
        const DialogControl& c = t.controls[i];
        QWidget* widget = i < controls.size() ? controls[i] : nullptr;
        placed.push_back({QRect(c.x, c.y, c.cx, c.cy), qobject_cast<QLabel*>(widget),
                          std::string_view(c.className) == "EDIT" ? widget : nullptr});
    }
    qtshared::labelFieldsBesideLabels(placed);
}

} // namespace mfc::detail
