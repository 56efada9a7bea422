// D3DX math: vectors and 4 x 4 matrices of 32-bit floats.
//
// Conventions: points and directions are row vectors, so a point p is transformed as p * M,
// and in a product A * B the transform A acts first. Matrices are stored row by row:
// m[row][column], with _11 the first row's first entry and _41.._43 the translation.
// Look-at and perspective matrices are left-handed (+z points into the screen).
#pragma once

#include "windef.h"

#define D3DX_PI (3.14159265358979323846f)
#define D3DXToRadian(degree) ((degree) * (D3DX_PI / 180.0f))
#define D3DXToDegree(radian) ((radian) * (180.0f / D3DX_PI))

struct D3DXVECTOR2 {
  FLOAT x, y;

  D3DXVECTOR2() = default;
  constexpr D3DXVECTOR2(FLOAT x_, FLOAT y_) : x(x_), y(y_) {}
};

struct D3DXVECTOR3 {
  FLOAT x, y, z;

  D3DXVECTOR3() = default;
  constexpr D3DXVECTOR3(FLOAT x_, FLOAT y_, FLOAT z_) : x(x_), y(y_), z(z_) {}
  explicit D3DXVECTOR3(const FLOAT* f) : x(f[0]), y(f[1]), z(f[2]) {}

  operator FLOAT*() { return &x; }
  operator const FLOAT*() const { return &x; }

  D3DXVECTOR3& operator+=(const D3DXVECTOR3& v) { x += v.x; y += v.y; z += v.z; return *this; }
  D3DXVECTOR3& operator-=(const D3DXVECTOR3& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
  D3DXVECTOR3& operator*=(FLOAT s) { x *= s; y *= s; z *= s; return *this; }
  D3DXVECTOR3& operator/=(FLOAT s) { return *this *= 1.0f / s; }

  D3DXVECTOR3 operator+() const { return *this; }
  D3DXVECTOR3 operator-() const { return {-x, -y, -z}; }
  D3DXVECTOR3 operator+(const D3DXVECTOR3& v) const { return {x + v.x, y + v.y, z + v.z}; }
  D3DXVECTOR3 operator-(const D3DXVECTOR3& v) const { return {x - v.x, y - v.y, z - v.z}; }
  D3DXVECTOR3 operator*(FLOAT s) const { return {x * s, y * s, z * s}; }
  D3DXVECTOR3 operator/(FLOAT s) const { return *this * (1.0f / s); }
  friend D3DXVECTOR3 operator*(FLOAT s, const D3DXVECTOR3& v) { return v * s; }

  bool operator==(const D3DXVECTOR3& v) const { return x == v.x && y == v.y && z == v.z; }
  bool operator!=(const D3DXVECTOR3& v) const { return !(*this == v); }
};

struct D3DXVECTOR4 {
  FLOAT x, y, z, w;

  D3DXVECTOR4() = default;
  constexpr D3DXVECTOR4(FLOAT x_, FLOAT y_, FLOAT z_, FLOAT w_) : x(x_), y(y_), z(z_), w(w_) {}

  operator FLOAT*() { return &x; }
  operator const FLOAT*() const { return &x; }

  bool operator==(const D3DXVECTOR4& v) const {
    return x == v.x && y == v.y && z == v.z && w == v.w;
  }
  bool operator!=(const D3DXVECTOR4& v) const { return !(*this == v); }
};

struct D3DXMATRIX {
  union {
    struct {
      FLOAT _11, _12, _13, _14;
      FLOAT _21, _22, _23, _24;
      FLOAT _31, _32, _33, _34;
      FLOAT _41, _42, _43, _44;
    };
    FLOAT m[4][4];
  };

  // Left uninitialised, as a plain record would be; the D3DXMatrix functions fill it.
  D3DXMATRIX() = default;
  explicit D3DXMATRIX(const FLOAT* f);
  D3DXMATRIX(FLOAT f11, FLOAT f12, FLOAT f13, FLOAT f14, FLOAT f21, FLOAT f22, FLOAT f23,
             FLOAT f24, FLOAT f31, FLOAT f32, FLOAT f33, FLOAT f34, FLOAT f41, FLOAT f42,
             FLOAT f43, FLOAT f44);

  FLOAT& operator()(UINT row, UINT column) { return m[row][column]; }
  FLOAT operator()(UINT row, UINT column) const { return m[row][column]; }

  operator FLOAT*() { return &_11; }
  operator const FLOAT*() const { return &_11; }

  // this = this * M: M acts after this.
  D3DXMATRIX& operator*=(const D3DXMATRIX& M);
  D3DXMATRIX& operator+=(const D3DXMATRIX& M);
  D3DXMATRIX& operator-=(const D3DXMATRIX& M);
  D3DXMATRIX& operator*=(FLOAT s);

  D3DXMATRIX operator*(const D3DXMATRIX& M) const;
  D3DXMATRIX operator+(const D3DXMATRIX& M) const;
  D3DXMATRIX operator-(const D3DXMATRIX& M) const;
  D3DXMATRIX operator*(FLOAT s) const;
  friend D3DXMATRIX operator*(FLOAT s, const D3DXMATRIX& M) { return M * s; }

  bool operator==(const D3DXMATRIX& M) const;
  bool operator!=(const D3DXMATRIX& M) const { return !(*this == M); }
};

static_assert(sizeof(D3DXVECTOR3) == 12, "three packed floats");
static_assert(sizeof(D3DXMATRIX) == 64, "sixteen packed floats");

// Vectors. Each function returns its out pointer, so calls can be nested.
FLOAT D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b);
FLOAT D3DXVec3Length(const D3DXVECTOR3* v);
D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
// A zero vector normalises to zero.
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v);
// (v, 1) * M, divided by the resulting w.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v,
                                    const D3DXMATRIX* M);
// (v, 0) * M: directions ignore translation.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v,
                                     const D3DXMATRIX* M);
// (v, 1) * M without the divide.
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* M);
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* M);

// Matrices. Every out may be the same matrix as an input.
D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out);
BOOL D3DXMatrixIsIdentity(const D3DXMATRIX* M);
// out = first * second: first acts first.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* first,
                               const D3DXMATRIX* second);
D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* M);
D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, FLOAT sx, FLOAT sy, FLOAT sz);
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, FLOAT x, FLOAT y, FLOAT z);
// Rotations by angle radians about an axis. A positive angle turns +y towards +z (X),
// +z towards +x (Y) and +x towards +y (Z): clockwise seen from the axis's positive end in a
// left-handed system.
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, FLOAT angle);
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, FLOAT angle);
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, FLOAT angle);
// The view from eye towards at, with up roughly up: maps eye to the origin and the viewing
// direction to +z.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up);
// Perspective with vertical field of view fovY radians and aspect = width / height; maps
// z = zNear to depth 0 and z = zFar to depth 1, and copies view-space z into w.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, FLOAT fovY, FLOAT aspect, FLOAT zNear,
                                       FLOAT zFar);
