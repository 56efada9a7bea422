// D3DX math against values worked out by hand: the demos' camera and projection, the order
// of products, and the basic transforms acting on row vectors.
#include <d3dx10math.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kTolerance = 1e-5f;

D3DXMATRIX Rows(std::initializer_list<float> entries) {
  float f[16];
  int i = 0;
  for (float e : entries) f[i++] = e;
  return D3DXMATRIX(f);
}

void ExpectNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected, float tolerance = kTolerance) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(actual(r, c), expected(r, c), tolerance) << "entry _" << r + 1 << c + 1;
}

D3DXVECTOR3 Transform(const D3DXVECTOR3& p, const D3DXMATRIX& m) {
  D3DXVECTOR3 out;
  return *D3DXVec3TransformCoord(&out, &p, &m);
}

TEST(LookAtLH, DemoCameraIsATranslationByMinusEye) {
  // Eye (0, 1, -10) looking at (0, 1, 0) with y up: the axes stay put and the eye moves to
  // the origin.
  const D3DXVECTOR3 eye(0, 1, -10), at(0, 1, 0), up(0, 1, 0);
  D3DXMATRIX view;
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  ExpectNear(view, Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 10, 1}));
}

TEST(LookAtLH, PutsTargetOnPositiveZAndUpOnPositiveY) {
  // A camera off to the side, looking back at the origin: the target lands on +z at its
  // distance, a point above the target lands above the axis.
  const D3DXVECTOR3 eye(5, 0, 0), at(0, 0, 0), up(0, 1, 0);
  D3DXMATRIX view;
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  const D3DXVECTOR3 target = Transform(at, view);
  EXPECT_NEAR(target.x, 0, kTolerance);
  EXPECT_NEAR(target.y, 0, kTolerance);
  EXPECT_NEAR(target.z, 5, kTolerance);
  EXPECT_GT(Transform(D3DXVECTOR3(0, 1, 0), view).y, 0.9f);
  // Left-handed: with +z ahead and +y up, +x is to the right, here world +z.
  EXPECT_GT(Transform(D3DXVECTOR3(0, 0, 1), view).x, 0.9f);
}

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  const D3DXVECTOR3 d = a - b;
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

TEST(LookAtLH, OffAxisCameraIsARigidMoveOfTheEyeToTheOrigin) {
  // Up is not at right angles to the view here, and the eye is off every axis: the view
  // still only turns and moves, so it keeps every distance to the eye, puts the eye at the
  // origin and the target on +z at its distance sqrt(1 + 4 + 16).
  const D3DXVECTOR3 eye(2, 3, -4), at(1, 1, 0), up(0, 1, 0);
  D3DXMATRIX view;
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  const D3DXVECTOR3 origin = Transform(eye, view), target = Transform(at, view);
  EXPECT_NEAR(origin.x, 0, kTolerance);
  EXPECT_NEAR(origin.y, 0, kTolerance);
  EXPECT_NEAR(origin.z, 0, kTolerance);
  EXPECT_NEAR(target.x, 0, kTolerance);
  EXPECT_NEAR(target.y, 0, kTolerance);
  EXPECT_NEAR(target.z, std::sqrt(21.0f), kTolerance);
  const D3DXVECTOR3 points[] = {{5, -2, 7}, {-3, 0, 1}, {0, 9, -4}, {2, 3, 6}};
  for (const D3DXVECTOR3& p : points)
    EXPECT_NEAR(Distance(Transform(p, view), D3DXVECTOR3(0, 0, 0)), Distance(p, eye), 1e-4f)
        << "point (" << p.x << ", " << p.y << ", " << p.z << ")";
  // World up stays on the upper side of the picture.
  EXPECT_GT(Transform(eye + D3DXVECTOR3(0, 1, 0), view).y, 0.0f);
}

TEST(PerspectiveFovLH, DemoProjectionHasTheKnownEntries) {
  D3DXMATRIX projection;
  D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, 4.0f / 3.0f, 0.1f, 100.0f);
  ExpectNear(projection, Rows({1.81066f, 0, 0, 0,  //
                               0, 2.41421f, 0, 0,  //
                               0, 0, 1.001001f, 1,  //
                               0, 0, -0.1001001f, 0}));
}

TEST(PerspectiveFovLH, MapsNearAndFarPlanesToDepthZeroAndOne) {
  D3DXMATRIX projection;
  D3DXMatrixPerspectiveFovLH(&projection, 0.7853982f, 800.0f / 600.0f, 0.1f, 100.0f);
  EXPECT_NEAR(Transform(D3DXVECTOR3(0, 0, 0.1f), projection).z, 0.0f, kTolerance);
  EXPECT_NEAR(Transform(D3DXVECTOR3(0, 0, 100.0f), projection).z, 1.0f, kTolerance);
  // The top of the field of view at distance d is d * tan(fov / 2): it lands on y = 1.
  const float d = 11.0f;
  EXPECT_NEAR(Transform(D3DXVECTOR3(0, d * std::tan(0.7853982f / 2), d), projection).y, 1.0f,
              kTolerance);
}

TEST(Multiply, FirstActsFirst) {
  // Scale by 2 then move by (1, 0, 0): (1, 0, 0) -> (2, 0, 0) -> (3, 0, 0). The other order
  // gives (4, 0, 0).
  D3DXMATRIX scale, move, product;
  D3DXMatrixScaling(&scale, 2, 2, 2);
  D3DXMatrixTranslation(&move, 1, 0, 0);
  D3DXMatrixMultiply(&product, &scale, &move);
  EXPECT_NEAR(Transform(D3DXVECTOR3(1, 0, 0), product).x, 3.0f, kTolerance);
  D3DXMatrixMultiply(&product, &move, &scale);
  EXPECT_NEAR(Transform(D3DXVECTOR3(1, 0, 0), product).x, 4.0f, kTolerance);
  ExpectNear(scale * move, Rows({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 0, 0, 1}));
}

TEST(Multiply, OutputMayAliasEitherInput) {
  const D3DXMATRIX a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  const D3DXMATRIX b(2, 0, 1, 0, 0, 1, 0, 3, 1, 0, 2, 0, 0, 4, 0, 1);
  D3DXMATRIX expected;
  D3DXMatrixMultiply(&expected, &a, &b);
  // Row 1 of a times b, worked by hand: (1*2+3*1, 2*1+4*4, 1*1+3*2, 2*3+4*1).
  EXPECT_EQ(expected._11, 5.0f);
  EXPECT_EQ(expected._12, 18.0f);
  EXPECT_EQ(expected._13, 7.0f);
  EXPECT_EQ(expected._14, 10.0f);

  D3DXMATRIX first = a;
  D3DXMatrixMultiply(&first, &first, &b);
  EXPECT_EQ(first, expected) << "out aliasing first";
  D3DXMATRIX second = b;
  D3DXMatrixMultiply(&second, &a, &second);
  EXPECT_EQ(second, expected) << "out aliasing second";
  D3DXMATRIX both = a, square;
  D3DXMatrixMultiply(&square, &a, &a);
  D3DXMatrixMultiply(&both, &both, &both);
  EXPECT_EQ(both, square) << "out aliasing both";
}

struct PointCase {
  const char* what;
  D3DXMATRIX (*make)();
  D3DXVECTOR3 in, out;
};

D3DXMATRIX RotZQuarter() { D3DXMATRIX m; return *D3DXMatrixRotationZ(&m, D3DX_PI / 2); }
D3DXMATRIX RotXQuarter() { D3DXMATRIX m; return *D3DXMatrixRotationX(&m, D3DX_PI / 2); }
D3DXMATRIX RotYQuarter() { D3DXMATRIX m; return *D3DXMatrixRotationY(&m, D3DX_PI / 2); }
D3DXMATRIX Scaling() { D3DXMATRIX m; return *D3DXMatrixScaling(&m, 2, 3, 0.5f); }
D3DXMATRIX Translation() { D3DXMATRIX m; return *D3DXMatrixTranslation(&m, 1, -2, 3); }
D3DXMATRIX Identity() { D3DXMATRIX m; return *D3DXMatrixIdentity(&m); }
// A twelfth of a turn, where cosine and sine differ and neither is zero, so a sign lost on
// either shows: cos = sqrt(3) / 2, sin = 1 / 2.
constexpr float kSixth = D3DX_PI / 6;
constexpr float kCos = 0.8660254f, kSin = 0.5f;
D3DXMATRIX RotZSixth() { D3DXMATRIX m; return *D3DXMatrixRotationZ(&m, kSixth); }
D3DXMATRIX RotXSixth() { D3DXMATRIX m; return *D3DXMatrixRotationX(&m, kSixth); }
D3DXMATRIX RotYSixth() { D3DXMATRIX m; return *D3DXMatrixRotationY(&m, kSixth); }
D3DXMATRIX TransposedTranslation() {
  D3DXMATRIX m = Translation();
  return *D3DXMatrixTranspose(&m, &m);
}

TEST(Transforms, MovePointsAsRowVectors) {
  const PointCase cases[] = {
      {"RotationZ turns +x towards +y", RotZQuarter, {1, 0, 0}, {0, 1, 0}},
      {"RotationX turns +y towards +z", RotXQuarter, {0, 1, 0}, {0, 0, 1}},
      {"RotationY turns +z towards +x", RotYQuarter, {0, 0, 1}, {1, 0, 0}},
      // The second axis of each plane goes on round: the sines have opposite signs.
      {"RotationZ turns +y towards -x", RotZQuarter, {0, 1, 0}, {-1, 0, 0}},
      {"RotationX turns +z towards -y", RotXQuarter, {0, 0, 1}, {0, -1, 0}},
      {"RotationY turns +x towards -z", RotYQuarter, {1, 0, 0}, {0, 0, -1}},
      {"RotationZ leaves its own axis alone", RotZQuarter, {0, 0, 2}, {0, 0, 2}},
      // Both axes of each plane at a twelfth of a turn: every entry of the plane counts.
      {"RotationZ by pi/6 on +x", RotZSixth, {1, 0, 0}, {kCos, kSin, 0}},
      {"RotationZ by pi/6 on +y", RotZSixth, {0, 1, 0}, {-kSin, kCos, 0}},
      {"RotationX by pi/6 on +y", RotXSixth, {0, 1, 0}, {0, kCos, kSin}},
      {"RotationX by pi/6 on +z", RotXSixth, {0, 0, 1}, {0, -kSin, kCos}},
      {"RotationY by pi/6 on +z", RotYSixth, {0, 0, 1}, {kSin, 0, kCos}},
      {"RotationY by pi/6 on +x", RotYSixth, {1, 0, 0}, {kCos, 0, -kSin}},
      {"Scaling scales each axis by its own factor", Scaling, {1, 1, 1}, {2, 3, 0.5f}},
      {"Translation sits in the fourth row", Translation, {0, 0, 0}, {1, -2, 3}},
      {"Identity leaves points alone", Identity, {4, 5, 6}, {4, 5, 6}},
      // Transposed, the offsets land in the fourth column: w of the origin stays 1 and
      // nothing moves.
      {"Transpose moves the translation out of the fourth row", TransposedTranslation,
       {0, 0, 0}, {0, 0, 0}},
  };
  for (const PointCase& c : cases) {
    const D3DXVECTOR3 out = Transform(c.in, c.make());
    EXPECT_NEAR(out.x, c.out.x, kTolerance) << c.what;
    EXPECT_NEAR(out.y, c.out.y, kTolerance) << c.what;
    EXPECT_NEAR(out.z, c.out.z, kTolerance) << c.what;
  }
}

TEST(Vectors, CrossDotNormalize) {
  const D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0);
  D3DXVECTOR3 z;
  D3DXVec3Cross(&z, &x, &y);
  EXPECT_EQ(z, D3DXVECTOR3(0, 0, 1)) << "x cross y is z";
  // Off the axes every component has two products: (a2 b3 - a3 b2, a3 b1 - a1 b3,
  // a1 b2 - a2 b1) worked out by hand; swapping the operands turns the result round.
  const D3DXVECTOR3 a(1, 2, 3), b(4, 5, 6);
  D3DXVECTOR3 ab, ba;
  D3DXVec3Cross(&ab, &a, &b);
  D3DXVec3Cross(&ba, &b, &a);
  EXPECT_EQ(ab, D3DXVECTOR3(2 * 6 - 3 * 5, 3 * 4 - 1 * 6, 1 * 5 - 2 * 4));
  EXPECT_EQ(ba, -ab);
  D3DXVECTOR3 v(3, 0, 4);
  EXPECT_EQ(D3DXVec3Dot(&v, &v), 25.0f);
  D3DXVec3Normalize(&v, &v);
  EXPECT_NEAR(D3DXVec3Length(&v), 1.0f, kTolerance);
  EXPECT_NEAR(v.x, 0.6f, kTolerance);
  D3DXVECTOR3 zero(0, 0, 0);
  D3DXVec3Normalize(&zero, &zero);
  EXPECT_EQ(zero, D3DXVECTOR3(0, 0, 0)) << "a zero vector stays zero, not NaN";
}

TEST(Vectors, TransformNormalIgnoresTranslation) {
  const D3DXMATRIX move = Translation();
  const D3DXVECTOR3 direction(0, 1, 0);
  D3DXVECTOR3 out;
  D3DXVec3TransformNormal(&out, &direction, &move);
  EXPECT_EQ(out, direction);
  // Through the upper 3x3 alone: each output is the row vector times one column, and the
  // fourth column (here nonzero) is left out as well as the fourth row.
  const D3DXMATRIX m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  const D3DXVECTOR3 v(1, -1, 2);
  D3DXVec3TransformNormal(&out, &v, &m);
  EXPECT_EQ(out, D3DXVECTOR3(1 - 5 + 2 * 9, 2 - 6 + 2 * 10, 3 - 7 + 2 * 11));
}

// Entries chosen so that no two are equal and no sum or product is ambiguous in floats.
D3DXMATRIX Distinct(float base) {
  float f[16];
  for (int i = 0; i < 16; ++i) f[i] = base + float(i) * 0.5f;
  return D3DXMATRIX(f);
}

TEST(MatrixAlgebra, OperatorsWorkEntryByEntry) {
  const D3DXMATRIX a = Distinct(1), b = Distinct(-7);
  D3DXMATRIX sum = a, difference = a, scaled = a;
  sum += b;
  difference -= b;
  scaled *= 3;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      const float x = a(r, c), y = b(r, c);
      EXPECT_EQ(sum(r, c), x + y) << "+= at _" << r + 1 << c + 1;
      EXPECT_EQ((a + b)(r, c), x + y) << "+ at _" << r + 1 << c + 1;
      EXPECT_EQ(difference(r, c), x - y) << "-= at _" << r + 1 << c + 1;
      EXPECT_EQ((a - b)(r, c), x - y) << "- at _" << r + 1 << c + 1;
      EXPECT_EQ(scaled(r, c), x * 3) << "*= s at _" << r + 1 << c + 1;
      EXPECT_EQ((a * 3)(r, c), x * 3) << "* s at _" << r + 1 << c + 1;
      EXPECT_EQ((3 * a)(r, c), x * 3) << "s * at _" << r + 1 << c + 1;
    }
  D3DXMATRIX product = a;
  product *= b;
  ExpectNear(product, a * b, 0);
  D3DXMATRIX changed = a;
  changed(3, 2) += 1;
  EXPECT_TRUE(a == Distinct(1));
  EXPECT_TRUE(a != changed) << "one entry apart";
  EXPECT_FALSE(a == changed);
  const D3DXMATRIX identity = Identity();
  EXPECT_TRUE(D3DXMatrixIsIdentity(&identity));
  EXPECT_FALSE(D3DXMatrixIsIdentity(&changed));
  // Every entry takes part in equality: one entry apart anywhere is another matrix.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      D3DXMATRIX other = a, nearIdentity = identity;
      other(r, c) += 1;
      nearIdentity(r, c) += 0.5f;
      EXPECT_FALSE(a == other) << "apart at _" << r + 1 << c + 1;
      EXPECT_FALSE(D3DXMatrixIsIdentity(&nearIdentity)) << "apart at _" << r + 1 << c + 1;
    }
}

TEST(Vectors, TransformUsesEveryComponent) {
  // Each output component is the row vector times one column, w included.
  const D3DXMATRIX m = Distinct(2);
  const D3DXVECTOR4 p(1.5f, -2, 3, 0.25f);
  D3DXVECTOR4 out;
  D3DXVec4Transform(&out, &p, &m);
  for (int c = 0; c < 4; ++c) {
    const float expected = p.x * m(0, c) + p.y * m(1, c) + p.z * m(2, c) + p.w * m(3, c);
    EXPECT_FLOAT_EQ(((const FLOAT*)out)[c], expected) << "component " << c;
  }
  const D3DXVECTOR3 point(1.5f, -2, 3);
  D3DXVec3Transform(&out, &point, &m);
  EXPECT_FLOAT_EQ(out.w, point.x * m(0, 3) + point.y * m(1, 3) + point.z * m(2, 3) + m(3, 3))
      << "a 3-vector is a point: w = 1";
}

TEST(Vectors, FourVectorsAreEqualOnlyInAllFourComponents) {
  const D3DXVECTOR4 p(1, 2, 3, 4);
  const D3DXVECTOR4 apart[] = {{9, 2, 3, 4}, {1, 9, 3, 4}, {1, 2, 9, 4}, {1, 2, 3, 9}};
  EXPECT_TRUE(p == D3DXVECTOR4(1, 2, 3, 4));
  for (const D3DXVECTOR4& q : apart) {
    EXPECT_FALSE(p == q) << "(" << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ")";
    EXPECT_TRUE(p != q) << "(" << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ")";
  }
}

TEST(Angles, DegreesAndRadiansConvertAtPiPer180) {
  EXPECT_FLOAT_EQ(D3DXToRadian(180.0f), 3.14159265f);
  EXPECT_FLOAT_EQ(D3DXToRadian(45.0f), 3.14159265f / 4);
  EXPECT_FLOAT_EQ(D3DXToDegree(3.14159265f / 2), 90.0f);
  EXPECT_FLOAT_EQ(D3DXToDegree(D3DXToRadian(-30.0f)), -30.0f);
}

TEST(Vectors, ArithmeticOperators) {
  const D3DXVECTOR3 a(1, -2, 4), b(0.5f, 3, -1);
  EXPECT_EQ(a + b, D3DXVECTOR3(1.5f, 1, 3));
  EXPECT_EQ(a - b, D3DXVECTOR3(0.5f, -5, 5));
  EXPECT_EQ(-a, D3DXVECTOR3(-1, 2, -4));
  EXPECT_EQ(a * 2, D3DXVECTOR3(2, -4, 8));
  EXPECT_EQ(2 * a, D3DXVECTOR3(2, -4, 8));
  EXPECT_EQ(a / 2, D3DXVECTOR3(0.5f, -1, 2));
  D3DXVECTOR3 c = a;
  c += b;
  c -= a;
  EXPECT_EQ(c, b);
  c *= 4;
  c /= 2;
  EXPECT_EQ(c, D3DXVECTOR3(1, 6, -2));
  EXPECT_TRUE(a != b);
  const FLOAT array[3] = {7, 8, 9};
  EXPECT_EQ(D3DXVECTOR3(array), D3DXVECTOR3(7, 8, 9)) << "from three floats in order";
}

}  // namespace
