#include "olib/has_children.h"
