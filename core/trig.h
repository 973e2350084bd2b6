#pragma once
// The system's own sine, cosine and tangent: a fixed-point range reduction
// and a degree-8 polynomial. Within 3.1e-7 of the true functions on [-pi, pi].
// Angles of 2^64 / 1e10 (about 1.8e9) or more in magnitude, infinities and
// NaN give NaN.
double sinApprox(double angle);
double cosApprox(double angle);
double tanApprox(double angle);
