// Fits the coefficients C0-C5 of the coprocessor's rational arc tangent and writes them, with
// the error bound they give, as title/board/copro/atan_coefficients.h.
//
// The arc tangent of a ratio t, |t| <= 1, is t * P(u) / Q(u) with u = t*t and
//   P(u) = ((C5*u + C4)*u + C2)*u + C0,   Q(u) = ((u + C3)*u + C1)*u + C0.
// The fit works on f(u) = atan(sqrt(u)) / sqrt(u) over 0 <= u <= 1 in long double: a
// linearised weighted least-squares fit of P - f*Q at Chebyshev points, solved by Householder
// QR, with Loeb's weights 1/Q^2 and Lawson's minimax reweighting, a fixed number of rounds.
// The coefficients are then rounded to single, and the bound is measured on the coprocessor's
// own single-precision VectorAngleRadians over many directions of every octant, against the
// long double angle of the same float vector; the stated bound is that maximum with a margin.
// Everything is deterministic: the same libm gives the same file byte for byte.
//
// Usage: atan_fit_gen > title/board/copro/atan_coefficients.h
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "title/board/copro/copro.h"

namespace {

using Real = long double;
constexpr int kPoints = 4001;
constexpr int kUnknowns = 6;  // C0..C5
constexpr int kRounds = 40;
constexpr int kDirections = 4000000;
constexpr Real kPiL = 3.141592653589793238462643383279502884L;

Real F(Real u) {
  if (u == 0) return 1;
  const Real t = std::sqrt(u);
  return std::atan(t) / t;
}

Real P(const std::array<Real, kUnknowns>& c, Real u) { return ((c[5] * u + c[4]) * u + c[2]) * u + c[0]; }
Real Q(const std::array<Real, kUnknowns>& c, Real u) { return ((u + c[3]) * u + c[1]) * u + c[0]; }

// Least squares of rows (a, rhs) with Householder QR; returns the solution.
std::array<Real, kUnknowns> SolveLeastSquares(std::vector<std::array<Real, kUnknowns + 1>> rows) {
  const int m = static_cast<int>(rows.size());
  for (int k = 0; k < kUnknowns; ++k) {
    Real norm = 0;
    for (int i = k; i < m; ++i) norm += rows[i][k] * rows[i][k];
    norm = std::sqrt(norm);
    if (rows[k][k] > 0) norm = -norm;
    std::vector<Real> v(m, 0);
    v[k] = rows[k][k] - norm;
    for (int i = k + 1; i < m; ++i) v[i] = rows[i][k];
    Real vv = 0;
    for (int i = k; i < m; ++i) vv += v[i] * v[i];
    if (vv == 0) continue;
    for (int j = k; j <= kUnknowns; ++j) {
      Real dot = 0;
      for (int i = k; i < m; ++i) dot += v[i] * rows[i][j];
      const Real f = 2 * dot / vv;
      for (int i = k; i < m; ++i) rows[i][j] -= f * v[i];
    }
  }
  std::array<Real, kUnknowns> x{};
  for (int k = kUnknowns - 1; k >= 0; --k) {
    Real s = rows[k][kUnknowns];
    for (int j = k + 1; j < kUnknowns; ++j) s -= rows[k][j] * x[j];
    x[k] = s / rows[k][k];
  }
  return x;
}

// Absolute angle difference, wrapped into [0, pi].
Real AngleError(Real a, Real b) {
  Real d = std::fabs(a - b);
  if (d > kPiL) d = 2 * kPiL - d;
  return d;
}

// Rounds up to two significant digits.
double RoundUp2(double v) {
  const double scale = std::pow(10.0, std::floor(std::log10(v)) - 1);
  return std::ceil(v / scale) * scale;
}

}  // namespace

int main() {
  std::vector<Real> u(kPoints), f(kPoints), weight(kPoints, 1);
  for (int i = 0; i < kPoints; ++i) {
    u[i] = (1 - std::cos(kPiL * i / (kPoints - 1))) / 2;
    f[i] = F(u[i]);
  }
  std::array<Real, kUnknowns> c{1, 1, 0, 0, 0, 0};
  Real fit_error = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::array<Real, kUnknowns + 1>> rows(kPoints);
    for (int i = 0; i < kPoints; ++i) {
      const Real q = Q(c, u[i]);
      const Real w = std::sqrt(weight[i]) / (q == 0 ? 1 : std::fabs(q));
      const Real x = u[i];
      // P - f*Q = C0 (1 - f) - C1 f u + C2 u - C3 f u^2 + C4 u^2 + C5 u^3 - f u^3.
      rows[i] = {w * (1 - f[i]), w * -f[i] * x, w * x, w * -f[i] * x * x, w * x * x,
                 w * x * x * x, w * f[i] * x * x * x};
    }
    c = SolveLeastSquares(rows);
    // Lawson: weights grow where the relative error is large.
    Real total = 0;
    fit_error = 0;
    for (int i = 0; i < kPoints; ++i) {
      const Real e = std::fabs(P(c, u[i]) / Q(c, u[i]) - f[i]) / f[i];
      if (e > fit_error) fit_error = e;
      weight[i] *= e;
      total += weight[i];
    }
    for (int i = 0; i < kPoints; ++i) weight[i] = weight[i] / total * kPoints + 1e-30L;
  }

  title::board::ArcTangentCoefficients single{};
  for (int k = 0; k < kUnknowns; ++k) single[k] = static_cast<float>(c[k]);

  // The single-precision routine over directions of every octant, radii 1 and 1000.
  Real angle_error = 0;
  for (int i = 0; i < kDirections; ++i) {
    const Real theta = -kPiL + 2 * kPiL * (i + 0.5L) / kDirections;
    const Real radius = (i & 1) ? 1000.0L : 1.0L;
    const float x = static_cast<float>(radius * std::cos(theta));
    const float y = static_cast<float>(radius * std::sin(theta));
    const Real exact = std::atan2(static_cast<Real>(y), static_cast<Real>(x));
    const Real e = AngleError(title::board::VectorAngleRadiansWith(single, x, y), exact);
    if (e > angle_error) angle_error = e;
  }
  const double bound = RoundUp2(static_cast<double>(angle_error) * 1.5);

  std::printf("// Generated by tools/atan_fit: atan_fit_gen > title/board/copro/atan_coefficients.h\n");
  std::printf("// Do not edit; the program reproduces this file byte for byte.\n");
  std::printf("//\n");
  std::printf("// Coefficients C0-C5 of the coprocessor's rational arc tangent t * P(t*t) / Q(t*t),\n");
  std::printf("// |t| <= 1, P(u) = ((C5*u + C4)*u + C2)*u + C0, Q(u) = ((u + C3)*u + C1)*u + C0. Ours:\n");
  std::printf("// a weighted least-squares fit (%d rounds of Loeb and Lawson reweighting) of\n", kRounds);
  std::printf("// atan(sqrt(u))/sqrt(u) at %d Chebyshev points of 0 <= u <= 1, in long double.\n", kPoints);
  std::printf("// Largest relative error of P/Q before rounding to single: %.2Le.\n", fit_error);
  std::printf("// Largest error of VectorAngleRadians in single precision over %d directions of\n", kDirections);
  std::printf("// every octant: %.3Le radians; the stated bound is 1.5 times that, rounded up.\n", angle_error);
  std::printf("#pragma once\n\n#include <array>\n\nnamespace title::board {\n\n");
  std::printf("inline constexpr std::array<float, 6> kArcTangentCoefficients = {\n");
  for (int k = 0; k < kUnknowns; ++k) {
    std::printf("    %af,  // C%d = %.9g\n", static_cast<double>(single[k]), k, static_cast<double>(single[k]));
  }
  std::printf("};\n\n");
  std::printf("// |VectorAngleRadians(x, y) - atan2(y, x)| stays within this many radians.\n");
  std::printf("inline constexpr double kVectorAngleErrorBound = %.2g;\n\n", bound);
  std::printf("}  // namespace title::board\n");
  return 0;
}
