#include "mfc/detail/icons.h"

#include "mfc/afxwin.h"
#include "mfc/detail/qt_glue.h"

#include <QPainter>

#include <cstdlib>
#include <map>
#include <memory>
#include <tuple>

namespace afx {

namespace {
struct LoadedIcon {
    IconImage image;
};
} // namespace

HICON loadIcon(UINT id, int cx, int cy)
{
    static std::map<std::tuple<UINT, int, int>, std::unique_ptr<LoadedIcon>> loaded;
    auto key = std::make_tuple(id, cx, cy);
    if (auto found = loaded.find(key); found != loaded.end())
        return found->second.get();
    const auto group = moduleResources().icons.find(int(id));
    if (group == moduleResources().icons.end() || group->second.images.empty())
        return nullptr;
    // The closest size, and the deepest colours among equals, as the system chooses.
    const IconImage* best = nullptr;
    auto distance = [&](const IconImage& i) { return std::abs(i.width - cx) + std::abs(i.height - cy); };
    for (const IconImage& image : group->second.images)
        if (!best || distance(image) < distance(*best) ||
            (distance(image) == distance(*best) && image.bitsPerPixel > best->bitsPerPixel))
            best = &image;
    auto icon = std::make_unique<LoadedIcon>(LoadedIcon{*best});
    HICON handle = icon.get();
    loaded.emplace(key, std::move(icon));
    return handle;
}

const IconImage* iconImage(HICON icon)
{
    return icon ? &static_cast<const LoadedIcon*>(icon)->image : nullptr;
}

} // namespace afx

BOOL CDC::DrawIcon(int x, int y, HICON icon)
{
    auto* painter = static_cast<QPainter*>(m_painter);
    const afx::IconImage* image = afx::iconImage(icon);
    if (!painter || !image)
        return FALSE;
    painter->drawImage(QPoint(x, y), image->image);
    return TRUE;
}

void CDC::FillSolidRect(const RECT& rect, DWORD colourRef)
{
    if (auto* painter = static_cast<QPainter*>(m_painter))
        painter->fillRect(QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top),
                          QColor(int(colourRef & 0xFF), int((colourRef >> 8) & 0xFF), int((colourRef >> 16) & 0xFF)));
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr)
{
    // Outside a paint there is nothing to draw on, and drawing does nothing.
    m_painter = afx::currentPainter(m_hWnd);
}

CPaintDC::~CPaintDC() = default;
