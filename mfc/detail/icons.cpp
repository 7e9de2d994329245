/*
 * Decodes the program's icon groups once, picks the image that best fits a requested size, and
 * draws it through the painter of the window being painted. An icon handle is the address of an
 * entry in a cache that lives as long as the program, which is why repeated requests give the same
 * handle and nobody frees it. The paint context looks its painter up by window handle when it is
 * constructed, and drawing uses whatever was found then.
 */
#include "mfc/detail/icons.h"

#include "mfc/afxwin.h"
#include "mfc/detail/module_resources.h"
#include "mfc/detail/qt_glue.h"
#include "os/trace.h"

#include <QPainter>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <tuple>

namespace mfc::detail {

namespace {
struct LoadedIcon {
    IconImage image;
};

// The compiler let in only images this decoder draws.
std::map<int, std::vector<IconImage>> decodeIcons()
{
    std::map<int, std::vector<IconImage>> decoded;
    for (const ResourceIconGroup<LinkedData>& group : moduleResources().icons) {
        // Creates the group even if none of its images decode; it then looks the same to callers
        // as an unknown id.
        std::vector<IconImage>& images = decoded[group.id];
        for (const ResourceIconImage<LinkedData>& compiled : group.images) {
            IconImage image;
            std::string error;
            if (decodeIconImage(compiled.bytes, image, &error))
                images.push_back(std::move(image));
            else
                os::writeTraceLine("resources", "icon " + std::to_string(group.id) + ": " + error);
        }
    }
    return decoded;
}
} // namespace

const std::vector<IconImage>& iconImages(int id)
{
    static const std::map<int, std::vector<IconImage>> decoded = decodeIcons();
    static const std::vector<IconImage> none;
    const auto found = decoded.find(id);
    return found != decoded.end() ? found->second : none;
}

HICON loadIcon(UINT id, int cx, int cy)
{
    // Keyed by the size asked for, not the size found, so two requests may hold separate copies of
    // one image under different handles.
    static std::map<std::tuple<UINT, int, int>, std::unique_ptr<LoadedIcon>> loaded;
    auto key = std::make_tuple(id, cx, cy);
    if (auto found = loaded.find(key); found != loaded.end())
        return found->second.get();
    const std::vector<IconImage>& images = iconImages(int(id));
    if (images.empty())
        return nullptr;
    // The closest size, and the deepest colours among equals, as the system chooses.
    const IconImage* best = nullptr;
    // For a 32 × 32 request, a 16 × 16 and a 48 × 48 image are both 32 away, and the deeper one
    // wins. With equal depth the earlier image stays.
    auto distance = [&](const IconImage& i) { return std::abs(i.width - cx) + std::abs(i.height - cy); };
    for (const IconImage& image : images)
        if (!best || distance(image) < distance(*best) ||
            (distance(image) == distance(*best) && image.bitsPerPixel > best->bitsPerPixel))
            best = &image;
    auto icon = std::make_unique<LoadedIcon>(LoadedIcon{*best});
    // The address is taken before ownership moves into the cache; moving the pointer leaves the
    // object where it is.
    HICON handle = icon.get();
    loaded.emplace(key, std::move(icon));
    return handle;
}

const IconImage* iconImage(HICON icon)
{
    // The cast is unchecked, so the handle must be null or one that loadIcon returned.
    return icon ? &static_cast<const LoadedIcon*>(icon)->image : nullptr;
}

} // namespace mfc::detail

BOOL CDC::DrawIcon(int x, int y, HICON icon)
{
    auto* painter = static_cast<QPainter*>(m_painter);
    const mfc::detail::IconImage* image = mfc::detail::iconImage(icon);
    // Fails without drawing when no paint is running for the window or the handle is null.
    if (!painter || !image)
        return FALSE;
    painter->drawImage(QPoint(x, y), image->image);
    return TRUE;
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr)
{
    // Outside a paint there is nothing to draw on, and drawing does nothing.
    m_painter = mfc::detail::currentPainter(m_hWnd);
}

CPaintDC::~CPaintDC() = default;
