// The OpenGL peer of still_demo for the frame-rate comparison: the same scene (800 x 600,
// cleared to white, one half-window triangle of one colour) through freeglut and Mesa's
// software OpenGL, redrawn continuously and swapped without waiting for the vertical refresh.
#include <GL/freeglut.h>

namespace {

void OnDisplay() {
  glClear(GL_COLOR_BUFFER_BIT);
  glBegin(GL_TRIANGLES);
  glVertex3f(0.0f, 1.0f, 0.0f);
  glVertex3f(1.0f, -1.0f, 0.0f);
  glVertex3f(-1.0f, -1.0f, 0.0f);
  glEnd();
  glutSwapBuffers();
}

// Asking for the next frame as soon as this one is out keeps the loop running flat out.
void OnIdle() { glutPostRedisplay(); }

}  // namespace

int main(int argc, char** argv) {
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGBA);
  glutInitWindowSize(800, 600);
  glutCreateWindow("OpenGL peer: one triangle");
  glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
  glColor3f(0.85f, 0.2f, 0.1f);
  glutDisplayFunc(OnDisplay);
  glutIdleFunc(OnIdle);
  glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
  glutMainLoop();
  return 0;
}
