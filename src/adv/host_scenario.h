// The scenario's host functions: the engine side of the script functions
// that write message text, set fonts, names and faces, make and change
// scene objects, wait, skip, end pages, declare save points and change the
// system flags. Their bindings (bindings/scenario.pkg) check and convert
// the arguments; each function here takes them as converted: texts as the
// scripts' UTF-8 (null for nil), integers already truncated to 32 bits.
// An empty object name means the current object where the function says
// "current". Main thread only.
#pragma once

#include <lua.hpp>

namespace adv {

// Registers the functions below in the state's global table (the scenario's
// part of the script API, between the variable functions and the rest).
void OpenScenarioApi(lua_State* L);

}  // namespace adv

namespace script_api {

// Script and message text.
// Loads and runs the script file of that name; false without a script host.
bool include(const char* name);
// Queues the text on the current window's page; always true.
bool text(const char* text);
// The current window's font: a face (cut at 31 characters) replaces the
// message font's; the height is the message font height times the factor.
void font(float size, int weight, bool italic, bool underline, bool strike_out, const char* face, int red,
          int green, int blue);
void frame(const char* window, const char* picture, bool force);
// The speaker: nil or "*..." none, "#n" global word n, else the name.
void name(const char* name);
void page(int mode, double seconds, bool flag);
void setbgcolor(int red, int green, int blue);

// Scene objects.
void effect(int kind, double first, double second, int byte1, int byte2, int byte3, int byte4, const char* object,
            double duration, int easing);
// A colour layer (empty file), a copy of a layer ("#name") or a picture of
// the "visual" folder ("..\name": of the data root).
void layer(const char* file, const char* name, int alpha, int red, int green, int blue, int priority, double width,
           double height);
void patch(const char* file, const char* layer, int x, int y);
int preload_animepage(const char* file, const char* layer, int x, int y);
void apply_animepage(int index, const char* layer);
void setanime(const char* animation, const char* description, const char* layer);
void playanime(const char* animation, const char* layer);
void sprite(const char* name, const char* file, double x, double y, const char* parent, bool loop);
void rename_object(const char* name, const char* new_name);
void block_thumbnail(const char* name, bool block);
void trans(const char* layer, const char* mask, float seconds);
void stand_touch(const char* layer, const char* name, float x, float y, float width, float height);
void stand_free(const char* layer, const char* function, double period);
// Shows, moves or removes a stand; "" with mode 1 removes every stand
// behind a fading capture of the screen.
void stand(const char* name, int mode, double seconds, int fourth);
// A layer captured from the screen; an interval above 0 refreshes it from
// the screen every interval seconds.
void capture(const char* name, const char* source, int priority, double scale, double interval);
// nil or "": the whole scene and the background colour; else the objects
// named like the pattern ("*name": all but name).
void clear(const char* name);
void priority(const char* name, int priority);
void face(const char* name);

// Timing.
// 0 a timed wait was set, 1 the named object has no animation commands,
// 2 it has some (the script process waits on them); 0 also for no object.
int wait(const char* name, double seconds, bool snapshot);
void strict_wait(double seconds, bool active);
void skip(double seconds);

// The model functions: there is no model support; the arguments are
// checked and, for layer and stand, the Part's few actions taken.
void l2d_layer(const char* file, const char* layer, double value);
void l2d_motion(const char* layer, const char* motion, double value);
const char* l2d_motion_memo(const char* layer, const char* motion);
void l2d_express(const char* layer, const char* expression);
void l2d_speed(double speed, const char* layer);
void l2d_lipsync(bool on, const char* layer);
void l2d_stand(const char* name, int mode, double seconds, double value);
void l2d_eyes(bool on, const char* layer);
void l2d_touch(const char* layer, const char* area, const char* motion, const char* expression);
void l2d_free(double period, const char* layer, const char* motion, const char* expression);

// Links (adv/host_links.cpp).
// With a name: whether a link of that layer exists (case ignored); nil or
// "": whether any link exists.
bool haslink(const char* layer);
void clearlink();
void setlink(const char* layer, int code, const char* idle, const char* highlighted, const char* chosen,
             const char* highlight_start, const char* highlight_end);
void startlink(bool cancel_allowed, const char* cursor_target, const char* cancel_link);

// Music and sound, the scripts' registry values, random numbers, the
// lottery, the branch, the curtain, movies, existence tests, screen sizes
// and the version (adv/host_sound.cpp).
void playmusic(int number, int mode, int volume);
void stopmusic();
void playsound(const char* channel, const char* file, int loop, int volume);
void stopsound(const char* channel);
void fadesound(const char* channel, int level, double seconds);
void volume(int percent, double seconds);
int getregistry(const char* name);
void setregistry(const char* name, int value);
int random_number(int a, int b);
double frandom(double a, double b);
void clearlot();
void setlot(int value, int weight);
int totallot();
int getlot();
void branch(int index, const char* label1, const char* label2, const char* label3, const char* label4,
            const char* label5, const char* label6, const char* label7, const char* label8, const char* label9,
            const char* label10, const char* label11, const char* label12, const char* label13, const char* label14,
            const char* label15, const char* label16);
void curtain(bool close, double seconds);
bool waitmovie();
void stopmovie();
bool is_exist_label(const char* label, const char* file);
bool is_exist(const char* name, int category);
int ClientWidth();
int ClientHeight();
int ClientWidthBase();
int ClientHeightBase();
int VisualWidth();
int VisualHeight();
int GetVersion();

// Voices and background voices (adv/host_voices.cpp).
bool playvoice(const char* file, bool force);
void stopvoice();
double getvoicetime(const char* file);
bool is_onceplayvoice(const char* file);
int getvoicevolume(const char* file);
void fadevoice(int level, double seconds);
void backvoice(int channel, bool first, bool second, const char* file1, int volume1, const char* file2, int volume2,
               const char* file3, int volume3, const char* file4, int volume4, const char* file5, int volume5,
               const char* file6, int volume6, const char* file7, int volume7, const char* file8, int volume8,
               const char* file9, int volume9, const char* file10, int volume10);
void stopbackvoice(int channel);

// Choices (adv/host_choices.cpp).
void newmenu(int font_kind);
void clearmenu();
void select_menu(int choice_id, bool cancel_allowed, int cursor, const char* item1, const char* item2,
                 const char* item3, const char* item4, const char* item5, const char* item6, const char* item7,
                 const char* item8, const char* item9, const char* item10, const char* item11, const char* item12,
                 const char* item13, const char* item14, const char* item15, const char* item16);
void param(const char* text, int code, const char* tip);

// Save points, movies, system flags, the backlog.
void save(const char* title, const char* label, bool flag);
// The last save point's label (UTF-8, empty when none) in a per-thread
// buffer; the script gets its address as a userdata it cannot read.
void* saved_label();
void abort_save_point();
void request_snapshot_for_save(bool request);
void snapshot_for_save(bool now);
bool playmovie(const char* name);
void ResetSystemFlag(int flag);
bool SetSystemFlag(int flag, bool on);
bool GetSystemFlag(int flag);
// The name marked as seen in the title's gallery flags (saved at once); an
// empty name stands for the innermost label's script. A nil name, or an
// empty one without a running label, marks nothing (logged).
void SetMemory(const char* name);
// The save menu opened by a script (flag: it may switch to loading) and the
// load menu; true when it opened.
bool SaveMenu(bool flag);
bool LoadMenu();
void RecordLog(const char* text, const char* name, const char* voice, const char* face);
// The script message box at `position` of the scene's height (0 top, 1
// bottom) in the font of the kind (1 message, 2 interface, 3 dialog; others
// the message font), modal when asked. Nothing while a load replays.
void Message(const char* text, bool modal, int font_kind, float position);

}  // namespace script_api
