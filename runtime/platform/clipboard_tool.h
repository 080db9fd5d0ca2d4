// The system clipboard through the desktop's command-line tools: wl-copy
// and wl-paste under Wayland, xclip under X11. Each exchange runs the tool
// with an argument vector, the data going through a pipe.
//
// A tool that fails is run again, at most three attempts with 1 ms between
// them, as another program may hold the clipboard for a moment. A tool that
// goes a few seconds without a byte in or out (an owner of the clipboard
// that never answers), that Ctrl-C interrupts, or that answers more than
// the caller's limit is killed, and the exchange fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qor::platform {

enum class ClipboardTool : uint8_t {
    none,     // no display, or no tool installed: the caller keeps its own store
    wayland,  // wl-copy and wl-paste
    x11,      // xclip
};

// The tool for the session: Wayland when WAYLAND_DISPLAY is set and
// wl-copy and wl-paste are on the PATH, else X11 when DISPLAY is set and
// xclip is on the PATH, else none.
[[nodiscard]] ClipboardTool clipboard_tool();

// The type of text, in UTF-8.
inline constexpr std::string_view text_type = "text/plain;charset=utf-8";

// The type a clipboard holds when it was emptied (X11 has no empty
// clipboard: its owner offers only this type, which no reader takes).
inline constexpr std::string_view emptied_type = "application/x-qor-empty";

enum class ClipboardStatus : uint8_t {
    ok,
    failed,     // the clipboard could not be reached, its tool failed, hung or was interrupted
    too_large,  // the tool answered more bytes than the limit
};

struct ClipboardContent {
    ClipboardStatus status = ClipboardStatus::failed;
    std::string type;            // the type taken; empty when the clipboard offers none of those asked for
    std::vector<uint8_t> bytes;  // the content in that type
};

// The clipboard's content in the first of the `wanted` types (MIME types,
// or X11 target names such as UTF8_STRING) that it offers, at most `limit`
// bytes of it. The content and its type come from one owner: the offered
// types are asked for again after the content, and when another program
// took the clipboard meanwhile the read starts over.
[[nodiscard]] ClipboardContent clipboard_read(ClipboardTool tool, std::span<const std::string_view> wanted,
                                              size_t limit);

// Puts the bytes on the clipboard as the one type (text as UTF-8 when the
// type is text); with no type, empties it. The tools leave a process behind
// that takes the clipboard a moment after they return: the write answers
// once the clipboard gives back what was written, true, or false when it
// does not within the time allowed.
[[nodiscard]] bool clipboard_write(ClipboardTool tool, std::string_view type, std::span<const uint8_t> bytes);

}  // namespace qor::platform
