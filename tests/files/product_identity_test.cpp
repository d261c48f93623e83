/*
 * Checks the names, version numbers, web links and support address that a program shows about
 * itself. Names are looked up in the pack's JSON first, then in a version block, then in fixed
 * texts, and the shared constants and the sources helper below let a test take away one layer at a
 * time. The link tests follow an entry from JSON through filtering and command numbering to the
 * text displayed. Malformed entries are mixed in with good ones, since a pack may hold values of
 * the wrong type.
 */
#include <gtest/gtest.h>

#include <string>

#include "files/product_identity.h"
#include "files/ui_text_fixture.h"
#include "platform/text.h"

namespace {

using files_test::load_pack;
using nlohmann::json;
using UiText::identity_sources_t;

std::string utf8(std::u16string_view s) { return platform::text::utf16_to_utf8(s); }

// A version block in Japanese with a US English translation listed, as a
// program file may carry it.
const UiText::version_string_t japanese[] = {{u"ProductName", u"Halvorine JP"}, {u"CompanyName", u""}};
// This table has a LegalCopyright that the Japanese one lacks and a CompanyName that is empty
// there, so both a missing and an empty string can be seen to fall through to it.
const UiText::version_string_t english[] = {{u"ProductName", u"Halvorine"},
                                            {u"CompanyName", u"Morwick"},
                                            {u"LegalCopyright", u"(C) Morwick"}};
const UiText::version_string_table_t tables[] = {{1041, 1200, japanese}, {0x0409, 1252, english}};
const std::pair<std::uint16_t, std::uint16_t> translations[] = {{0x0409, 1252}};
// The four numbers differ on purpose: a reader that took the first two instead of the last two
// would give 2, 3 and 7 in place of 5, 6 and 8.
const UiText::version_block_t block{{0x00020003, 0x00070009, 0x00050106, 0x00080004}, translations, tables};

// Builds sources that ask for language 1041. The document and the block are held by pointer, so
// they must outlive the result, and either may be null to drop that layer. The system text is
// captured by value because the parameter ends with this call.
identity_sources_t sources(const json* document, const UiText::version_block_t* b = &block,
                           std::u16string text_148 = u"") {
    identity_sources_t s;
    s.document = document;
    s.version_block = b;
    s.langid = 1041;
    s.module_name = u"halvorine";
    s.system_text = [text_148] { return text_148; };
    return s;
}

TEST(ProductIdentity, NamesFallBackFromThePackToTheVersionBlockToFixedTexts) {
    const auto pack = load_pack({{"product", {{"title", "Pack Title"}, {"brand", "Pack Brand"}, {"append", "More"},
                                              {"edition", "Deluxe"}}}});
    // An empty string and a value of the wrong type, here the number 3 as the brand, must both
    // count as missing.
    const auto empty = load_pack({{"product", {{"title", ""}, {"edition", ""}, {"brand", 3}}}});
    const auto none = load_pack({{"menu", json::object()}});
    ASSERT_TRUE(pack && empty && none);

    EXPECT_EQ(utf8(UiText::MakeProductTitle(sources(&*pack))), "Pack Title");
    EXPECT_EQ(utf8(UiText::MakeProductTitle(sources(&*none))), "Halvorine JP");  // the language's own table
    EXPECT_EQ(utf8(UiText::MakeProductTitle(sources(nullptr, nullptr))), "halvorine");

    EXPECT_EQ(utf8(UiText::MakeBrand(sources(&*pack))), "Pack Brand");
    EXPECT_EQ(utf8(UiText::MakeBrand(sources(&*empty))), "Morwick");  // empty in Japanese: the listed translation
    EXPECT_EQ(utf8(UiText::MakeBrand(sources(nullptr, nullptr))), "MorwickWorks");

    EXPECT_EQ(utf8(UiText::MakeExpansionTitle(sources(&*pack), u"T")), "More");
    // The percent sign in the title must come through as it is, although a fixed pattern supplies
    // the word after it.
    EXPECT_EQ(utf8(UiText::MakeExpansionTitle(sources(&*none), u"50% Title")), "50% Title Expansion");

    EXPECT_EQ(utf8(UiText::MakeProductName(sources(&*pack), u"Pack Title")), "Pack Title Deluxe");
    // An empty edition adds nothing, not even the space that would separate it from the title.
    EXPECT_EQ(utf8(UiText::MakeProductName(sources(&*empty), u"Title")), "Title");
    // Without "product": the file description, else the program's name, and
    // system text 148 after it when that is not empty.
    EXPECT_EQ(utf8(UiText::MakeProductName(sources(&*none), u"Title")), "halvorine");
    // The system text is appended, not used as a format, so its %s stays in the result.
    EXPECT_EQ(utf8(UiText::MakeProductName(sources(&*none, &block, u"Trial %s"), u"Title")), "halvorine Trial %s");
}

TEST(ProductIdentity, VersionNumbersAndTheProgramsOwnBlock) {
    // The major number is the high word of 0x00050106, which is 5. The minor number is 6 because
    // only the low byte of 0x0106 counts, and the build is the high word of 0x00080004, which is
    // 8.
    const UiText::about_info_t about = UiText::MakeAboutInfo(&block, 1041);
    EXPECT_EQ(about.major, 5);
    EXPECT_EQ(about.minor, 6);
    EXPECT_EQ(about.build, 8);
    EXPECT_EQ(utf8(about.copyright), "(C) Morwick");
    const UiText::about_info_t nothing = UiText::MakeAboutInfo(nullptr, 1041);
    EXPECT_EQ(nothing.major + nothing.minor + nothing.build, 0);

    const UiText::fixed_file_info_t* own = GetFileVersion();
    ASSERT_NE(own, nullptr);
    const UiText::about_info_t program = UiText::GetAboutInfo();
    // The shift binds tighter than the mask, so this takes the high word first and then its low
    // byte.
    EXPECT_EQ(program.major, own->product_version_ms >> 16 & 0xFF);
    EXPECT_FALSE(UiText::GetVersionString(u"ProductName").empty());
    EXPECT_EQ(utf8(UiText::GetVersionString(u"CompanyName")), "MorwickWorks");
    EXPECT_TRUE(UiText::GetVersionString(u"NoSuchString").empty());
    EXPECT_FALSE(SplitModuleFileName().empty());
    EXPECT_EQ(GetModulePathCached().find(u".."), std::u16string::npos);
}

json links_of(json website) { return {{"address", {{"website", std::move(website)}}}}; }

TEST(ProductIdentity, WebLinksGetTheirCommands) {
    // Twenty valid links are offered and fifteen are kept, in their order, with commands 41085 to
    // 41099.
    json twenty = json::array();
    for (int i = 0; i < 20; ++i) twenty.push_back({"Link " + std::to_string(i), "https://example.org/" + std::to_string(i)});
    const auto doc = load_pack(links_of(twenty));
    ASSERT_TRUE(doc);
    const auto links = UiText::MakeWebLinks(&*doc);
    ASSERT_EQ(links.size(), 15u);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(links[i].command, 41085 + i);
    EXPECT_EQ(links.back().text, "Link 14");

    // Tag 4 gives a link command 41024 and tag 2 gives 41022, while tag 6 hides it. The others are
    // numbered from 41085, and the counter moves only for links that take such a number: "One"
    // gets 41085 and "Mail" 41086, although several entries stand between them. A missing address,
    // a scheme that is not accepted, a text that is not a string or an entry that is not an array
    // drops the entry. Tags that are not numbers are ignored and the link stays.
    const json tagged = links_of(json::array({
        {"Both", "https://a.example", json::array({4, 1})},
        {"One", "https://b.example", 1},
        {"Two", "https://c.example", json::array({2, 9.7})},
        {"Hidden", "https://d.example", json::array({1, 6})},
        {"No address", ""},
        {"Script", "javascript:alert(1)"},
        {"File", "file:///etc/passwd"},
        {"Mail", "MAILTO:help@example.org"},
        {"Plain", "http://e.example", "not numbers"},
        {5, "https://f.example"},
        "not an entry",
    }));
    const auto list = UiText::MakeWebLinks(&tagged);
    std::vector<std::pair<std::string, int>> got;
    for (const auto& l : list) got.emplace_back(l.text, l.command);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{
                       {"Both", 41024}, {"One", 41085}, {"Two", 41022}, {"Mail", 41086}, {"Plain", 41087}}));
    // The tag was written as 9.7 and is cut to 9 when read.
    EXPECT_EQ(UiText::FindWebLinkByTag(list, 9)->text, "Two");
    EXPECT_EQ(UiText::FindWebLinkByTag(list, 3), nullptr);
    EXPECT_EQ(list[0].Address(), u"https://a.example");

    EXPECT_TRUE(UiText::MakeWebLinks(nullptr).empty());
    // A website value that is a plain string instead of a list gives no links.
    const json wrong = {{"address", {{"website", "https://x.example"}}}};
    EXPECT_TRUE(UiText::MakeWebLinks(&wrong).empty());
}

TEST(ProductIdentity, LinkTextsTakeTheirValuesLiterally) {
    struct case_t {
        const char* text;
        std::vector<std::int32_t> tags;
        const char* expected;
    };
    // Tags 9, 10 and 11 stand for brand, title and expansion. Values go in by that order and not
    // by the order of the tags, one formatting pass for each. With {11, 9}, the first pass turns
    // "%s: 100%%%% %%s" into "Brand: 100%% %s" and the second into "Brand: 100% Exp". A text meant
    // for two values therefore writes its second place as %%s.
    const case_t cases[] = {
        {"Visit %s", {10}, "Visit Title"},
        {"Visit %s", {}, "Visit %s"},
        {"%s by %%s", {9, 10}, "Brand by Title"},
        {"%s: 100%%%% %%s", {11, 9}, "Brand: 100% Exp"},  // each pass halves the signs
        {"Visit %d", {10}, "Visit %d"},         // another conversion: left as it is
        {"%s and %s", {10}, "%s and %s"},       // two at once: left as it is
        {"%n%s", {10}, "%n%s"},
        {"Trailing %", {10}, "Trailing %"},
        {"Only %%", {10}, "Only %"},
        {"&Help (%s)", {10}, "&Help (Title)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        UiText::web_link_t link{c.text, "https://x.example", c.tags, 41085};
        EXPECT_EQ(utf8(link.DisplayText(u"Brand", u"Title", u"Exp")), c.expected);
    }
    // A value with a percent sign goes in as it is.
    UiText::web_link_t link{"About %s", "https://x.example", {10}, 41085};
    EXPECT_EQ(utf8(link.DisplayText(u"B", u"50%s %d", u"E")), "About 50%s %d");
}

TEST(ProductIdentity, SupportAddressAndIntegerLists) {
    const auto doc = load_pack(
        {{"address", {{"support", json::array({json::array({"old@example.org", 7}), 12,
                                               json::array({"x@example.org", json::array({1, 3})}),
                                               "help@example.org", "later@example.org"})}}}});
    ASSERT_TRUE(doc);
    EXPECT_EQ(utf8(UiText::MakeSupportAddress(&*doc)), "help@example.org");
    const json tagged_ok = {{"address", {{"support", json::array({json::array({"a@example.org", 2}), "b"})}}}};
    EXPECT_EQ(utf8(UiText::MakeSupportAddress(&tagged_ok)), "a@example.org");
    const json none = {{"address", {{"support", json::array({json::array({"a@example.org", 6})})}}}};
    EXPECT_TRUE(UiText::MakeSupportAddress(&none).empty());
    EXPECT_TRUE(UiText::MakeSupportAddress(nullptr).empty());

    // Fractions are cut toward zero, so -1.5 gives -1 and not -2. Whole numbers keep their low 32
    // bits: 4294967295 becomes -1, and 4294967298, which is 2 to the 32nd plus 2, becomes 2.
    EXPECT_EQ(UiText::ReadIntList(json(3.9)), std::vector<std::int32_t>{3});
    EXPECT_EQ(UiText::ReadIntList(json(-1.5)), std::vector<std::int32_t>{-1});
    EXPECT_EQ(UiText::ReadIntList(json(4294967295u)), std::vector<std::int32_t>{-1});
    EXPECT_EQ(UiText::ReadIntList(json(4294967298ll)), std::vector<std::int32_t>{2});
    // In a list, what is not a number is skipped and so is 1e30, which does not fit; the rest keep
    // their order.
    EXPECT_EQ(UiText::ReadIntList(json::array({1, "x", 2.5, true, nullptr, 1e30})), (std::vector<std::int32_t>{1, 2}));
    EXPECT_TRUE(UiText::ReadIntList(json("5")).empty());

    EXPECT_TRUE(UiText::IsAcceptedWebAddress("HTTPS://x"));
    EXPECT_TRUE(UiText::IsAcceptedWebAddress("mailto:a@b"));
    // A web scheme needs the slashes after its colon, while mailto is accepted without them.
    EXPECT_FALSE(UiText::IsAcceptedWebAddress("https:"));
    EXPECT_FALSE(UiText::IsAcceptedWebAddress("//x.example"));
    EXPECT_FALSE(UiText::IsAcceptedWebAddress("ftp://x.example"));
    EXPECT_FALSE(UiText::IsAcceptedWebAddress("www.example.org"));
}

}  // namespace
