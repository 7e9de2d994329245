#include "desktop_peer.h"

#include "child_process.h"
#include "event_loop.h"
#include "files.h"
#include "x_input.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string_view>

namespace testsupport {

namespace {

// The toolkit's X client in one of its modes, with the log of its steps.
class Peer {
public:
    Peer(const std::string& mode, const std::vector<std::string>& arguments)
    {
        writeFile(m_log, {});
        std::vector<std::string> argv = {DESKTOP_PEER_PROGRAM, mode, m_log.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        m_process.emplace(ChildProcess::Setup{.argv = argv});
    }

    ChildProcess& process() { return *m_process; }

    std::string said() const
    {
        const std::vector<std::uint8_t> bytes = readFile(m_log);
        return std::string(bytes.begin(), bytes.end());
    }

    std::size_t times(const std::string& word) const
    {
        const std::string text = said();
        std::size_t n = 0;
        for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
            ++n;
        return n;
    }

    // Waits, bounded, for a line that starts with 'word'; the rest of it.
    std::optional<std::string> awaitLine(const std::string& word, std::chrono::milliseconds within = 10s) const
    {
        std::optional<std::string> rest;
        pumpUntil(
            [&] {
                const std::string text = said();
                const auto at = text.find(word);
                const auto end = text.find('\n', at);
                if (at != std::string::npos && end != std::string::npos)
                    rest = text.substr(at + word.size(), end - at - word.size());
                return rest.has_value();
            },
            within);
        return rest;
    }

private:
    TempDir m_dir;
    std::filesystem::path m_log = m_dir / "peer.log";
    std::optional<ChildProcess> m_process;
};

} // namespace

std::string fileUri(const std::filesystem::path& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path.string()) {
        if ((c < 0x80 && std::isalnum(c)) || std::string_view("-._~/").find(char(c)) != std::string_view::npos) {
            uri += char(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

DragOffer fileManagerOffer(const std::vector<std::string>& uris)
{
    std::string text;
    for (const std::string& uri : uris)
        text += (text.empty() ? "" : "\n") + uri;
    return {uris, text};
}

std::string dragAndDrop(const DragOffer& offer, int x, int y)
{
    std::vector<std::string> arguments;
    if (offer.text)
        arguments = {"--text", *offer.text};
    arguments.insert(arguments.end(), offer.uris.begin(), offer.uris.end());
    Peer source("drag", arguments);
    const std::string window = findWindow(source.process().pid(), "^drag source$");
    if (window.empty()) {
        ADD_FAILURE() << "the drag source's window never appeared";
        return {};
    }
    const ScreenRect pressed = windowGeometry(window);
    const int fromX = pressed.x + pressed.width / 2, fromY = pressed.y + pressed.height / 2;

    xdotool({"mousemove", std::to_string(fromX), std::to_string(fromY), "mousedown", "1"});
    if (!source.awaitLine("dragging")) {
        ADD_FAILURE() << "the drag never started";
        xdotool({"mouseup", "1"});
        return {};
    }
    // Across the screen as a hand moves, each step a position the windows under it see.
    std::vector<std::string> path;
    constexpr int Steps = 12;
    for (int step = 1; step <= Steps; ++step)
        path.insert(path.end(), {"mousemove", std::to_string(fromX + (x - fromX) * step / Steps),
                                 std::to_string(fromY + (y - fromY) * step / Steps), "sleep", "0.02"});
    xdotool(path);
    // The source sends no position while it waits for the answer to the last,
    // and the target answers each: a pixel to and fro until two answers have
    // come, the second to a position sent when none was waiting, so that the
    // release falls where the target knows the pointer is.
    int answered = 0;
    for (int attempt = 0; attempt < 8 && answered < 2; ++attempt) {
        const std::size_t before = source.times("answer ");
        xdotool({"mousemove", std::to_string(x + (attempt + 1) % 2), std::to_string(y)});
        answered += pumpUntil([&] { return source.times("answer ") > before; }, 2s);
    }
    EXPECT_EQ(answered, 2) << "the window under (" << x << ", " << y << ") did not answer the drag";
    xdotool({"mouseup", "1"});

    const std::optional<std::string> ended = source.awaitLine("ended ", 15s);
    EXPECT_TRUE(ended) << "the drag did not end";
    source.process().finish(5s);
    return ended.value_or("");
}

std::string fieldText(const std::string& window, int x, int y)
{
    Peer clipboard("copied", {});
    if (!clipboard.awaitLine("ready")) {
        ADD_FAILURE() << "the clipboard was not taken: " << clipboard.process().finish(5s).err;
        return {};
    }
    xdotool({"windowfocus", "--sync", window});
    xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
    xdotool({"key", "ctrl+a", "ctrl+c"});
    const ChildOutcome copied = clipboard.process().finish(20s);
    EXPECT_EQ(copied.exitCode, 0) << copied.err;
    return copied.out;
}

} // namespace testsupport
