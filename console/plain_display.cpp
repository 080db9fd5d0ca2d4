// The line editor's display on a terminal that takes no escape sequences
// (TERM=dumb): the prompt once, then the line on the same row, redrawn with
// nothing but characters, spaces and backspaces. A line longer than the row
// scrolls sideways so that the cursor stays in view.
//
// Each redraw compares what the row shows with what it should show: the
// cursor steps back (or rewrites forward) to where they first differ, the
// rest is written, what is left over of the old text is blanked, and the
// cursor steps back to its place. Typing at the end writes the character
// alone; moving the cursor writes nothing but backspaces or the characters
// it passes over.
#include <algorithm>
#include <string>
#include <vector>

#include "console/line_display.h"
#include "console/line_editor.h"
#include "console/line_render.h"

namespace qor::console {

namespace {

// What one character shows as, and the cells it takes.
struct Glyph {
    std::string text;
    int cells = 0;
    friend bool operator==(const Glyph&, const Glyph&) = default;
};

// The glyphs of a text, each starting one character: a tab is four
// spaces, a hidden character "*", an escape sequence (ESC, then "[" or "("
// with digits and ";" up to one final character) nothing; a character of
// no width joins the glyph before it.
std::vector<Glyph> glyphs_of(std::u32string_view text, bool hidden) {
    std::vector<Glyph> out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (hidden) {
            out.push_back({"*", 1});
        } else if (c == '\t') {
            out.push_back({"    ", 4});
        } else if (c == 0x1B) {
            if (i + 1 < text.size() && (text[i + 1] == '[' || text[i + 1] == '(')) {
                for (++i; i + 1 < text.size();) {
                    const char32_t s = text[++i];
                    if (!((s >= '0' && s <= '9') || s == ';')) break;
                }
            }
        } else if (c < 0x20) {
            // Other controls are not shown.
        } else {
            Glyph g;
            append_utf8(g.text, c);
            g.cells = shown_width(c);
            if (g.cells == 0 && !out.empty()) out.back().text += g.text;
            else out.push_back(std::move(g));
        }
    }
    return out;
}

int cells_of(const std::vector<Glyph>& glyphs, size_t from, size_t to) {
    int n = 0;
    for (size_t i = from; i < to; ++i) n += glyphs[i].cells;
    return n;
}

class PlainDisplay final : public LineDisplay {
public:
    explicit PlainDisplay(EditorTerminal& terminal) : term_(terminal) {}

    void begin(std::u32string_view prompt) override {
        std::string text;
        prompt_cells_ = 0;
        for (const Glyph& g : glyphs_of(prompt, false)) {
            text += g.text;
            prompt_cells_ += g.cells;
        }
        term_.write_prompt(text);
        shown_.clear();
        at_ = 0;
        scroll_ = 0;
    }

    void show(std::u32string_view line, size_t cursor, bool hidden, LineChange) override {
        const std::vector<Glyph> glyphs = glyphs_of(line.substr(0, cursor), hidden);
        std::vector<Glyph> all = glyphs;
        for (Glyph& g : glyphs_of(line.substr(cursor), hidden)) all.push_back(std::move(g));
        const int cursor_cell = cells_of(glyphs, 0, glyphs.size());
        const int total = cells_of(all, 0, all.size());
        // The row's last column stays free, so the terminal never wraps.
        const int room = std::max(1, term_.width() - 1 - prompt_cells_);
        if (cursor_cell < scroll_) scroll_ = cursor_cell;
        if (cursor_cell >= scroll_ + room) scroll_ = cursor_cell - room + 1;
        scroll_ = std::max(0, std::min(scroll_, total - room + 1));
        redraw(visible(all, room), cursor_cell - scroll_);
    }

    void end() override {}

private:
    // The glyphs within the window from `scroll_`; a wide one cut by its
    // edge shows as spaces.
    std::vector<Glyph> visible(const std::vector<Glyph>& all, int room) const {
        std::vector<Glyph> out;
        int cell = 0;
        for (const Glyph& g : all) {
            const int from = std::max(cell, scroll_), to = std::min(cell + g.cells, scroll_ + room);
            if (from < to) {
                if (from == cell && to == cell + g.cells) out.push_back(g);
                else
                    for (int i = from; i < to; ++i) out.push_back({" ", 1});
            }
            cell += g.cells;
        }
        return out;
    }

    void redraw(const std::vector<Glyph>& want, int target) {
        std::string out;
        size_t same = 0;
        while (same < want.size() && same < shown_.size() && want[same] == shown_[same]) ++same;
        const int same_cells = cells_of(want, 0, same);
        // To where the two first differ, the cursor being at a glyph's start.
        if (at_ > same_cells) {
            out.append(static_cast<size_t>(at_ - same_cells), '\b');
        } else {
            int cell = 0;
            for (size_t i = 0; i < same; cell += want[i].cells, ++i)
                if (cell >= at_) out += want[i].text;
        }
        for (size_t i = same; i < want.size(); ++i) out += want[i].text;
        const int written = cells_of(want, 0, want.size());
        const int left_over = cells_of(shown_, 0, shown_.size()) - written;
        if (left_over > 0) out.append(static_cast<size_t>(left_over), ' ').append(static_cast<size_t>(left_over), '\b');
        out.append(static_cast<size_t>(written - target), '\b');
        if (!out.empty()) term_.write(out);
        shown_ = want;
        at_ = target;
    }

    EditorTerminal& term_;
    int prompt_cells_ = 0;
    std::vector<Glyph> shown_;  // what the row shows after the prompt
    int at_ = 0;                // the cursor's cell among them
    int scroll_ = 0;            // the line's first cell in view
};

}  // namespace

std::unique_ptr<LineDisplay> make_plain_display(EditorTerminal& terminal) {
    return std::make_unique<PlainDisplay>(terminal);
}

}  // namespace qor::console
