#include "mfc/detail/accessibility.h"

#include "mfc/detail/dialog_window.h"

#include <QAccessible>
#include <QAccessibleWidget>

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

} // namespace mfc::detail
