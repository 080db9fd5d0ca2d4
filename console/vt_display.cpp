// The line editor's display on a VT terminal.
//
// The redraw never asks the terminal where its cursor is after the first
// look at the prompt's column: it knows the row the cursor is on (counted
// from the prompt's first row) and moves from there with relative
// sequences. Moving down is done with line feeds, so a row below the
// screen's last one scrolls into existence.
#include <algorithm>
#include <string>

#include "console/line_display.h"
#include "console/line_editor.h"
#include "console/line_render.h"

namespace qor::console {

namespace {

void append_number(std::string& out, int n) { out += std::to_string(n); }

// The row the terminal cursor is on after writing text that ends `total`
// cells from the first row's start: a text that fills its last row exactly
// leaves the cursor on that row (the wrap is pending until the next
// character).
int row_of_end(int total, int width) {
    return total > 0 && total % width == 0 ? total / width - 1 : total / width;
}

class VtDisplay final : public LineDisplay {
public:
    explicit VtDisplay(EditorTerminal& terminal) : term_(terminal) {}

    void begin(std::u32string_view prompt) override {
        prompt_.assign(prompt);
        first_refresh_ = true;
        echoed_ = false;
    }

    void show(std::u32string_view line, size_t cursor, bool hidden, LineChange change) override {
        if (change == LineChange::appended && cursor > 0) echo(line[cursor - 1], hidden);
        refresh(line, cursor, hidden, change == LineChange::all);
        // Deleting at the end: the cursor stepped back; what follows goes.
        if (change == LineChange::removed_end) term_.write("\x1B[J");
    }

    void end() override {
        out_.clear();
        move_to_row(std::max(cursor_row_, row_of_end(total_, width_)));
        term_.write(out_);
    }

private:
    // A character added at the end is written alone; the line is not
    // rewritten.
    void echo(char32_t c, bool hidden) {
        std::string text;
        if (hidden) text = "*";
        else if (c == '\t') text = "    ";
        else append_utf8(text, c);
        term_.write(text);
        echoed_ = true;
    }

    void move_to_row(int row) {
        if (row < cursor_row_) {
            out_ += "\x1B[";
            append_number(out_, cursor_row_ - row);
            out_ += 'A';
        } else {
            for (int r = cursor_row_; r < row; ++r) out_ += "\r\n";
        }
        out_ += '\r';
        cursor_row_ = row;
    }

    void refresh(std::u32string_view line, size_t cursor, bool hidden, bool redraw) {
        width_ = std::max(1, term_.width());
        out_.clear();
        if (first_refresh_) {
            first_refresh_ = false;
            origin_column_ = std::clamp(term_.cursor_column(), 0, width_ - 1);
            cursor_row_ = 0;
        } else if (redraw) {
            move_to_row(0);
            if (origin_column_ > 0) {
                out_ += "\x1B[";
                append_number(out_, origin_column_);
                out_ += 'C';
            }
            out_ += "\x1B[J";
        }
        std::string text;
        int p = render_segment(prompt_, width_ - origin_column_, width_, false, text);
        int s = origin_column_ + p;
        int a = render_segment(line.substr(0, cursor), width_ - s % width_, width_, hidden, text);
        int k = s + a;
        int b = render_segment(line.substr(cursor), width_ - k % width_, width_, hidden, text);
        int t = k + b;
        if (redraw) {
            out_ += text;
            cursor_row_ = row_of_end(t, width_);
        } else if (echoed_) {
            cursor_row_ = row_of_end(t, width_);
        }
        echoed_ = false;
        place_cursor(line, cursor, hidden, k, t);
        term_.write(out_);
    }

    // Puts the cursor `offset` cells from the first row's start. A wide
    // character at the cursor that did not fit in a row's last cell starts
    // the next row, and so does the cursor.
    void place_cursor(std::u32string_view line, size_t cursor, bool hidden, int offset, int total) {
        int row = offset / width_;
        int col = offset % width_;
        if (col == width_ - 1 && cursor < line.size() && !hidden && shown_width(line[cursor]) == 2) {
            ++row;
            col = 0;
        }
        move_to_row(row);
        if (col > 0) {
            out_ += "\x1B[";
            append_number(out_, col);
            out_ += 'C';
        }
        total_ = total;
    }

    EditorTerminal& term_;
    std::u32string prompt_;
    int width_ = 80;
    // Screen state, rows counted from the prompt's first row.
    bool first_refresh_ = true;
    bool echoed_ = false;  // a character was written straight after the line
    int origin_column_ = 0;
    int cursor_row_ = 0;   // the row the terminal cursor is on
    int total_ = 0;        // cells from the prompt's row start to the text's end
    std::string out_;
};

}  // namespace

std::unique_ptr<LineDisplay> make_vt_display(EditorTerminal& terminal) {
    return std::make_unique<VtDisplay>(terminal);
}

}  // namespace qor::console
