// The environment image the executable carries against the library's
// sources: the start-up must load from the image what the lexer makes of
// the source text, and leave the runtime as the lexed library would.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/environment/environment.h"
#include "runtime/environment/image.h"
#include "runtime/environment/system_hooks.h"
#include "app/startup.h"
#include "runtime/lexer/lexer.h"
#include "runtime/memory/series.h"
#include "tests/unit/eval/eval_fixture.h"

namespace qor {
namespace {

namespace image = environment::image;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The sources of environment/startup.list, read from the source tree.
std::vector<image::SourceText> library_sources() {
    std::vector<image::SourceText> sources;
    std::istringstream lines(read_file(std::string(QOR_SOURCE_DIR) + "/environment/startup.list"));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        sources.push_back({line, read_file(std::string(QOR_SOURCE_DIR) + "/" + line)});
    }
    return sources;
}

Cell lex(const image::SourceText& source) {
    Cell code = unset_cell;
    lexer::scan_buffer(&code, reinterpret_cast<const uint8_t*>(source.text.data()), source.text.size());
    return code;
}

// Whether two values are the same bit for bit, down through every series
// they reach (their units, flags and contents), apart from the nodes the
// series sit in.
bool same_value(const Cell& a, const Cell& b, std::string& where);

bool same_series(NodeId a, NodeId b, std::string& where) {
    const series::Buffer* x = series::buffer(a);
    const series::Buffer* y = series::buffer(b);
    const uint32_t kept = ~(series::flag::placement | series::flag::in_use | series::flag::allocated);
    if ((x->flags & kept) != (y->flags & kept) || x->length() != y->length()) {
        where = "the series' flags or lengths";
        return false;
    }
    if (x->unit() != series::cell_unit)
        return std::equal(x->head_ptr(), x->tail_ptr(), y->head_ptr()) || (where = "a string's text", false);
    for (uint32_t i = 0; i < x->length(); i++) {
        const Cell ca = series::buffer(a)->cells()[i];
        const Cell cb = series::buffer(b)->cells()[i];
        if (!same_value(ca, cb, where)) {
            where = "value " + std::to_string(i + 1) + ", " + where;
            return false;
        }
    }
    return true;
}

bool same_value(const Cell& a, const Cell& b, std::string& where) {
    if (image::kind_of(type_of(a)) == image::CellKind::series) {
        if (a.header != b.header || a.w1 != b.w1 || a.w3 != b.w3) {
            where = "a series value's header or index";
            return false;
        }
        return same_series(a.w2, b.w2, where);
    }
    if (a.header != b.header || a.w1 != b.w1 || a.w2 != b.w2 || a.w3 != b.w3) {
        where = std::string(type_names[to_int(type_of(a))]) + " cells differ";
        return false;
    }
    return true;
}

// What a source adds to the global context and to the symbol table, by
// spelling, in order.
struct Additions {
    std::vector<std::string> words;
    std::vector<std::string> symbols;
    bool operator==(const Additions&) const = default;
};

class EnvironmentImage : public test::EvalTest {
protected:
    void SetUp() override {
        EvalTest::SetUp();
        collector::set_stress(false);  // as the start-up loads the library
        environment::define_builtins();
        environment::define_system_hooks();
    }
    void TearDown() override {
        collector::set_stress(true);
        EvalTest::TearDown();
    }

    struct Counts {
        uint32_t words = context::word_count(context::global());
        uint32_t symbols = symbol::count();
    };
    static Additions since(const Counts& before) {
        Additions added;
        for (uint32_t i = before.words; i < context::word_count(context::global()); i++)
            added.words.emplace_back(symbol::spelling(context::word_at(context::global(), i)->w2));
        for (uint32_t s = before.symbols + 1; s <= symbol::count(); s++) added.symbols.emplace_back(symbol::spelling(s));
        return added;
    }
};

TEST_F(EnvironmentImage, EverySourceLoadsAsTheLexerReadsItsText) {
    const std::vector<image::SourceText> sources = library_sources();
    image::Image embedded(image::embedded());
    ASSERT_TRUE(embedded.valid());
    ASSERT_EQ(embedded.source_count(), sources.size());

    // The library run from its text, as the lexer reads it: what each
    // source adds to the global context and the symbol table.
    std::vector<Additions> lexed;
    for (const image::SourceText& source : sources) {
        const Counts before;
        Cell code = lex(source);
        collector::RootGuard guard(code);
        lexed.push_back(since(before));
        ASSERT_FALSE(environment::run_block(source.name, code).has_value()) << source.name;
    }

    // The library run from the image, in a fresh runtime: each source adds
    // the same words and symbols in the same order, and the lexer reading
    // its text after it gives the very same values.
    TearDown();
    SetUp();
    for (uint32_t i = 0; i < sources.size(); i++) {
        EXPECT_EQ(embedded.source_name(i), sources[i].name);
        const Counts before;
        Cell loaded = embedded.load(i);
        collector::RootGuard keep_loaded(loaded);
        EXPECT_TRUE(since(before) == lexed[i]) << sources[i].name << ": other words or symbols, or in another order";
        const Counts after_load;
        Cell code = lex(sources[i]);
        collector::RootGuard keep_code(code);
        EXPECT_EQ(since(after_load), Additions{}) << sources[i].name;
        std::string where;
        EXPECT_TRUE(same_series(code.w2, loaded.w2, where)) << sources[i].name << ": " << where;
        ASSERT_FALSE(environment::run_block(sources[i].name, loaded).has_value()) << sources[i].name;
    }
}

// The image is made by the build from the sources: written again from them
// here, in a fresh runtime as in the build's first stage, it is the same
// image, byte for byte.
TEST(EnvironmentImageBuild, TheCarriedImageIsTheOneTheSourcesMake) {
    const std::vector<uint8_t> made = rt::make_environment_image(library_sources());
    const std::span<const uint8_t> carried = image::embedded();
    EXPECT_TRUE(std::equal(made.begin(), made.end(), carried.begin(), carried.end()));
    memory::release_all();
}

// The boot reads the carried image from a copy that it reads from the
// executable's file: the same bytes, in memory of its own.
TEST(EnvironmentImageBuild, TheBootReadsACopyOfTheCarriedImage) {
    const std::span<const uint8_t> carried = image::embedded();
    for (int run = 0; run < 3; run++) {
        image::start_boot_image();
        const std::span<const uint8_t> read = image::boot_image().bytes();
        EXPECT_NE(read.data(), carried.data());
        EXPECT_TRUE(std::equal(read.begin(), read.end(), carried.begin(), carried.end()));
        EXPECT_TRUE(image::boot_image().valid());
    }
}

// Every text the boot and the built-in words lex before the library is in
// the image, in the order they lex them, and loads from it as the very
// values the lexer makes of the text.
TEST(EnvironmentImageBuild, EveryBootTextLoadsAsTheLexerReadsIt) {
    const collector::WithoutStress quiet;  // as the start-up makes the built-in words
    std::vector<std::string> texts;
    environment::record_boot_texts(&texts);
    rt::boot();
    environment::define_builtins();
    environment::record_boot_texts(nullptr);
    image::Image embedded(image::embedded());
    ASSERT_TRUE(embedded.valid());
    ASSERT_EQ(embedded.boot_text_count(), texts.size());
    ASSERT_GT(texts.size(), 50u);  // the error catalogue and the routines' interface blocks
    for (const std::string& text : texts) {
        const uint32_t symbols = symbol::count();
        std::optional<Cell> loaded = embedded.load_boot_text(text);
        ASSERT_TRUE(loaded.has_value()) << text;
        collector::RootGuard keep_loaded(*loaded);
        EXPECT_EQ(symbol::count(), symbols) << text;
        Cell code = lex({text, text});
        collector::RootGuard keep_code(code);
        std::string where;
        EXPECT_TRUE(same_series(code.w2, loaded->w2, where)) << text << ": " << where;
    }
    // A text the image does not hold, or one the boot has passed, is left
    // to the lexer.
    EXPECT_FALSE(embedded.load_boot_text("[not a boot text]").has_value());
    EXPECT_FALSE(embedded.load_boot_text(texts.front()).has_value());
    memory::release_all();
}

}  // namespace
}  // namespace qor
