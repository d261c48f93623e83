#include "ui/menu_frame.h"
