// What a resource script declares, as the compiler hands it to the source
// writer: the records of the compiled layout, owning their data, by id.
#pragma once

#include "mfc/detail/compiled_resources.h"

#include <cstdint>
#include <map>
#include <optional>

namespace rc {

using Word = std::uint16_t;
using Dword = std::uint32_t;

using Control = mfc::detail::ResourceControl<mfc::detail::OwnedData>;
using Dialog = mfc::detail::ResourceDialog<mfc::detail::OwnedData>;
using StringEntry = mfc::detail::ResourceString<mfc::detail::OwnedData>;
using IconImage = mfc::detail::ResourceIconImage<mfc::detail::OwnedData>;
using IconGroup = mfc::detail::ResourceIconGroup<mfc::detail::OwnedData>;
using VersionTable = mfc::detail::ResourceVersionTable<mfc::detail::OwnedData>;
using Version = mfc::detail::ResourceVersion<mfc::detail::OwnedData>;

struct Resources {
    std::map<int, Dialog> dialogs;
    std::map<int, StringEntry> strings;
    std::map<int, IconGroup> icons;
    std::optional<Version> version;
};

} // namespace rc
