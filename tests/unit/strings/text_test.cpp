// Comparison, make and to, form and mold of the string family.
#include "tests/unit/strings/strings_fixture.h"

namespace qor::test {
namespace {

using TextTest = StringsTest;

// /all is the second slot; the first stays off.
std::string text_mold(const Cell& v, bool all = false) { return utf8_of(act(Action::mold, {v}, {off, all ? Ref::on() : off})); }
std::string form_of(const Cell& v) { return utf8_of(act(Action::form, {v})); }

TEST_F(TextTest, MoldPicksQuotesOrBraces) {
    struct Case {
        // std::string and not a C string, because one case holds a NUL character that would
        // otherwise end the text.
        std::string in;
        std::string out;
    };
    // The two lengths on either side of the limit: 49 characters still take quotes, 50 take
    // braces.
    const std::string p49(49, 'x'), p50(50, 'x');
    // Length, a double quote or a third line feed each lead to braces. Control characters are
    // escaped in both styles, by a short form such as ^- for a tab or else by their hex code, as
    // in ^(1E).
    const Case cases[] = {
        {"abc", "\"abc\""},
        {"", "\"\""},
        {p49, "\"" + p49 + "\""},
        {p50, "{" + p50 + "}"},
        {"a\"b", "{a\"b}"},  // a double quote: braces, the quote as it is
        {"a\"b\tc", "{a\"b^-c}"},
        {"a\nb\nc", "\"a^/b^/c\""},  // two line feeds: quotes
        {"a\nb\nc\nd", "{a^/b^/c^/d}"},  // three: braces, still escaped
        {"a^b", "\"a^^b\""},
        {"{x}", "\"{x}\""},  // quote mode never escapes braces
        {"\"{x}", "{\"{x}}"},  // balanced braces stay
        {"\"{x", "{\"^{x}"},  // an open brace with no match
        {"\"x}", "{\"x^}}"},  // a close brace with no open one
        {"\"{a}{b", "{\"{a}^{b}"},
        {"\"{{a}", "{\"^{^{a^}}"},  // an unmatched open brace: every brace after it gets a caret
        {"\x1E", "\"^(1E)\""},
        {"\x7F", "\"^~\""},
        {"\xC2\x96", "\"^(96)\""},
        {"\u00E9", "\"\u00E9\""},
        {std::string("\0", 1), "\"^@\""},
        {"\x1B", "\"^[\""},
    };
    for (const Case& c : cases) EXPECT_EQ(text_mold(text(c.in)), c.out) << c.in;
    // /all also escapes characters beyond ASCII, which are otherwise written as they are.
    EXPECT_EQ(text_mold(text("\u00E9"), true), "\"^(E9)\"");
    // The brace rule counts the whole rest, not the /part range.
    EXPECT_EQ(utf8_of(act(Action::mold, {text(p50)}, {off, off, off, Ref::with(I(5))})), "{xxxx");
}

TEST_F(TextTest, Comparison) {
    // equal ignores both letter case and the difference between string types; strict_equal below
    // respects both.
    EXPECT_TRUE(actions::compare(text("abc"), file("abc"), CompareOp::equal));
    EXPECT_TRUE(actions::compare(text("abc"), text("ABC"), CompareOp::equal));
    EXPECT_FALSE(actions::compare(text("abc"), text("ABC"), CompareOp::strict_equal));
    EXPECT_FALSE(actions::compare(text("abc"), file("abc"), CompareOp::strict_equal));
    // Values of different string types can be tested for equality but have no order, so lesser
    // raises an error.
    EXPECT_EQ(error_of([&] { (void)actions::compare(text("abc"), file("abd"), CompareOp::lesser); }),
              "script/invalid-compare");
    EXPECT_TRUE(actions::compare(text(""), text("a"), CompareOp::lesser));
    EXPECT_TRUE(actions::compare(text("abc"), text("ABD"), CompareOp::lesser));
    EXPECT_TRUE(actions::compare(text("ab"), text("abc"), CompareOp::lesser));
    EXPECT_TRUE(actions::compare(text("\u00E9t\u00E9"), text("\u00C9T\u00C9"), CompareOp::equal));
    // The order goes by code point. Compared as UTF-16 units, U+1F600 would start with 0xD83D and
    // sort below U+FFFF. The two strings also have different unit widths.
    EXPECT_TRUE(actions::compare(text("\U0001F600"), text("\uFFFF"), CompareOp::greater));
    EXPECT_FALSE(actions::compare(text("abc"), I(1), CompareOp::equal));
    // The last argument asks for a prefix match: "abcdef" only has to begin with "ABC". A first
    // string shorter than the second, as below, does not match.
    EXPECT_EQ(string_type::compare_values(text("abcdef"), text("ABC"), CompareOp::equal, true), 0);
    EXPECT_EQ(string_type::compare_values(text("ab"), text("abc"), CompareOp::equal, true), 1);
}

TEST_F(TextTest, MakeAndTo) {
    EXPECT_EQ(utf8_of(act(Action::to, {T(TypeId::string), K({I(1), I(2), I(3)})})), "123");
    // The bytes of a binary are decoded as UTF-8, so an invalid sequence is an error and is not
    // replaced.
    EXPECT_EQ(utf8_of(act(Action::to, {T(TypeId::string), B({0xC3, 0xA9})})), "\u00E9");
    EXPECT_EQ(error_of([&] { act(Action::to, {T(TypeId::string), B({0xFF})}); }), "access/invalid-utf8");
    EXPECT_EQ(error_of([&] { act(Action::to, {T(TypeId::string), none_v}); }), "script/bad-to-arg");
    EXPECT_EQ(error_of([&] { act(Action::make, {T(TypeId::string), I(-1)}); }), "script/out-of-range");
    // The integer is a size to reserve, not text to form: the new string is empty.
    Cell made = act(Action::make, {T(TypeId::string), I(100)});
    EXPECT_EQ(type_of(made), TypeId::string);
    EXPECT_EQ(str::length_at(made), 0u);
    Cell f = act(Action::to, {T(TypeId::file), text("a b")});
    EXPECT_EQ(type_of(f), TypeId::file);
    // The space is kept as it is, since quoting belongs to mold.
    EXPECT_EQ(utf8_of(f), "a b");
    EXPECT_EQ(utf8_of(act(Action::to, {T(TypeId::string), F(1.5)})), "1.5");
    EXPECT_EQ(type_of(act(Action::to, {T(TypeId::tag), text("x")})), TypeId::tag);
}

TEST_F(TextTest, FileMoldLoadsBack) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A plain name is written bare, accented letters included. An empty name, a blank or one of
    // the characters " % ^ ; brings quotes, and inside them the quote, caret and tab are escaped.
    // The percent sign needs the quotes but no caret.
    const Case cases[] = {
        {"", "%\"\""},
        {"dir/file.txt", "%dir/file.txt"},
        {"a b", "%\"a b\""},
        {"say\"hi\"", "%\"say^\"hi^\"\""},
        {"50%", "%\"50%\""},
        {"tab\there", "%\"tab^-here\""},
        {"caret^", "%\"caret^^\""},
        {"semi;colon", "%\"semi;colon\""},
        {"\u00E9t\u00E9", "%\u00E9t\u00E9"},
    };
    for (const Case& c : cases) EXPECT_EQ(text_mold(file(c.in)), c.out) << c.in;
    EXPECT_EQ(form_of(file("a b")), "a b");
}

TEST_F(TextTest, UrlsPercentEncode) {
    // Encoding happens on output only: the value keeps its space, and form below shows it.
    EXPECT_EQ(text_mold(url("http://a.b/c d")), "http://a.b/c%20d");
    // Each UTF-8 byte gets its own escape, so one character becomes two here.
    EXPECT_EQ(text_mold(url("http://x/\u00E9")), "http://x/%C3%A9");
    EXPECT_EQ(text_mold(url("http://x/~a-b_c.d?e=f&g#h")), "http://x/~a-b_c.d?e=f&g#h");
    // A percent sign held in the text is itself encoded, as %25.
    EXPECT_EQ(text_mold(url("ftp://x/[1]{2}|\"%")), "ftp://x/%5B1%5D%7B2%7D%7C%22%25");
    EXPECT_EQ(form_of(url("http://a.b/c d")), "http://a.b/c d");

    auto decoded = [](const char* in) {
        Cell out = text("");
        url_text::decode(text(in), out);
        return utf8_of(out);
    };
    // A lone A9 becomes the character U+00A9. C3 and E9 open longer UTF-8 sequences, so without
    // the bytes that should follow they stay as written.
    EXPECT_EQ(decoded("%41%A9"), "A\u00A9");
    // The two bytes form one character: C3 gives 3 << 6, A9 gives 0x29, together 0xE9.
    EXPECT_EQ(decoded("%C3%A9"), "\u00E9");
    EXPECT_EQ(decoded("%c3%a9x"), "\u00E9x");
    EXPECT_EQ(decoded("%C3"), "%C3");
    EXPECT_EQ(decoded("%E9"), "%E9");
    EXPECT_EQ(decoded("a%2"), "a%2");
    EXPECT_EQ(decoded("%E2%98%BA"), "\u263A");

    Cell enc = text("");
    // In this mode "/" is encoded too, where molding a url keeps it; "~" stays in both.
    url_text::encode(text("a b~/\u00E9"), enc, url_text::EncodeMode::unreserved);
    EXPECT_EQ(utf8_of(enc), "a%20b~%2F%C3%A9");
}

TEST_F(TextTest, UrlFromBlockAndPaths) {
    // The order of the block decides each value's role: scheme, host, an integer as the port, then
    // path parts joined by slashes. An issue adds the fragment after "#".
    const Cell spec = K({word::load("http"), text("example.org"), I(8080), word::load("a"), word::load("b")});
    EXPECT_EQ(utf8_of(act(Action::make, {T(TypeId::url), spec})), "http://example.org:8080/a/b");
    const Cell issue = word::issue("top");
    EXPECT_EQ(utf8_of(act(Action::to, {T(TypeId::url), K({word::load("http"), text("h"), text("p"), issue})})),
              "http://h/p#top");
    // With no path parts, no slash follows the port.
    EXPECT_EQ(utf8_of(act(Action::make, {T(TypeId::url), K({word::load("http"), text("h"), I(80)})})),
              "http://h:80");
    EXPECT_EQ(error_of([&] { act(Action::make, {T(TypeId::url), K({})}); }), "script/bad-to-arg");

    // The call takes pointers to cells, so base and key are copied into locals first. The result
    // is returned by value and so outlives them.
    auto path = [](const Cell& base, const Cell& key) {
        Cell parent = base, element = key, p = none_v;
        actions::EvalPathArgs a{};
        a.parent = &parent;
        a.element = &element;
        a.path = &p;
        a.get_mode = true;
        return *actions::call_eval_path(a);
    };
    // Exactly one slash joins the two sides, whether both bring one, one does or neither.
    EXPECT_EQ(utf8_of(path(url("http://h/"), file("/x"))), "http://h/x");
    EXPECT_EQ(utf8_of(path(url("http://h/"), file("x"))), "http://h/x");
    EXPECT_EQ(utf8_of(path(url("http://h"), word::load("x"))), "http://h/x");
    const Cell joined = path(file("dir"), file("f.txt"));
    // The joined value keeps the type of the base.
    EXPECT_EQ(type_of(joined), TypeId::file);
    EXPECT_EQ(utf8_of(joined), "dir/f.txt");
}

TEST_F(TextTest, TagEmailRef) {
    EXPECT_EQ(text_mold(text("a href", TypeId::tag)), "<a href>");
    EXPECT_EQ(form_of(text("a href", TypeId::tag)), "<a href>");
    EXPECT_EQ(text_mold(text("me@host.org", TypeId::email)), "me@host.org");
    EXPECT_EQ(text_mold(text("name", TypeId::ref)), "@name");
    // A ref! is refused as the target of append, unlike the other string types tried here.
    EXPECT_EQ(error_of([&] { act(Action::append, {text("name", TypeId::ref), text("x")}); }), "script/expect-arg");

    // Reads a field when value is null and sets it otherwise. parent is a copy of the cell but
    // shares e's buffer, so a change made through it shows in e.
    auto field = [](Cell& e, const char* name, const Cell* value = nullptr) {
        Cell element = word::load(name), p = none_v, v = value ? *value : none_v;
        Cell parent = e;
        actions::EvalPathArgs a{};
        a.parent = &parent;
        a.element = &element;
        a.path = &p;
        a.value = value ? &v : nullptr;
        return *actions::call_eval_path(a);
    };
    Cell e = text("me@host.org", TypeId::email);
    EXPECT_EQ(utf8_of(field(e, "user")), "me");
    EXPECT_EQ(utf8_of(field(e, "host")), "host.org");
    const Cell other = text("example.com");
    field(e, "host", &other);
    // Only the text after "@" is replaced; setting user replaces the text before it.
    EXPECT_EQ(utf8_of(e), "me@example.com");
    const Cell you = text("you");
    field(e, "user", &you);
    EXPECT_EQ(utf8_of(e), "you@example.com");
    Cell plain = text("nobody", TypeId::email);
    // Without an "@" the whole text is the user and the host is empty, not an error.
    EXPECT_EQ(utf8_of(field(plain, "user")), "nobody");
    EXPECT_EQ(utf8_of(field(plain, "host")), "");
    EXPECT_EQ(error_of([&] { field(plain, "port"); }), "script/invalid-path");
}

}  // namespace
}  // namespace qor::test

namespace qor::test {
namespace {

// The PARSE engine's tests on string and binary input.
TEST_F(TextTest, MatchingTests) {
    Cell input = text("<b>Bold");
    // The tag holds just "b", so the brackets are matched against the input itself.
    EXPECT_TRUE(string_type::enclosed_in_angles(input, text("b", TypeId::tag)));
    EXPECT_TRUE(string_type::match_value(input, text("B", TypeId::tag), CompareOp::equal));
    EXPECT_FALSE(string_type::match_value(input, text("B", TypeId::tag), CompareOp::strict_equal));
    // After "<b" the input has ">" where this tag needs "o".
    EXPECT_FALSE(string_type::match_value(input, text("bo", TypeId::tag), CompareOp::equal));
    // Moves past "<b>", so the remaining tests see "Bold".
    input.w1 = 3;
    EXPECT_TRUE(string_type::match_value(input, text("bOL"), CompareOp::equal));
    EXPECT_FALSE(string_type::match_value(input, text("bOL"), CompareOp::strict_equal));
    EXPECT_TRUE(string_type::match_value(input, C('b'), CompareOp::equal));
    EXPECT_FALSE(string_type::match_value(input, C('b'), CompareOp::strict_equal));
    // The pattern is longer than the four characters left, which is a mismatch and not a read past
    // the tail.
    EXPECT_FALSE(string_type::match_value(input, text("Bolder"), CompareOp::equal));
    // Unlike find, matching does not form an integer; it simply fails.
    EXPECT_FALSE(string_type::match_value(input, I(1), CompareOp::equal));

    const Cell bin = B({'a', 'b', 0xFF});
    // Text is compared with the bytes at the current position, and the input may continue after
    // it.
    EXPECT_TRUE(binary_type::match_value(bin, text("ab")));
    EXPECT_TRUE(binary_type::match_value(bin, C('a')));
    EXPECT_FALSE(binary_type::match_value(bin, B({'a', 'c'})));
    // All three bytes agree, but the pattern needs a fourth that the input does not have.
    EXPECT_FALSE(binary_type::match_value(bin, B({'a', 'b', 0xFF, 0})));
}

}  // namespace
}  // namespace qor::test
