#include "olib/has_bone.h"
