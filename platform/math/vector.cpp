// Vector functions. Row vectors: a point p goes through a matrix as p * M.
#include <d3dx10math.h>

#include <cmath>

FLOAT D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z;
}

FLOAT D3DXVec3Length(const D3DXVECTOR3* v) { return std::sqrt(D3DXVec3Dot(v, v)); }

D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  // Computed into a temporary first, so out may be a or b.
  const D3DXVECTOR3 cross(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z,
                          a->x * b->y - a->y * b->x);
  *out = cross;
  return out;
}

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
  const FLOAT length = D3DXVec3Length(v);
  *out = length > 0.0f ? *v / length : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  return out;
}

D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* M) {
  const D3DXVECTOR4 p = *v;
  D3DXVECTOR4 r;
  r.x = p.x * M->_11 + p.y * M->_21 + p.z * M->_31 + p.w * M->_41;
  r.y = p.x * M->_12 + p.y * M->_22 + p.z * M->_32 + p.w * M->_42;
  r.z = p.x * M->_13 + p.y * M->_23 + p.z * M->_33 + p.w * M->_43;
  r.w = p.x * M->_14 + p.y * M->_24 + p.z * M->_34 + p.w * M->_44;
  *out = r;
  return out;
}

D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* M) {
  const D3DXVECTOR4 point(v->x, v->y, v->z, 1.0f);
  return D3DXVec4Transform(out, &point, M);
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v,
                                    const D3DXMATRIX* M) {
  D3DXVECTOR4 r;
  D3DXVec3Transform(&r, v, M);
  *out = D3DXVECTOR3(r.x / r.w, r.y / r.w, r.z / r.w);
  return out;
}

D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v,
                                     const D3DXMATRIX* M) {
  const D3DXVECTOR4 direction(v->x, v->y, v->z, 0.0f);
  D3DXVECTOR4 r;
  D3DXVec4Transform(&r, &direction, M);
  *out = D3DXVECTOR3(r.x, r.y, r.z);
  return out;
}
