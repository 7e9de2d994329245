#include "mfc/detail/module_resources.h"

#include "mfc/detail/icon_image.h"
#include "mfc/detail/resource_section.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace afx {

namespace detail {
// Weak, as a program without a compiled script has no resource section, like an
// executable without resources: the framework then finds none.
extern const ResourceSection resourceSection [[gnu::weak]];
} // namespace detail

namespace {

DialogTemplate dialogFrom(const detail::SectionDialog& s)
{
    DialogTemplate d;
    d.language = s.language;
    d.x = s.x, d.y = s.y, d.cx = s.cx, d.cy = s.cy;
    d.style = s.style;
    d.exStyle = s.exStyle;
    d.caption = s.caption;
    d.fontFace = s.fontFace;
    d.pointSize = s.pointSize;
    for (const detail::SectionControl& c : s.controls)
        d.controls.push_back({c.className, c.text, c.id, c.x, c.y, c.cx, c.cy, c.style});
    return d;
}

// Icon images are decoded when the program starts, as the system loads an icon
// resource; the compiler let in only images this decoder draws.
IconGroup iconGroupFrom(const detail::SectionIconGroup& s)
{
    IconGroup group;
    group.language = s.language;
    for (const detail::SectionIconImage& bytes : s.images) {
        IconImage image;
        std::string error;
        if (decodeIconImage(bytes.bytes, image, &error))
            group.images.push_back(std::move(image));
        else
            std::fprintf(stderr, "resources: icon %d: %s\n", s.id, error.c_str());
    }
    return group;
}

VersionInfo versionFrom(const detail::SectionVersion& s)
{
    VersionInfo v;
    v.language = s.language;
    std::copy(std::begin(s.fileVersion), std::end(s.fileVersion), v.fileVersion);
    std::copy(std::begin(s.productVersion), std::end(s.productVersion), v.productVersion);
    v.fileFlagsMask = s.fileFlagsMask, v.fileFlags = s.fileFlags, v.fileOS = s.fileOS;
    v.fileType = s.fileType, v.fileSubtype = s.fileSubtype;
    for (const detail::SectionVersionTable& t : s.stringTables) {
        VersionInfo::StringTable table{t.key, {}};
        for (const detail::SectionVersionValue& value : t.values)
            table.values.emplace_back(value.key, value.value);
        v.stringTables.push_back(std::move(table));
    }
    for (const detail::SectionTranslation& t : s.translations)
        v.translations.emplace_back(t.language, t.codePage);
    return v;
}

} // namespace

std::optional<std::string> VersionInfo::value(const std::string& tableKey, const std::string& key) const
{
    for (const StringTable& table : stringTables)
        if (table.key == tableKey)
            for (const auto& [k, v] : table.values)
                if (k == key)
                    return v;
    return std::nullopt;
}

const ModuleResources& moduleResources()
{
    static const ModuleResources resources = [] {
        ModuleResources r;
        const detail::ResourceSection* section = &detail::resourceSection;
        if (!section)
            return r;
        for (const detail::SectionDialog& d : section->dialogs)
            r.dialogs.emplace(d.id, dialogFrom(d));
        for (const detail::SectionString& s : section->strings)
            r.strings.emplace(s.id, StringResource{s.language, s.text});
        for (const detail::SectionIconGroup& g : section->icons)
            r.icons.emplace(g.id, iconGroupFrom(g));
        if (section->version)
            r.version = versionFrom(*section->version);
        return r;
    }();
    return resources;
}

} // namespace afx
