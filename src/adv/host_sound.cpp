// The sound, registry, random, lottery, branch, curtain, movie, existence
// and screen functions of the script API. Not in the program yet: each
// says so in the log once.
#include "adv/host_scenario.h"

#include "olib/service.h"

namespace script_api {

namespace {
void not_built(const char* call) { orvik::service::report_null("scenario sounds", call); }
}  // namespace

void playmusic(int, int, int) { not_built("_playmusic"); }
void stopmusic() { not_built("_stopmusic"); }
void playsound(const char*, const char*, int, int) { not_built("_playsound"); }
void stopsound(const char*) { not_built("_stopsound"); }
void fadesound(const char*, int, double) { not_built("_fadesound"); }
void volume(int, double) { not_built("_volume"); }
int getregistry(const char*) { return not_built("_getregistry"), 0; }
void setregistry(const char*, int) { not_built("_setregistry"); }
int random_number(int, int) { return not_built("_random"), 0; }
double frandom(double, double) { return not_built("_frandom"), 0.0; }
void clearlot() { not_built("_clearlot"); }
void setlot(int, int) { not_built("_setlot"); }
int totallot() { return not_built("_totallot"), 0; }
int getlot() { return not_built("_getlot"), -1; }
void branch(int, const char*, const char*, const char*, const char*, const char*, const char*, const char*,
            const char*, const char*, const char*, const char*, const char*, const char*, const char*, const char*,
            const char*) {
    not_built("_branch");
}
void curtain(bool, double) { not_built("_curtain"); }
bool waitmovie() { return false; }
void stopmovie() {}
bool is_exist_label(const char*, const char*) { return not_built("_is_exist_label"), false; }
bool is_exist(const char*, int) { return not_built("_is_exist"), false; }
int ClientWidth() { return not_built("_ClientWidth"), 0; }
int ClientHeight() { return not_built("_ClientHeight"), 0; }
int ClientWidthBase() { return 1280; }
int ClientHeightBase() { return 720; }
int VisualWidth() { return not_built("_VisualWidth"), 0; }
int VisualHeight() { return not_built("_VisualHeight"), 0; }
int GetVersion() { return not_built("_GetVersion"), 256; }

}  // namespace script_api
