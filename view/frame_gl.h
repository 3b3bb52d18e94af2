#pragma once
// GL pieces of the main view's frame, kept apart from the Qt widget code (GLEW here, Qt's GL
// headers there).
void t_setMainViewLights();
void t_finishGL();
// Puts back what a drawing that stopped half-way (it ran out of memory) may have left in the
// current context: a glBegin without its glEnd, pushed matrices and attributes, a bound shader
// program; the errors they raise are cleared.  The next frame then begins as every frame does.
void t_settleGLAfterFailedDraw();
