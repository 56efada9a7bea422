// The standard transforms, written for row vectors (p * M): translations sit in the fourth
// row, and the camera matrices are left-handed (the view looks along +z).
#include <d3dx10math.h>

#include <cmath>

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, FLOAT sx, FLOAT sy, FLOAT sz) {
  *out = D3DXMATRIX(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1);
  return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, FLOAT x, FLOAT y, FLOAT z) {
  *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
  return out;
}

D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, FLOAT angle) {
  const FLOAT c = std::cos(angle), s = std::sin(angle);
  *out = D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
  return out;
}

D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, FLOAT angle) {
  const FLOAT c = std::cos(angle), s = std::sin(angle);
  *out = D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
  return out;
}

D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, FLOAT angle) {
  const FLOAT c = std::cos(angle), s = std::sin(angle);
  *out = D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  return out;
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
  // The camera's axes in world space: z along the view, x to the right of it, y completing
  // the left-handed frame. Their columns rotate the world into the camera; the last row
  // moves the eye to the origin.
  D3DXVECTOR3 zAxis = *at - *eye, xAxis, yAxis;
  D3DXVec3Normalize(&zAxis, &zAxis);
  D3DXVec3Cross(&xAxis, up, &zAxis);
  D3DXVec3Normalize(&xAxis, &xAxis);
  D3DXVec3Cross(&yAxis, &zAxis, &xAxis);
  *out = D3DXMATRIX(xAxis.x, yAxis.x, zAxis.x, 0,  //
                    xAxis.y, yAxis.y, zAxis.y, 0,  //
                    xAxis.z, yAxis.z, zAxis.z, 0,  //
                    -D3DXVec3Dot(&xAxis, eye), -D3DXVec3Dot(&yAxis, eye),
                    -D3DXVec3Dot(&zAxis, eye), 1);
  return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, FLOAT fovY, FLOAT aspect, FLOAT zNear,
                                       FLOAT zFar) {
  // y is scaled so that the field of view spans -1..1, x the same divided by the aspect;
  // z maps near..far onto 0..1 after the divide by w, which takes view-space z.
  const FLOAT yScale = 1.0f / std::tan(fovY / 2.0f);
  const FLOAT xScale = yScale / aspect;
  const FLOAT zScale = zFar / (zFar - zNear);
  *out = D3DXMATRIX(xScale, 0, 0, 0,  //
                    0, yScale, 0, 0,  //
                    0, 0, zScale, 1,  //
                    0, 0, -zNear * zScale, 0);
  return out;
}
