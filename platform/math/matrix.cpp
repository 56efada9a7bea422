// The matrix type and its algebra. Storage is row by row; with row vectors, A * B applies A
// first.
#include <d3dx10math.h>

#include <cstring>

D3DXMATRIX::D3DXMATRIX(const FLOAT* f) { std::memcpy(m, f, sizeof m); }

D3DXMATRIX::D3DXMATRIX(FLOAT f11, FLOAT f12, FLOAT f13, FLOAT f14, FLOAT f21, FLOAT f22,
                       FLOAT f23, FLOAT f24, FLOAT f31, FLOAT f32, FLOAT f33, FLOAT f34,
                       FLOAT f41, FLOAT f42, FLOAT f43, FLOAT f44)
    : _11(f11), _12(f12), _13(f13), _14(f14), _21(f21), _22(f22), _23(f23), _24(f24),
      _31(f31), _32(f32), _33(f33), _34(f34), _41(f41), _42(f42), _43(f43), _44(f44) {}

D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& M) {
  D3DXMatrixMultiply(this, this, &M);
  return *this;
}

D3DXMATRIX& D3DXMATRIX::operator+=(const D3DXMATRIX& M) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] += M.m[i][j];
  return *this;
}

D3DXMATRIX& D3DXMATRIX::operator-=(const D3DXMATRIX& M) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m[i][j] -= M.m[i][j];
  return *this;
}

D3DXMATRIX& D3DXMATRIX::operator*=(FLOAT s) {
  for (auto& row : m)
    for (FLOAT& entry : row) entry *= s;
  return *this;
}

D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& M) const {
  D3DXMATRIX product;
  D3DXMatrixMultiply(&product, this, &M);
  return product;
}

D3DXMATRIX D3DXMATRIX::operator+(const D3DXMATRIX& M) const { return D3DXMATRIX(*this) += M; }
D3DXMATRIX D3DXMATRIX::operator-(const D3DXMATRIX& M) const { return D3DXMATRIX(*this) -= M; }
D3DXMATRIX D3DXMATRIX::operator*(FLOAT s) const { return D3DXMATRIX(*this) *= s; }

bool D3DXMATRIX::operator==(const D3DXMATRIX& M) const {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (m[i][j] != M.m[i][j]) return false;
  return true;
}

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
  *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  return out;
}

BOOL D3DXMatrixIsIdentity(const D3DXMATRIX* M) {
  D3DXMATRIX identity;
  return *M == *D3DXMatrixIdentity(&identity) ? TRUE : FALSE;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* first,
                               const D3DXMATRIX* second) {
  // Entry (i, j) is row i of first times column j of second. The product is built in a
  // temporary so that out may be either input.
  D3DXMATRIX product;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      product.m[i][j] = first->m[i][0] * second->m[0][j] + first->m[i][1] * second->m[1][j] +
                        first->m[i][2] * second->m[2][j] + first->m[i][3] * second->m[3][j];
  *out = product;
  return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* M) {
  D3DXMATRIX transposed;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) transposed.m[i][j] = M->m[j][i];
  *out = transposed;
  return out;
}
