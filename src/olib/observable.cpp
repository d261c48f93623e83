// The value types most screens observe are compiled once here.
#include "olib/observable.h"

namespace orvik::OBSERVABLE {

template class subject_t<int>;
template class subject_t<bool>;
template class reactive_value_t<int>;

}  // namespace orvik::OBSERVABLE
