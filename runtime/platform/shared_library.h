// Shared libraries loaded at their first use.
//
// A library that most sessions never touch (the image codecs, the
// digests) costs nothing at start-up this way: linked to the executable,
// the dynamic loader would map and relocate it, and every library it
// brings, at each start. Each user keeps a table of the functions it calls,
// typed from the library's own header, and has it filled at the first call:
//
//     struct Png { decltype(&::png_image_free) png_image_free; ... };
//     const Png* png = functions_of<Png>("libpng16.so.16", [](SharedLibrary& library, Png& table) {
//         library.find(table.png_image_free, "png_image_free"); ...
//     });
//
// The library stays loaded for the rest of the process.
#pragma once

namespace qor::platform {

class SharedLibrary {
public:
    // Loads the library by its file name (searched as the dynamic loader
    // searches); a library that cannot be loaded leaves every entry empty.
    explicit SharedLibrary(const char* file);

    // Sets the entry to the named function's address, or to null.
    template <typename Function>
    void find(Function*& entry, const char* name) {
        void* address = lookup(name);
        entry = reinterpret_cast<Function*>(address);
        missing_ = missing_ || address == nullptr;
    }

    // Whether the library loaded and every function was found.
    [[nodiscard]] bool complete() const { return handle_ != nullptr && !missing_; }

private:
    [[nodiscard]] void* lookup(const char* name) const;

    void* handle_;
    bool missing_ = false;
};

// The library's table of functions, filled by `fill` at the first call and
// kept for the process; null when the library or one of its functions is
// missing.
template <typename Table, typename Fill>
[[nodiscard]] const Table* functions_of(const char* file, Fill fill) {
    static const Table* const loaded = [&]() -> const Table* {
        static Table table{};
        SharedLibrary library(file);
        fill(library, table);
        return library.complete() ? &table : nullptr;
    }();
    return loaded;
}

}  // namespace qor::platform
