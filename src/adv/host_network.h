// The scripts' build and edition questions, the online services (the
// information server, its text encodings, web pages and documents, the
// update check and the account), the battle-skip mode, the current language
// and the effect test scene. Texts arrive as the scripts' UTF-8 (null for
// nil); text results live in buffers of the binding until the next call.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace script_api {

// The limit of a text result of the information server and its encoders.
inline constexpr std::size_t server_text_limit = 4095;
// _ShowWebSite's numbers 1 to 4 name the window-menu commands from this
// base on, 5 and above those from the second base on.
inline constexpr std::int32_t web_site_command_base = 41020;
inline constexpr std::int32_t web_site_command_second_base = 41080;
inline constexpr std::int32_t web_site_first_second_number = 5;
// The save number of the saved account login.
inline constexpr std::int32_t saved_login_file_number = 996;

// This build is none of the special editions.
bool IsDebug();
bool IsCapture();
bool IsLeague();
bool IsStreaming();
bool IsSkipBattle();
bool IsSkipTrain();
bool IsEntryRanking();
bool IsSteam();

// Network access is allowed (ConnectNetwork).
bool IsConnectNetwork();
// The information server's reply to the page with the query; "" when
// nothing came back, and for a page or query that is not relative to the
// server (refused without a request, and logged).
const char* RequestGameServer(const char* page, const char* query);
// Base64 of the text's bytes ("+" and "/" escaped with the flag); "" when
// the result would pass the limit.
const char* EncodeBase64(const char* text, bool escape);
// The text percent-encoded, cut to the limit.
const char* UrlEncode(const char* text);
// The window-menu command of _ShowWebSite's number 1 and above: 1 to 4 from
// the first base, 5 and above from the second; none for 0 and below.
std::optional<std::uint32_t> WebSiteCommand(int number);
// 0 opens the text, only as an http or https address; 1 to 4 and 5 on open
// the documents of their window-menu commands. False for a negative number,
// a command without document, another address, or when nothing opened it.
bool ShowWebSite(int number, const char* text);
// 1 the product text, 2 the title, 3 the brand, in the thread's code page;
// "" for any other number.
const char* QueryName(int number);
bool CheckUpdate();
// The saved-login file exists and is no folder.
bool NET2_HasSavedLogin();
bool NET2_Logout();
int NET2_GetAuthState();

// A mode other than 0 is stored; 0 only over a stored value.
void set_btlskipmode_id(int mode);
int get_btlskipmode_id();
// The display text of mode 0 to 2, of the current mode for a negative one,
// "" for any other.
const char* get_btlskipmode_text(int mode);
// The current language's code; "" when it has none.
const char* GetLanguage();

bool EFFTEST_Create(const char* name, const char* definition);
bool EFFTEST_AddObject(const char* name, float x, float y, float z, float rx, float ry, float rz, float sx, float sy,
                       float sz);
bool EFFTEST_Begin();
void EFFTEST_SetEnable(bool enable);
void EFFTEST_Capture();
void EFFTEST_Release();

}  // namespace script_api
