// The title screen's script functions: they load the title's data files,
// build its item sets, start, capture and end it, open its extra menu, page
// through its gallery and read and write the gallery's seen flags, all
// through the title service (the title screen lives above the scenario);
// and they call the gallery's scripts. Their bindings (bindings/scenario.pkg)
// convert the arguments: texts as the scripts' UTF-8 bytes (null for nil),
// integers truncated to 32 bits. Main thread only.
#pragma once

#include <cstddef>

namespace script_api {

// The longest item or animation name _AddTitleItem hands on, in bytes.
inline constexpr std::size_t title_item_name_limit = 263;

// --- Title data files: false, with the title's log line, when unusable.
bool LoadTitleScranbleData(const char* name);
bool LoadTitleNameData(const char* name);
// A missing balloon file is fine: true.
bool LoadTitleBalloonData(const char* name);
bool LoadTitlePageData(const char* name);
bool LoadTitleFlagData();

// --- The title state and process; without a title state each does nothing.
void InitTitle();
void ExecTitle();
void ExitTitle();
void CaptureTitle();
void InitMouse();
void ActiveMouse();
void BeginAddTitleItem();
// Ends the item set; the title items' cached font set is released in any
// case, also without a title state.
void EndAddTitleItem();
// With a number of 0 or more each name is a format of at most one integer
// conversion, given the number; a negative number leaves them as they are.
// False, with "Title: AddItem error." in the log, for a bad format, a name
// longer than title_item_name_limit bytes or an item the title refuses.
bool AddTitleItem(const char* image, int number, const char* name);
// Reserved: no effect.
void CaptureVisual(int number);
// Runs the gallery script "title_cg" at the label named by the first name
// of entry `index` ("normal" when the script has no such label); nothing
// outside the name table or when the script has no "normal".
void CallVisual(int index, const char* first, const char* second, const char* third);
void MeMenu(int entry, const char* label1, const char* label2, const char* label3, const char* label4,
            const char* label5, const char* label6, const char* label7, const char* label8);
// Calls the label of the script named by the `part`-th name of the extra
// menu's entry (split as the gallery's flags split it, so at most
// title_entry_names names); nothing without an open entry or such a name.
void MeCall(int part, const char* label);

// --- The gallery's flags and pages.
int GetSave99Flag(int index);
void SetSave99Flag(int index, int value);
bool CheckFlag(const char* name);
bool SetFullCompFlag(bool complete);
bool CheckFullCompFlag();
void SetTitleMode(int mode);
int GetTitleMode();
void SetTitlePageMax(int count);
void SetTitlePage(int page);
int GetTitlePage();
void BackTitlePage();
void NextTitlePage();

// Ends the message window's fast-forward after its current step, as a
// choice does; nothing when none runs (a load replay runs to its page).
void InterruptSkip();
// Reserved: no effect.
void set_faint_naked();

}  // namespace script_api
