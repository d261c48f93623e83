// The expire interface: whether an object that implements it has ended.
#pragma once

#include "olib/pre_shared.h"

namespace orvik {

class expire_t : public virtual virtual_t {
public:
    virtual bool is_expired() const = 0;
};

}  // namespace orvik
