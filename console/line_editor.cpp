// Line editing: the keys, the history and completion; the display shows
// the result (line_display.h).
#include "console/line_editor.h"

#include <algorithm>

#include "console/key_codes.h"

namespace qor::console {

// Edits one line in the caller's string, key by key, until a key ends the edit. The edit loop
// binds the line and history that the key handlers work on, so they may run only inside it. Each
// handler changes the text or cursor and then tells the display how much changed; an empty answer
// means carry on. Tab goes to the completer first, and a list of candidates ends the edit while
// the partly completed line is kept for the next one.
LineEditor::LineEditor(EditorTerminal& terminal, bool escapes)
    : term_(terminal), display_(escapes ? make_vt_display(terminal) : make_plain_display(terminal)) {}

LineEditor::~LineEditor() = default;

EditEnd LineEditor::edit(std::u32string_view prompt, std::u32string& line, History& history,
                         bool hidden) {
    line_ = &line;
    history_ = &history;
    hidden_ = hidden;
    // -1 means that no history entry has been recalled in this edit.
    hist_index_ = -1;
    hist_count_ = history.size();
    cursor_ = line.size();
    // A Tab that listed candidates left the partly completed line to go on with.
    if (!saved_line_.empty()) {
        size_t start = line.size();
        line += saved_line_;
        // The cursor was saved relative to the saved text, so it is shifted past what the caller's
        // line already held: 2 characters there and a saved cursor of 3 give 5.
        cursor_ = start + std::min(saved_cursor_, saved_line_.size());
    }
    display_->begin(prompt);
    show(LineChange::all);
    std::optional<EditEnd> end;
    bool listed = false;
    while (!end) {
        int32_t key = term_.read_key();
        if (key == key::tab && completer_) {
            size_t n = complete();
            if (n > 1) {
                // The candidates were put in the line only to be shown. It is emptied so the
                // caller gets no text from them, and since on_key is skipped nothing enters the
                // history.
                line.clear();
                cursor_ = 0;
                listed = true;
                end = EditEnd::entered;
                break;
            }
            // The completed line is already shown; key::none passes through on_key without effect,
            // where the Tab would have been inserted.
            if (n == 1) key = key::none;
        }
        end = on_key(key);
    }
    // Only a Tab that listed candidates carries a line into the next edit.
    if (!listed) saved_line_.clear();
    display_->end();
    return *end;
}

void LineEditor::show(LineChange change) { display_->show(*line_, cursor_, hidden_, change); }

std::optional<EditEnd> LineEditor::on_key(int32_t key) {
    std::u32string& line = *line_;
    switch (key) {
        case key::enter:
            add_history();
            return EditEnd::entered;
        case key::backspace:
        case key::rubout:
            if (cursor_ > 0) {
                line.erase(--cursor_, 1);
                // The cursor has already stepped back. In "abc", deleting from 3 leaves cursor and
                // size both 2, so only the end changed; deleting from 2 leaves 1 against 2, and
                // the rest must be redrawn.
                show(cursor_ == line.size() ? LineChange::removed_end : LineChange::all);
            }
            return std::nullopt;
        case key::left:
        case key::ctrl('B'):
            if (cursor_ > 0) {
                --cursor_;
                show(LineChange::cursor);
            }
            return std::nullopt;
        case key::right:
        case key::ctrl('F'):
            if (cursor_ < line.size()) {
                ++cursor_;
                show(LineChange::cursor);
            }
            return std::nullopt;
        case key::home:
        case key::ctrl('A'):
            cursor_ = 0;
            show(LineChange::all);
            return std::nullopt;
        case key::end:
        case key::ctrl('E'):
            cursor_ = line.size();
            show(LineChange::all);
            return std::nullopt;
        case key::up:
        case key::ctrl('P'):
            // With two entries, Up recalls 0, then 1; a third Up clears the line and leaves the
            // index at 1. An empty history clears it at once.
            if (hist_index_ + 1 < static_cast<long>(hist_count_)) {
                fetch_history(static_cast<size_t>(++hist_index_));
            } else {
                line.clear();
                cursor_ = 0;
            }
            show(LineChange::all);
            return std::nullopt;
        case key::down:
        case key::ctrl('N'):
            if (hist_index_ < 0) {
                line.clear();
                cursor_ = 0;
            } else {
                fetch_history(static_cast<size_t>(hist_index_--));
            }
            show(LineChange::all);
            return std::nullopt;
        case key::del:
            if (cursor_ < line.size()) {
                line.erase(cursor_, 1);
                show(LineChange::all);
            }
            return std::nullopt;
        case key::ctrl('K'):
            if (cursor_ < line.size()) {
                line.erase(cursor_);
                show(LineChange::all);
            }
            return std::nullopt;
        case key::ctrl('D'):
            if (cursor_ < line.size()) {
                line.erase(cursor_, 1);
                show(LineChange::all);
                return std::nullopt;
            }
            // Ctrl-D at the end of a line with text does nothing; only on an empty line does it
            // close the input.
            if (!line.empty()) return std::nullopt;
            return EditEnd::closed;
        case key::ctrl('C'):
            return EditEnd::interrupted;
        case key::failed:
            return EditEnd::closed;
        case key::escape:
            // The caller finds the Esc character as the last one in the line. It is not shown, as
            // the edit ends here.
            line.push_back(0x1B);
            cursor_ = line.size();
            return EditEnd::escaped;
        default:
            // Lets through Tab and code points from 32 up to the Unicode limit. Unused control
            // keys, key::none and negative codes such as key::resized are dropped.
            if (key == key::tab || (key > 31 && key <= 0x10FFFF)) insert_char(static_cast<char32_t>(key));
            return std::nullopt;
    }
}

// At the end of the line the character is added and shown alone.
void LineEditor::insert_char(char32_t c) {
    std::u32string& line = *line_;
    // Must be taken before the insertion, which changes both the size and the cursor.
    const bool at_end = cursor_ == line.size();
    line.insert(cursor_, 1, c);
    ++cursor_;
    show(at_end ? LineChange::appended : LineChange::all);
}

// Replaces whatever was typed with a copy of the entry, so editing a recalled line leaves the
// history as it was. `i` must be below the history's size.
void LineEditor::fetch_history(size_t i) {
    *line_ = history_->entry(i);
    cursor_ = line_->size();
}

// Hidden and empty lines are never kept, nor a repeat of the newest entry.
void LineEditor::add_history() {
    const std::u32string& line = *line_;
    if (hidden_ || line.empty()) return;
    // The size test comes first because an empty history has no entry 0.
    if (history_->size() > 0 && history_->entry(0) == line) return;
    history_->add_newest(line);
}

// Answers the number of completions: 0 lets Tab insert a tab; 1 puts the
// completed line in place; more shows the candidates as the line, keeps the
// partly completed line for the next edit, and ends this one.
size_t LineEditor::complete() {
    std::vector<Completion> found = completer_(*line_, cursor_);
    size_t n = found.size();
    if (n == 0) return 0;
    std::u32string& line = *line_;
    line.clear();
    if (n == 1) {
        line = found[0].line;
        cursor_ = std::min(found[0].cursor, line.size());
        show(LineChange::all);
        return 1;
    }
    // With several results, the first is the partly completed line and the candidates start at
    // index 1.
    saved_line_ = found[0].line;
    saved_cursor_ = std::min(found[0].cursor, saved_line_.size());
    for (size_t i = 1; i < n; ++i) {
        line += found[i].line;
        line += U' ';
    }
    cursor_ = line.size();
    show(LineChange::all);
    return n;
}

}  // namespace qor::console
