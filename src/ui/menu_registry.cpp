#include "ui/menu_registry.h"
