#include "mfc/detail/accessibility.h"

#include "mfc/detail/dialog_window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

#include <climits>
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
    for (std::size_t i = 0; i < t.controls.size() && i < controls.size(); ++i) {
        auto* label = qobject_cast<QLabel*>(controls[i]);
        // A text with an '&' is left alone: as a label its mnemonic would become
        // a key the dialog manager doesn't have, and the '&' it shows would go.
        if (!label || label->text().contains(QLatin1Char('&')))
            continue;
        const DialogControl& text = t.controls[i];
        const int middle = text.y + text.cy / 2;
        std::size_t nearest = t.controls.size();
        int nearestX = INT_MAX;
        for (std::size_t j = 0; j < t.controls.size(); ++j) {
            const DialogControl& c = t.controls[j];
            if (j != i && c.x > text.x && c.x < nearestX && c.y <= middle && middle < c.y + c.cy) {
                nearest = j;
                nearestX = c.x;
            }
        }
        if (nearest < controls.size() && std::string_view(t.controls[nearest].className) == "EDIT")
            label->setBuddy(controls[nearest]);
    }
}

} // namespace mfc::detail
