#include "app/random_id.h"

#include <cmath>
#include <limits>

double NextDoubleDown(double x) {
    // nextafter toward -inf is exactly the rule: NaN stays, -inf stays,
    // +inf steps to the largest finite value, zeros step below zero.
    return std::nextafter(x, -std::numeric_limits<double>::infinity());
}
