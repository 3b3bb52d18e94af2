/*
 * Builds the panel of StateSegContMesh and relays its controls to that mode's single instance.
 * Four coefficient rows each pair a line edit with a spin box, and kSpins scales each integer spin
 * position into the value shown. m_spinWas holds the last accepted position of every row, so a
 * change refused while the mode computes can be put back. The visibility checks only redraw;
 * coefficient and kernel changes go to updateParamsFromDlg. updateContourButtons keeps the canvas
 * and New Contour buttons exclusive with the store, cancel, flip and closed controls.
 */
#include "modes/contour/TDlgSegContMesh.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cstdio>
#include <string>

#include "core/ModeViewHost.h"
#include "modes/contour/StateSegContMesh.h"
#include "platform/Prompt.h"
#include "ui/edit_sync.h"
#include "ui/panel_button.h"

namespace {

// Every handler reaches the mode through getInst; the panel keeps no pointer of its own.
StateSegContMesh& mode() { return *StateSegContMesh::getInst(); }

// Redraws only the main view, which is what the display checks and coefficient changes affect.
// redrawAll refreshes every view after canvas changes and loads.
void redrawMain() {
  if (TModeViewHost* h = t_modeViewHost()) h->redrawMainView();
}
void redrawAll() {
  if (TModeViewHost* h = t_modeViewHost()) h->redrawAll();
}

constexpr const char* kFilter = "step2 file (*.kestrnRbfFib)";

// The chosen path with the contour-file extension when it has another one.
std::string withExtension(std::string path) {
  const std::string ext = ".kestrnRbfFib";
  // For example "c" becomes "c.kestrnRbfFib", while "d.kestrnRbfFib" is kept; a path shorter than
  // the extension is always extended.
  if (path.size() < ext.size() || path.compare(path.size() - ext.size(), ext.size(), ext) != 0) path += ext;
  return path;
}

// One row's spin range, start position and factor from spin position to shown value.
struct SpinSpec {
  int lo, hi, dflt;
  double scale;
};
// The shown value is position × scale. Colour starts at 100 × 0.01 = 1, interval at 40 × 0.1 = 4,
// blend at 10 × 0.01 = 0.1 and normal at 50 × 0.01 = 0.5. Colour spans 0 to 3 and interval spans 4
// to 10.
const SpinSpec kSpins[4] = {{0, 300, 100, 0.01}, {40, 100, 40, 0.1}, {1, 100, 10, 0.01}, {0, 100, 50, 0.01}};

}  // namespace

TDlgSegContMesh::TDlgSegContMesh() : TModePanel(QStringLiteral("Contour Mesh Dialog")) {
  setObjectName(QStringLiteral("TDlgSegContMesh"));
  auto* top = new QVBoxLayout(this);

  auto* vis = new QGroupBox(QStringLiteral("Visualization"), this);
  auto* v = new QVBoxLayout(vis);
  auto* canvasRow = new QHBoxLayout();
  const char* canvasNames[3] = {"CanvasXY", "YZ", "ZX"};
  // Index 0, 1 and 2 are XY, YZ and ZX, matching the handlers connected below.
  for (int i = 0; i < 3; ++i) {
    m_canvas[i] = new QPushButton(QString::fromLatin1(canvasNames[i]), vis);
    canvasRow->addWidget(m_canvas[i]);
  }
  canvasRow->addWidget(new QLabel(QStringLiteral(" or Ctrl + LDrag"), vis));
  v->addLayout(canvasRow);
  m_showFore = new QCheckBox(QStringLiteral("Foreground on Canvas (1)"), vis);
  m_showSurf = new QCheckBox(QStringLiteral("Boundary Surface(2)"), vis);
  m_showCont = new QCheckBox(QStringLiteral("Contours(3)"), vis);
  v->addWidget(m_showFore);
  v->addWidget(m_showSurf);
  v->addWidget(m_showCont);
  top->addWidget(vis);

  auto* cont = new QGroupBox(QStringLiteral("Canvas && New Contour"), this);
  auto* c = new QGridLayout(cont);
  m_newContour = new QPushButton(QStringLiteral("New Contour"), cont);
  m_newContour->setCheckable(true);
  m_store = new QPushButton(QStringLiteral("Finish &&Store (f)"), cont);
  m_drop = new QPushButton(QStringLiteral("Canncel (c)"), cont);
  m_flip = new QPushButton(QStringLiteral("Flip side (s)"), cont);
  m_closed = new QCheckBox(QStringLiteral("Closed (l)"), cont);
  m_auto = new QCheckBox(QStringLiteral("Auto Update"), cont);
  c->addWidget(m_newContour, 0, 0);
  c->addWidget(m_store, 0, 1);
  c->addWidget(m_drop, 0, 2);
  c->addWidget(m_flip, 1, 0);
  c->addWidget(m_closed, 1, 1);
  c->addWidget(m_auto, 1, 2);
  top->addWidget(cont);

  auto* seg = new QGroupBox(QStringLiteral("B-HRBF Segmentation"), this);
  auto* s = new QGridLayout(seg);
  auto* update = new QPushButton(QString::fromUtf8("UPDATE ROI (再計算)"), seg);
  s->addWidget(update, 0, 0, 1, 3);
  const char* labels[4] = {"Color Coef\n  w_c", "Interval \n w_int", "Blend Coef\n w_b = 0.1", "Grad Coef\nw_n = 0.5"};
  for (int i = 0; i < 4; ++i) {
    m_edit[i] = new QLineEdit(seg);
    m_spin[i] = new QSpinBox(seg);
    // The range is set before the value so the default lands inside it.
    m_spin[i]->setRange(kSpins[i].lo, kSpins[i].hi);
    m_spin[i]->setValue(kSpins[i].dflt);
    s->addWidget(new QLabel(QString::fromLatin1(labels[i]), seg), 1 + i, 0);
    s->addWidget(m_edit[i], 1 + i, 1);
    s->addWidget(m_spin[i], 1 + i, 2);
  }
  m_track = new QCheckBox(QStringLiteral("Surf Track M-Cubes"), seg);
  s->addWidget(m_track, 5, 0, 1, 3);
  auto* files = new QHBoxLayout();
  auto* save = new QPushButton(QStringLiteral("Save Contours"), seg);
  auto* load = new QPushButton(QStringLiteral("Load Contours"), seg);
  files->addWidget(save);
  files->addWidget(load);
  s->addLayout(files, 6, 0, 1, 3);
  auto* kernels = new QHBoxLayout();
  const char* kernelNames[3] = {"|x|^3", "|x|^4log|x|", "|x|^5"};
  for (int i = 0; i < 3; ++i) {
    m_kernel[i] = new QRadioButton(QString::fromLatin1(kernelNames[i]), seg);
    kernels->addWidget(m_kernel[i]);
  }
  s->addLayout(kernels, 7, 0, 1, 3);
  auto* note = new QLabel(QString::fromUtf8("!!see below※!!\n※set 10×w^c in the paper. The paper supposes the volume is "
                                            "normalized in (1,1,1). but this implementation normalize the volume in "
                                            "(10,10,10)."),
                          seg);
  note->setWordWrap(true);
  s->addWidget(note, 8, 0, 1, 3);
  top->addWidget(seg);

  auto* end = new QHBoxLayout();
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  auto* finish = new QPushButton(QStringLiteral("Finish"), this);
  end->addWidget(cancel);
  end->addWidget(finish);
  top->addLayout(end);

  // Every view is redrawn after the canvas changes.
  t_onClicked(m_canvas[0], this, [] { mode().setCanvasXY(); redrawAll(); });
  t_onClicked(m_canvas[1], this, [] { mode().setCanvasYZ(); redrawAll(); });
  t_onClicked(m_canvas[2], this, [] { mode().setCanvasZX(); redrawAll(); });
  for (QCheckBox* b : {m_showFore, m_showSurf, m_showCont}) t_onClicked(b, this, [] { redrawMain(); });
  t_onClicked(m_newContour, this, [this](bool on) { onNewContour(on); });
  t_onClicked(m_store, this, [] { mode().storeContour(); });
  t_onClicked(m_drop, this, [] { mode().cancelContour(); });
  t_onClicked(m_flip, this, [] { mode().flipSide(); });
  t_onClicked(m_closed, this, [](bool on) { mode().setClosed(on); });
  t_onClicked(update, this, [] { mode().startRegionUpdate(false); });
  for (int i = 0; i < 4; ++i) {
    const Spin sp = static_cast<Spin>(i);
    // The row's Spin is captured by value, so each lambda keeps its own row.
    t_onSignal(m_spin[i], qOverload<int>(&QSpinBox::valueChanged), this, [this, sp] { onSpin(sp); });
    // A typed coefficient moves its spin as soon as it parses; the edit shows the spin's value
    // when editing ends.  Nothing changes while the mode computes.
    m_pair[i] = new TEditPair(m_edit[i], m_spin[i], i == kInterval ? 1 : 2);
    // Refuses with the same busy text that onSpin and onKernel show.
    m_pair[i]->gate = [] {
      if (!mode().isComputing()) return true;
      t_info(StateSegContMesh::kPanelBusyMessage);
      return false;
    };
    // onEdit records the position and updates the mode without its own busy check; the gate above
    // covers that case.
    m_pair[i]->onTyped = [this, sp](bool) { onEdit(sp); };
  }
  // Radio index i gives kernel code i + 1, so codes run from 1 to 3 and onKernel indexes m_kernel
  // with code − 1.
  for (int i = 0; i < 3; ++i) t_onClicked(m_kernel[i], this, [this, i] { onKernel(i + 1); });
  t_onClicked(save, this, [this] { onSave(); });
  t_onClicked(load, this, [this] { onLoad(); });
  t_onClicked(cancel, this, [] { mode().cancel(); });
  t_onClicked(finish, this, [] { mode().finish(); });

  // Start values without showing the panel (panels are created hidden).
  setStartValues();
}

QPushButton* TDlgSegContMesh::button(const QString& caption) const {
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->text() == caption) return b;
  return nullptr;
}

// Matches the caption exactly and returns the first checkbox found, or null when none matches.
QCheckBox* TDlgSegContMesh::check(const QString& caption) const {
  for (QCheckBox* b : findChildren<QCheckBox*>())
    if (b->text() == caption) return b;
  return nullptr;
}

void TDlgSegContMesh::writeEdit(Spin s, bool oneDecimal) {
  char buf[64];
  // The value is position × scale, with one or two decimals: an interval position of 55 with
  // oneDecimal gives "5.5", and a colour position of 125 gives "1.25".
  std::snprintf(buf, sizeof buf, oneDecimal ? "%.1f" : "%.2f", m_spin[s]->value() * kSpins[s].scale);
  // onSpin returns early while m_updating is set, so changes made during the text update are not
  // taken as user input.
  m_updating = true;
  m_edit[s]->setText(QString::fromLatin1(buf));
  m_updating = false;
}

void TDlgSegContMesh::updateControls() {
  // Each call resets the panel to its start values.
  showPanel();
  setStartValues();
}

void TDlgSegContMesh::setStartValues() {
  // Both m_updating and the blockers keep these resets out of onSpin. m_spinWas takes each default
  // so that a later refused change returns to it.
  m_updating = true;
  for (int i = 0; i < 4; ++i) {
    const QSignalBlocker block(m_spin[i]);
    m_spin[i]->setRange(kSpins[i].lo, kSpins[i].hi);
    m_spin[i]->setValue(kSpins[i].dflt);
    m_spinWas[i] = kSpins[i].dflt;
  }
  m_updating = false;
  // All four rows, interval included, are written here with two decimals; onSpin and
  // setSpinPositions write the interval with one.
  for (int i = 0; i < 4; ++i) writeEdit(static_cast<Spin>(i), false);
  for (QCheckBox* b : {m_showFore, m_showSurf, m_showCont, m_auto, m_track}) b->setChecked(true);
  m_closed->setChecked(false);
  {
    const QSignalBlocker block(m_newContour);
    m_newContour->setChecked(false);
  }
  // Kernel code 1 pairs with the first radio button.
  m_kernelCode = 1;
  m_kernel[0]->setChecked(true);
  // No contour is open at start, so the canvas and New Contour buttons are enabled and the contour
  // buttons are disabled.
  updateContourButtons();
}

void TDlgSegContMesh::updateContourButtons() {
  // While a new contour is open, the canvases and New Contour are disabled, so neither a canvas
  // change nor a second contour can begin before store or cancel.
  const bool on = isNewContour();
  for (QPushButton* b : m_canvas) b->setEnabled(!on);
  m_newContour->setEnabled(!on);
  m_store->setEnabled(on);
  m_drop->setEnabled(on);
  m_closed->setEnabled(on);
  m_flip->setEnabled(on);
}

bool TDlgSegContMesh::isNewContour() const { return m_newContour->isChecked(); }

void TDlgSegContMesh::setNewContour(bool on) {
  // Blocked so the mode's answer can be shown without re-entering onNewContour.
  const QSignalBlocker block(m_newContour);
  m_newContour->setChecked(on);
}

void TDlgSegContMesh::setClosedCheck(bool on) { m_closed->setChecked(on); }
bool TDlgSegContMesh::isAutoUpdate() const { return m_auto->isChecked(); }
bool TDlgSegContMesh::isSurfaceTrack() const { return m_track->isChecked(); }
bool TDlgSegContMesh::showForeground() const { return m_showFore->isChecked(); }
bool TDlgSegContMesh::showSurface() const { return m_showSurf->isChecked(); }
bool TDlgSegContMesh::showContours() const { return m_showCont->isChecked(); }
int TDlgSegContMesh::kernel() const { return m_kernelCode; }
int TDlgSegContMesh::spinPosition(Spin s) const { return m_spin[s]->value(); }

void TDlgSegContMesh::setSpinPositions(int colour, int interval, int blend, int normal) {
  // The order colour, interval, blend, normal matches kSpins and the rows.
  const int pos[4] = {colour, interval, blend, normal};
  for (int i = 0; i < 4; ++i) {
    {
      const QSignalBlocker block(m_spin[i]);
      m_spin[i]->setValue(pos[i]);  // clamped to the range
    }
    // The value is read back so the clamped position is recorded: an interval of 20 becomes 40,
    // and its edit shows 4.0.
    m_spinWas[i] = m_spin[i]->value();
    writeEdit(static_cast<Spin>(i), i == kInterval);
  }
}

void TDlgSegContMesh::onNewContour(bool checked) {
  std::fprintf(stderr, "here sfklarjfa %d \n", checked ? 1 : 0);
  // New Contour is disabled while checked, so normally only a check arrives; an uncheck changes
  // nothing.
  if (!checked) {
    std::fprintf(stderr, "error error error error\n");
    return;
  }
  // The box shows whether addNewContour made a contour; when it refuses, the box stays off and the
  // canvas buttons stay enabled.
  setNewContour(mode().addNewContour());
  updateContourButtons();
  m_closed->setChecked(false);
  redrawAll();
}

void TDlgSegContMesh::onSpin(Spin s) {
  // Skips the valueChanged emitted during writeEdit and setStartValues.
  if (m_updating) return;
  // While computing, the spin returns to its last accepted position, under a blocker so the revert
  // does not re-enter here.
  if (mode().isComputing()) {
    t_info(StateSegContMesh::kPanelBusyMessage);
    // The coefficient stays what the running computation was given.
    const QSignalBlocker block(m_spin[s]);
    m_spin[s]->setValue(m_spinWas[s]);
    return;
  }
  m_spinWas[s] = m_spin[s]->value();
  writeEdit(s, s == kInterval);
  // The mode re-reads every coefficient and the kernel from the panel.
  mode().updateParamsFromDlg();
  redrawMain();
}

void TDlgSegContMesh::onEdit(Spin s) {
  m_spinWas[s] = m_spin[s]->value();
  mode().updateParamsFromDlg();
}

void TDlgSegContMesh::onKernel(int code) {
  if (mode().isComputing()) {
    t_info(StateSegContMesh::kPanelBusyMessage);
    // The previous radio button is checked again, and m_kernelCode stays what the running
    // computation was given.
    m_kernel[m_kernelCode - 1]->setChecked(true);
    return;
  }
  m_kernelCode = code;
  m_kernel[code - 1]->setChecked(true);
  mode().updateParamsFromDlg();
}

void TDlgSegContMesh::onSave() {
  const std::string path = t_prompts().saveFile("Save Contours", kFilter, "");
  // An empty path means the dialog was cancelled.
  if (path.empty()) return;
  mode().saveContours(withExtension(path));
}

void TDlgSegContMesh::onLoad() {
  const std::vector<std::string> files = t_prompts().openFiles("Load Contours", kFilter, false);
  if (files.empty()) return;
  // Only the first chosen file is loaded, with the extension appended as on save. Every view is
  // redrawn whatever the load returns.
  mode().loadContours(withExtension(files[0]));
  redrawAll();
}
