// The product's identity and web links: title, expansion title, brand,
// product name, version numbers and copyright line, the Help menu's web
// links and the support address. Each language's pack may name them its
// own way; the program's version block and fixed texts are the fallbacks.
// Each kept value is made on first use and stays until the process ends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/version_block.h"

namespace UiText {

struct web_link_t {
    std::string text;     // UTF-8 menu text, possibly with one "%s" and "&" marks
    std::string address;  // UTF-8; only https, http and mailto addresses are taken
    std::vector<std::int32_t> tags;
    std::int32_t command = 0;

    bool has_tag(std::int32_t tag) const;
    // The text with the brand (tag 9), product title (10) and expansion
    // title (11) put in place of its "%s", in that order.
    std::u16string DisplayText() const;
    std::u16string DisplayText(std::u16string_view brand, std::u16string_view title,
                               std::u16string_view expansion) const;
    std::u16string Address() const;
};

struct about_info_t {
    std::u16string copyright;
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t build = 0;
};

// Kept values.
const std::u16string& contact_info();     // the product title
const std::u16string& expansion_title();
const std::u16string& brand();
const std::u16string& product_info();     // the product name of captions and dialogs
const std::vector<web_link_t>& web_links();
const std::u16string& support_address();  // empty when there is none

about_info_t GetAboutInfo();
// A string of the program's version block in the current language; empty
// when there is none.
std::u16string GetVersionString(const char16_t* name);

// The first link whose tags hold the tag, or null.
const web_link_t* FindWebLinkByTag(const std::vector<web_link_t>& links, std::int32_t tag);

// ---- The pieces, over what is handed in

// What the identity falls back to.
struct identity_sources_t {
    const nlohmann::json* document = nullptr;
    const version_block_t* version_block = nullptr;
    std::uint16_t langid = 1033;
    std::u16string module_name;                   // program file name without folder and extension
    std::function<std::u16string()> system_text;  // system text 148, asked only when needed
};

std::u16string MakeProductTitle(const identity_sources_t& sources);
std::u16string MakeExpansionTitle(const identity_sources_t& sources, std::u16string_view title);
std::u16string MakeBrand(const identity_sources_t& sources);
std::u16string MakeProductName(const identity_sources_t& sources, std::u16string_view title);
about_info_t MakeAboutInfo(const version_block_t* block, std::uint16_t langid);

// "address"/"website" as links with their window commands: 41021, 41022 and
// 41024 for the first links tagged 1, 2 and 4, then 41085 to 41099 in order;
// links beyond those are dropped.
std::vector<web_link_t> MakeWebLinks(const nlohmann::json* document);
// The first usable entry of "address"/"support".
std::u16string MakeSupportAddress(const nlohmann::json* document);

// A number, or the numbers of an array, as 32-bit integers.
std::vector<std::int32_t> ReadIntList(const nlohmann::json& value);
// Only addresses with the https, http or mailto scheme are opened.
bool IsAcceptedWebAddress(std::string_view address);
// When the tags hold the tag, puts value in place of the text's one "%s"
// and makes each "%%" one "%". The text comes from a pack: it is never used
// as a format, and a text with another conversion or more than one "%s" is
// left as it is.
void SubstituteProductText(std::u16string& text, const std::vector<std::int32_t>& tags, std::int32_t tag,
                           std::u16string_view value);

}  // namespace UiText

// The program file's complete path, read once.
const std::u16string& GetModulePathCached();
// The program file's name without folder and extension, read once.
const std::u16string& SplitModuleFileName();
