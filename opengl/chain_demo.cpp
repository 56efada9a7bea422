// chain_demo: one red triangle placed by a chain of model transforms.
//
// The triangle is turned, moved, turned again and scaled on the way from its own
// coordinates into the eye's. OpenGL applies each call of the chain to the vertices before
// the calls made ahead of it, so the chain reads from the last call back to the first:
// scale, rotate by -180 degrees about X, move up by 30, rotate by -90 degrees about X. The
// corners end up about 30 to 35 units in front of the eye, a small upright triangle in the
// middle of the window. Nothing moves, so the picture is drawn only when GLUT asks for it.

#include <GL/glut.h>
#include <GL/glu.h>

// The triangle in its own coordinates, red.
static void DrawTriangle() {
  glColor3f(1.0f, 0.0f, 0.0f);
  glBegin(GL_POLYGON);
  glVertex3f(0.0f, -10.0f, -6.0f);
  glVertex3f(-10.0f, 0.0f, 6.0f);
  glVertex3f(10.0f, 0.0f, 6.0f);
  glEnd();
}

// The placement chain: each call multiplies onto the model-view matrix from the right.
static void PlaceAndDrawTriangle() {
  glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
  glTranslatef(0.0f, 30.0f, 0.0f);
  glRotatef(-180.0f, 1.0f, 0.0f, 0.0f);
  glScalef(0.5f, 0.5f, 0.5f);
  DrawTriangle();
}

// The whole picture, from scratch each time: the model-view matrix starts from the
// identity, so no transform carries over from the last redraw.
static void OnDisplay() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glLoadIdentity();
  PlaceAndDrawTriangle();
  glFlush();
  glutSwapBuffers();
}

// The viewport and the projection follow the window, so the triangle stays centred and
// undistorted at any size.
static void OnReshape(int width, int height) {
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // A minimised window can report a height of 0; dividing by it would make the aspect
  // ratio infinite or NaN, so 1 stands in for it.
  int aspectHeight = height == 0 ? 1 : height;
  gluPerspective(45.0, static_cast<double>(width) / aspectHeight, 0.05, 100.0);
  glMatrixMode(GL_MODELVIEW);
}

int main(int argc, char** argv) {
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_DEPTH);  // double-buffered RGBA with depth
  glutInitWindowSize(800, 600);
  glutCreateWindow("OpenGL: Translation, Rotation, and Scaling");
  // Only reshape and display: with no idle callback the loop sleeps until there is
  // something to redraw.
  glutReshapeFunc(OnReshape);
  glutDisplayFunc(OnDisplay);
  glEnable(GL_DEPTH_TEST);
  glutMainLoop();
  return 0;
}
