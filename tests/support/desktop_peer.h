// The rest of a desktop under a real X server (with-xvfb.sh), from an X client
// of the toolkit's own beside the program under test (desktop_peer_program.cpp):
// a drag out of a file manager, carried by real pointer events (xdotool) to a
// point of the screen and released there; and the clipboard a field is copied
// into, to read what the field holds as a user copies it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A file's URI as a file manager writes it: "file://" and the path's bytes,
// each but an unreserved character or '/' percent-encoded.
std::string fileUri(const std::filesystem::path& path);

// What a drag offers: the lines of text/uri-list (none when empty), and text/plain.
struct DragOffer {
    std::vector<std::string> uris;
    std::optional<std::string> text;
};

// What a file manager offers for these URIs: text/uri-list, and text/plain
// holding the same URIs, one a line.
DragOffer fileManagerOffer(const std::vector<std::string>& uris);

// Drags the offer from the drag source to (x, y) of the screen and releases it
// once the window there has answered the pointer's last position. How the
// drag ended, as the source learns it: "copy", "move", "link" or "refused";
// empty (and a failure) when it did not end within the bound.
std::string dragAndDrop(const DragOffer& offer, int x, int y);

// What the text field of 'window' at (x, y) of the screen holds, as a user
// copies it: clicked, all of it selected, copied to the clipboard.
std::string fieldText(const std::string& window, int x, int y);

} // namespace testsupport
