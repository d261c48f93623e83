// A parabola through three points of a curve over time, as the hops, jumps
// and throws of the battle presentation follow it.
#pragma once

namespace orvik {

// Made from three points (t1, y1), (t2, y2), (t3, y3): the value at time t
// is a·s² + b·s + c with s = t + g. The shift g is the first of 0, 1, 2, ...
// for which neither t1 + g nor t2 + g is 0, so the first two pivots of the
// elimination below are not 0 for distinct times.
template <typename T>
class parabola_t {
public:
    parabola_t() = default;

    // (a, b, c) by Gauss–Jordan elimination of the rows (s², s, 1 | y) in
    // the order of the points, each pivot row divided by its pivot and the
    // pivot's column cleared in the other rows, without row exchanges.
    // Points at equal times give coefficients that are not numbers.
    parabola_t(T t1, T y1, T t2, T y2, T t3, T y3) {
        while (t1 + g == T(0) || t2 + g == T(0)) g += T(1);
        const T s[3] = {t1 + g, t2 + g, t3 + g};
        const T y[3] = {y1, y2, y3};
        T m[3][4];
        for (int r = 0; r < 3; ++r) {
            m[r][0] = s[r] * s[r];
            m[r][1] = s[r];
            m[r][2] = T(1);
            m[r][3] = y[r];
        }
        for (int p = 0; p < 3; ++p) {
            const T pivot = m[p][p];
            for (int col = 0; col < 4; ++col) m[p][col] /= pivot;
            for (int r = 0; r < 3; ++r) {
                if (r == p) continue;
                const T factor = m[r][p];
                for (int col = 0; col < 4; ++col) m[r][col] -= factor * m[p][col];
            }
        }
        a = m[0][3];
        b = m[1][3];
        c = m[2][3];
    }

    T operator()(T t) const {
        const T s = t + g;
        return a * s * s + b * s + c;
    }

    T a = T(0);
    T b = T(0);
    T c = T(0);
    T g = T(0);
};

}  // namespace orvik
