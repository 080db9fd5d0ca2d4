// The boot's fixed texts (the error catalogue's source, the built-in
// routines' interface blocks): loaded from the environment image, which the
// build lexed them into, instead of lexed at every start.
#include "runtime/environment/environment.h"

#include "runtime/environment/image.h"
#include "runtime/lexer/lexer.h"

namespace qor::environment {

namespace {

std::vector<std::string>* recorded = nullptr;

}  // namespace

void record_boot_texts(std::vector<std::string>* list) { recorded = list; }

void scan_boot_text(Cell* into, std::string_view text) {
    if (recorded) recorded->emplace_back(text);
    if (const std::optional<Cell> loaded = image::boot_image().load_boot_text(text)) {
        *into = *loaded;
        return;
    }
    lexer::scan_buffer(into, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace qor::environment
