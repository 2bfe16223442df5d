// 4x4 matrix and 3-component vector maths of the base library, in single precision.
//
// Conventions shared by all geometry code of the title:
// - Matrix4 is stored row by row: row i, column j at index 4 * i + j. Points and directions
//   are column vectors (M maps p to M * p); an affine transform keeps its translation in
//   column 3 (indices 3, 7, 11) and 0, 0, 0, 1 in its bottom row.
// - Operations that apply a transform to an existing matrix post-multiply: M <- M * T, so T
//   acts on a point before everything already in M.
// - Sums of products are formed with fused multiply-adds, accumulated left to right, and a
//   translation entry is added last; every other product and sum is rounded to single
//   precision. MultiplyMatrix4Simd is the exception: it rounds every product and sum.
// - No operation allocates or keeps state; any thread may call them.
#pragma once

#include <cstdint>

namespace title::base {

struct Matrix4 {
  float m[16];
  float& operator[](int i) { return m[i]; }
  const float& operator[](int i) const { return m[i]; }
};

struct Vector3 {
  float x, y, z;
  bool operator==(const Vector3&) const = default;
};

void ZeroMatrix(Matrix4& m);
void SetIdentityMatrix(Matrix4& m);
// Entry by entry in index order; no transpose.
void CopyMatrix4x4(Matrix4& destination, const Matrix4& source);
// destination may be source.
void TransposeMatrix(Matrix4& destination, const Matrix4& source);
// The identity with translation v.
void SetTranslationMatrix(Matrix4& m, const Vector3& v);
// m <- m * T(x, y, z); all four rows, so a non-affine bottom row changes index 15 too.
void TranslateMatrix(Matrix4& m, float x, float y, float z);
// Upper-left 3x3 of m times diag(sx, sy, sz); row 3 and column 3 untouched.
void ScaleMatrixAxes(Matrix4& m, float sx, float sy, float sz);
// destination = rows 0-2 of m applied to (x, y, z, 1); no division by w. May alias source.
void MultiplyMatrixVector(const Matrix4& m, const Vector3& source, Vector3& destination);
// destination = upper-left 3x3 of m applied to (x, y, z). May alias source.
void TransformDirection(const Matrix4& m, const Vector3& source, Vector3& destination);
// 1 when no component of b - a differs from 0 by more than tolerance (a NaN difference
// does not), else 0.
uint8_t VectorsNearlyEqual(const Vector3& a, const Vector3& b, float tolerance);

// Cosine and sine of `angle` (radians) from one reduction into [-pi, pi] and one set of
// powers. Writes the cosine first, then the sine, so one float given for both receives the
// sine. Accuracy falls with the size of the angle (the period is held in single precision).
void SinCos(float angle, float& sine, float& cosine);
// m <- m * R(angle) about the X, Y or Z axis (right-handed).
void RotateMatrixX(Matrix4& m, float angle);
void RotateMatrixY(Matrix4& m, float angle);
void RotateMatrixZ(Matrix4& m, float angle);

// destination[k] = MultiplyMatrixVector(m, source[k]) for k < count. destination may be
// source; it may also overlap m, whose rows are read once before any output.
void TransformFloatBatchA(const Matrix4& m, const Vector3* source, Vector3* destination,
                          uint32_t count);
// destination[k] = TransformDirection(m, source[k]) for k < count; aliasing as above.
void TransformFloatBatchB(const Matrix4& m, const Vector3* source, Vector3* destination,
                          uint32_t count);

// destination = first * second, every product and sum rounded, terms summed in column
// order. destination may be first, second or both.
void MultiplyMatrix4Simd(Matrix4& destination, const Matrix4& first, const Matrix4& second);

// Determinant by the complementary 2x2 minors of rows 0-1 and 2-3.
float ComputeMatrix4Determinant(const Matrix4& m);
// Every element times factor.
void ScaleMatrix4(Matrix4& m, float factor);
// m <- inverse of m (adjugate over determinant). A determinant of exactly zero leaves m
// unchanged; there is no tolerance, and nothing is reported.
void InvertMatrix4(Matrix4& m);

}  // namespace title::base
