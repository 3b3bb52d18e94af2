/*
 * Builds the two-step panel of StateSegCMeshZel and forwards its clicks to that mode's single
 * instance. Step 1 offers only the checkable Step2 button. Step 2 holds plane navigation, contour
 * editing, the surface computations, one weight setting and the file buttons. setStep2 and
 * setContourStarted decide which controls are enabled. Each of their check-state changes is made
 * under a signal blocker, so the click handlers run only for user clicks. The mode drives the
 * panel back through these setters, which is why onStep2 and onStart leave the final check state
 * to the mode.
 */
#include "modes/contour/TDlgSegCMeshZel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cstdio>
#include <string>

#include "core/ModeViewHost.h"
#include "modes/contour/StateSegCMeshZel.h"
#include "platform/Prompt.h"
#include "ui/edit_sync.h"
#include "ui/panel_button.h"

namespace {

// Every handler reaches the mode through getInst; the panel keeps no pointer of its own.
StateSegCMeshZel& mode() { return *StateSegCMeshZel::getInst(); }

void redrawAll() {
  // Without a view host nothing is redrawn.
  if (TModeViewHost* h = t_modeViewHost()) h->redrawAll();
}

constexpr const char* kFilter = "step2 file (*.kestrnContMeshS2)";

// The chosen path with the contour-file extension when it has another one.
std::string withExtension(std::string path) {
  const std::string ext = ".kestrnContMeshS2";
  // Appends the extension unless the path already ends in it: "a" becomes "a.kestrnContMeshS2",
  // while "b.kestrnContMeshS2" is kept as it is. A path shorter than the extension is always
  // extended.
  if (path.size() < ext.size() || path.compare(path.size() - ext.size(), ext.size(), ext) != 0) path += ext;
  return path;
}

// The captions are UTF-8 literals, so they are converted from UTF-8 rather than Latin-1.
QString u8(const char* s) { return QString::fromUtf8(s); }

}  // namespace

TDlgSegCMeshZel::TDlgSegCMeshZel() : TModePanel(QStringLiteral("Dialog")) {
  setObjectName(QStringLiteral("TDlgSegCMeshZel"));
  auto* top = new QVBoxLayout(this);

  auto* step1 = new QGroupBox(u8("Step 1 \"軸の指定\""), this);
  auto* s1 = new QVBoxLayout(step1);
  s1->addWidget(new QLabel(u8("shift+左 double clicで\n点を指定 (２個)"), step1));
  m_step2 = new QPushButton(u8("Step2 へ"), step1);
  m_step2->setCheckable(true);
  s1->addWidget(m_step2);
  top->addWidget(step1);

  auto* step2 = new QGroupBox(u8("Step 2 \"Set&&Modify Contours\""), this);
  auto* g = new QGridLayout(step2);
  m_back = new QPushButton(u8("Step1に戻る"), step2);
  m_next = new QPushButton(u8("次の面へ(q)"), step2);
  m_prev = new QPushButton(u8("前の面へ(w)"), step2);
  m_initPlanes = new QPushButton(u8("面位置初期化"), step2);
  m_initView = new QPushButton(u8("視点初期化"), step2);
  m_showSurf = new QCheckBox(u8("境界面表示"), step2);
  m_showRegion = new QCheckBox(u8("抽出領域表示"), step2);
  m_start = new QPushButton(u8("輪郭作成開始"), step2);
  m_start->setCheckable(true);
  m_register = new QPushButton(u8("登録"), step2);
  m_flip = new QPushButton(u8("反転"), step2);
  m_discard = new QPushButton(u8("破棄"), step2);
  m_hrbf = new QPushButton(u8("境界面計算"), step2);
  m_rbf = new QPushButton(u8("境界面計算(RBF)"), step2);
  m_save = new QPushButton(u8("輪郭 Save"), step2);
  m_load = new QPushButton(u8("輪郭 Load"), step2);
  m_edit = new QLineEdit(step2);
  m_spin = new QSpinBox(step2);
  // This range bounds every weight position; setWeightPosition relies on the spin to clamp values
  // outside it.
  m_spin->setRange(1, 500);
  m_spin->setValue(200);
  g->addWidget(m_back, 0, 0, 1, 2);
  g->addWidget(m_next, 1, 0);
  g->addWidget(m_prev, 1, 1);
  g->addWidget(m_initPlanes, 2, 0);
  g->addWidget(m_initView, 2, 1);
  g->addWidget(m_showSurf, 3, 0);
  g->addWidget(m_showRegion, 3, 1);
  g->addWidget(m_start, 4, 0, 1, 2);
  g->addWidget(new QLabel(u8("shift+左 clickで点を追加"), step2), 5, 0, 1, 2);
  g->addWidget(new QLabel(u8("shift+右 clickで点を削除"), step2), 6, 0, 1, 2);
  g->addWidget(m_register, 7, 0);
  g->addWidget(m_flip, 7, 1);
  g->addWidget(m_discard, 8, 0);
  g->addWidget(new QLabel(QStringLiteral("Wcol"), step2), 9, 0);
  auto* w = new QHBoxLayout();
  w->addWidget(m_edit);
  w->addWidget(m_spin);
  g->addLayout(w, 9, 1);
  g->addWidget(m_hrbf, 10, 0);
  g->addWidget(m_rbf, 10, 1);
  g->addWidget(m_save, 11, 0);
  g->addWidget(m_load, 11, 1);
  top->addWidget(step2);
  auto* finish = new QPushButton(QStringLiteral("Finish"), this);
  top->addWidget(finish);

  t_onClicked(m_step2, this, [this](bool on) { onStep2(on); });
  t_onClicked(m_back, this, [this] {
    if (!isStep2()) {
      std::fprintf(stderr, "strange Error !!\n");
      return;
    }
    mode().backToStep1();
  });
  t_onClicked(m_next, this, [] { mode().nextPlane(); });
  t_onClicked(m_prev, this, [] { mode().prevPlane(); });
  t_onClicked(m_initPlanes, this, [] { mode().initPlanes(); });
  t_onClicked(m_initView, this, [] { mode().initViewpoint(); });
  for (QCheckBox* b : {m_showSurf, m_showRegion}) t_onClicked(b, this, [] { redrawAll(); });
  t_onClicked(m_start, this, [this](bool on) { onStart(on); });
  t_onClicked(m_register, this, [] { mode().registerContour(); });
  t_onClicked(m_flip, this, [] { mode().flipSide(); });
  t_onClicked(m_discard, this, [] { mode().discardContour(); });
  t_onClicked(m_hrbf, this, [] { mode().calcSurfaceHrbf(); });
  t_onClicked(m_rbf, this, [] { mode().calcSurfaceRbf(); });
  t_onClicked(m_save, this, [this] { onSave(); });
  t_onClicked(m_load, this, [this] { onLoad(); });
  t_onClicked(finish, this, [] { mode().finish(); });
  // Any change of the spin, whether typed or stepped, refreshes the edit. Programmatic changes
  // block this signal and call writeEdit themselves.
  connect(m_spin, qOverload<int>(&QSpinBox::valueChanged), this, [this] { writeEdit(); });
  // The typed weight moves the spin as soon as it parses; the edit shows the spin's value when
  // editing ends.
  m_pair = new TEditPair(m_edit, m_spin, 2);

  // Start values without showing the panel (panels are created hidden).
  setStartValues();
}

// Returns the first button in findChildren order whose caption matches exactly, ampersands
// included, or null when none does.
QPushButton* TDlgSegCMeshZel::button(const QString& caption) const {
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b->text() == caption) return b;
  return nullptr;
}

void TDlgSegCMeshZel::writeEdit() { m_pair->showPosition(); }

void TDlgSegCMeshZel::updateControls() {
  // Each call resets the controls to their start values, so nothing shown during an earlier entry
  // carries over.
  showPanel();
  setStartValues();
}

void TDlgSegCMeshZel::setStartValues() {
  {
    // Blocked so the reset bypasses the valueChanged handler; the edit is refreshed explicitly
    // just below.
    const QSignalBlocker block(m_spin);
    m_spin->setValue(200);
  }
  writeEdit();
  m_showSurf->setChecked(true);
  m_showRegion->setChecked(true);
  setStep2(false);
}

bool TDlgSegCMeshZel::isStep2() const { return m_step2->isChecked(); }

void TDlgSegCMeshZel::setStep2(bool on) {
  {
    const QSignalBlocker block(m_step2);
    m_step2->setChecked(on);
  }
  // Once step 2 is reached the Step2 button is disabled, so a click cannot uncheck it; returning
  // goes through m_back and the mode.
  m_step2->setEnabled(!on);
  // The contour buttons are left to setContourStarted, called at the end. It reads isStep2, so the
  // check state must already be set above.
  for (QWidget* c : std::initializer_list<QWidget*>{m_back, m_initView, m_next, m_prev, m_initPlanes, m_start, m_hrbf,
                                                     m_rbf, m_edit, m_spin, m_showSurf, m_showRegion})
    c->setEnabled(on);
  // The file buttons stay enabled: saving tells why it is refused in step 1, and a loaded file
  // brings its own axis.
  setContourStarted(false);
}

bool TDlgSegCMeshZel::isContourStarted() const { return m_start->isChecked(); }

void TDlgSegCMeshZel::setContourStarted(bool on) {
  {
    const QSignalBlocker block(m_start);
    m_start->setChecked(on);
  }
  const bool step2 = isStep2();
  // Navigation and Start need step 2 with no contour started; register, flip and discard need step
  // 2 with one started. The two groups are therefore never enabled together.
  for (QWidget* c : std::initializer_list<QWidget*>{m_next, m_prev, m_initPlanes, m_start}) c->setEnabled(step2 && !on);
  for (QWidget* c : std::initializer_list<QWidget*>{m_register, m_flip, m_discard}) c->setEnabled(step2 && on);
}

bool TDlgSegCMeshZel::showSurface() const { return m_showSurf->isChecked(); }
void TDlgSegCMeshZel::setShowSurface(bool on) { m_showSurf->setChecked(on); }
bool TDlgSegCMeshZel::showRegion() const { return m_showRegion->isChecked(); }
void TDlgSegCMeshZel::setShowRegion(bool on) { m_showRegion->setChecked(on); }
int TDlgSegCMeshZel::weightPosition() const { return m_spin->value(); }

void TDlgSegCMeshZel::setWeightPosition(int pos) {
  {
    const QSignalBlocker block(m_spin);
    m_spin->setValue(pos);  // clamped to the range
  }
  // Called explicitly because the blocked spin emitted no valueChanged to refresh the edit.
  writeEdit();
}

void TDlgSegCMeshZel::onStep2(bool checked) {
  // The button is disabled while checked, so an uncheck arrives only unexpectedly; the check is
  // restored and step 2 is kept.
  if (!checked) {
    std::fprintf(stderr, "strange Error !!\n");
    setStep2(true);
    return;
  }
  mode().goStep2();  // puts the panel into the step it reached
}

void TDlgSegCMeshZel::onStart(bool checked) {
  // A start is accepted only from an unchecked box in step 2. Otherwise the box returns to its
  // previous state, the inverse of checked.
  if (!checked || !isStep2()) {
    std::fprintf(stderr, "strange error !\n");
    setContourStarted(!checked);
    return;
  }
  {
    // Unchecked before the call, so a start the mode refuses leaves the box off.
    const QSignalBlocker block(m_start);
    m_start->setChecked(false);
  }
  mode().startContour();  // checks the box again when the contour starts
}

void TDlgSegCMeshZel::onSave() {
  const std::string path = t_prompts().saveFile(u8("輪郭 Save").toStdString(), kFilter, "");
  // An empty path means the dialog was cancelled.
  if (path.empty()) return;
  mode().saveContours(withExtension(path));
}

void TDlgSegCMeshZel::onLoad() {
  const std::vector<std::string> files = t_prompts().openFiles(u8("輪郭 Load").toStdString(), kFilter, false);
  if (files.empty()) return;
  // Only the first chosen file is loaded, with the extension appended as on save. The views are
  // redrawn whatever the load returns.
  mode().loadContours(withExtension(files[0]));
  redrawAll();
}
