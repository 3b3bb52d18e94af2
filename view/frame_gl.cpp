/*
 * GL helpers for the main view: three fixed-function lights, a glFinish wrapper, and the unwinding
 * of the GL state that an interrupted drawing left behind. GLEW's header comes first, as it must
 * precede other GL headers.
 */
#include <GL/glew.h>

#include "view/frame_gl.h"

void t_setMainViewLights() {
  // Positions are given after the look-at matrix, so they are world coordinates.
  const GLfloat a0[4] = {0.2f, 0.2f, 0.2f, 1}, d0[4] = {1, 1, 1, 1}, s0[4] = {0.2f, 0.2f, 0.2f, 1},
                p0[4] = {10, 100, 100, 1};
  const GLfloat a1[4] = {0, 0, 0, 1}, d1[4] = {0.5f, 0.5f, 0.5f, 1}, s1[4] = {0.4f, 0.4f, 0.4f, 1},
                p1[4] = {100, 5, 0, 1};
  // Light 2 is given no position, so it keeps GL's default one.
  const GLfloat a2[4] = {0.2f, 0.2f, 0.2f, 1}, d2[4] = {0.3f, 0.3f, 0.3f, 1},
                s2[4] = {0.2f, 0.2f, 0.2f, 1};
  glLightfv(GL_LIGHT0, GL_AMBIENT, a0);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, d0);
  glLightfv(GL_LIGHT0, GL_SPECULAR, s0);
  glLightfv(GL_LIGHT0, GL_POSITION, p0);
  glLightfv(GL_LIGHT1, GL_AMBIENT, a1);
  glLightfv(GL_LIGHT1, GL_DIFFUSE, d1);
  glLightfv(GL_LIGHT1, GL_SPECULAR, s1);
  glLightfv(GL_LIGHT1, GL_POSITION, p1);
  glLightfv(GL_LIGHT2, GL_AMBIENT, a2);
  glLightfv(GL_LIGHT2, GL_DIFFUSE, d2);
  glLightfv(GL_LIGHT2, GL_SPECULAR, s2);
  // Only the three lights are enabled; GL_LIGHTING itself is not switched on here.
  glEnable(GL_LIGHT0);
  glEnable(GL_LIGHT1);
  glEnable(GL_LIGHT2);
}

void t_finishGL() { glFinish(); }

void t_settleGLAfterFailedDraw() {
  // Inside an open glBegin every other call fails: it is ended first (outside one, glEnd only
  // records an error, cleared below).
  glEnd();
  // Drains queued errors, with at most 16 tries so the loop always ends.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
  // Unbinds any program and makes unit 0 active, so later fixed-function calls do not run through
  // a leftover shader or texture unit.
  glUseProgram(0);
  glActiveTexture(GL_TEXTURE0);
  const GLenum stacks[3][2] = {{GL_MODELVIEW, GL_MODELVIEW_STACK_DEPTH},
                               {GL_PROJECTION, GL_PROJECTION_STACK_DEPTH},
                               {GL_TEXTURE, GL_TEXTURE_STACK_DEPTH}};
  for (const auto& s : stacks) {
    glMatrixMode(s[0]);
    // Depth 1 is the base matrix, which cannot be popped, so only extra pushes are undone; for
    // example, depth 3 pops twice.
    GLint depth = 1;
    glGetIntegerv(s[1], &depth);
    for (; depth > 1; --depth) glPopMatrix();
  }
  // The loop left GL_TEXTURE current, so modelview is selected again.
  glMatrixMode(GL_MODELVIEW);
  GLint attributes = 0;
  glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &attributes);
  for (; attributes > 0; --attributes) glPopAttrib();
  // The pops may raise errors of their own, so the queue is drained again.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
}
