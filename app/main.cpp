// Kestrin: segments and views 3-D volume images.
//   kestrin [volume [pitchX pitchY pitchZ [pluginOutput.tif]]]
#include <QCoreApplication>
#include <QSurfaceFormat>

#include "app/CKestrinApp.h"

#include "view/GLSetup.h"

int main(int argc, char** argv) {
  // Shared contexts and a compatibility profile must be chosen before the application object.
  t_setupGLDefaults();
  return CKestrinApp::run(argc, argv);
}
