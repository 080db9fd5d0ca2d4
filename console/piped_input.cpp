// Piped standard input. Bytes are read in blocks (one system call per
// 4 KB, not per byte); read_raw hands out what is buffered first, so the
// two kinds of reader can be mixed without losing bytes. Lines are decoded
// by the validating UTF-8 decoder every text made from bytes goes through.
#include "console/piped_input.h"

#include <algorithm>
#include <cstring>

#include "runtime/platform/file_handle.h"
#include "runtime/unicode/utf8.h"

namespace qor::console {

int PipedInput::next_byte() {
    if (start_ == end_) {
        if (ended_) return -1;
        int64_t n = platform::read_fd(fd_, std::span<uint8_t>(buffer_, sizeof buffer_));
        if (n <= 0) {
            ended_ = true;
            return -1;
        }
        start_ = 0;
        end_ = static_cast<size_t>(n);
    }
    return buffer_[start_++];
}

void PipedInput::read_line(std::u32string& line) {
    // The whole line is taken before it is decoded, so a line that is not
    // UTF-8 is gone when its error is raised and reading goes on at the next.
    bytes_.clear();
    for (int b; (b = next_byte()) >= 0 && b != '\n';) bytes_.push_back(static_cast<uint8_t>(b));
    const uint8_t* p = bytes_.data();
    const size_t n = bytes_.size();
    for (size_t i = 0; i < n;) {
        int length = 0;
        line.push_back(static_cast<char32_t>(utf8::decode_char_checked(p + i, n - i, length)));
        i += static_cast<size_t>(length);
    }
}

int64_t PipedInput::read_raw(std::span<uint8_t> buffer) {
    if (start_ < end_) {
        size_t n = std::min(buffer.size(), end_ - start_);
        std::memcpy(buffer.data(), buffer_ + start_, n);
        start_ += n;
        return static_cast<int64_t>(n);
    }
    if (ended_ || buffer.empty()) return 0;
    return platform::read_fd(fd_, buffer);
}

}  // namespace qor::console
