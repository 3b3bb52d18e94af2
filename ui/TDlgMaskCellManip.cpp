/*
 * Shows one button per operation on a single mask id, two buttons per grid row. Most handlers hand
 * the work to the shared TMaskIdTable, then call finish(), which redraws the views and closes the
 * dialog as accepted. Merge, move and membrane first ask for a second id through a TDlgMaskManip
 * chooser and then run the matching refusalOf* check. That check returns an empty string when the
 * operation is allowed, or else a message that t_warn shows. Delete asks OK/Cancel first. The
 * exports go through TCore and close without the redraw. Cancel closes the dialog as rejected.
 */
#include "ui/TDlgMaskCellManip.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

#include "core/ModeViewHost.h"
#include "core/TCore.h"
#include "platform/Prompt.h"
#include "ui/TDlgMaskManip.h"
#include "ui/panel_button.h"

#include "volume/TMaskIdTable.h"

namespace {
// Ids 1..255 are regions and 0 is the background. Anything outside 0..255 fails too, so
// isRegion(0) and isRegion(256) are both false.
bool isRegion(int id) { return id >= 1 && id <= 255; }
}  // namespace

TDlgMaskCellManip::TDlgMaskCellManip(int id, QWidget* parent) : QDialog(parent), m_id(id) {
  setWindowTitle(QStringLiteral("Mask Region Edit DLG"));
  setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
  auto* layout = new QVBoxLayout(this);
  char text[64];
  std::snprintf(text, sizeof text, "Edit %d-th Region", id);
  auto* title = new QLabel(QString::fromLatin1(text), this);
  title->setObjectName(QStringLiteral("title"));
  layout->addWidget(title);
  auto* grid = new QGridLayout();
  layout->addLayout(grid);
  struct Row {
    int id;
    const char* caption;
    void (TDlgMaskCellManip::*handler)();
  };
  const Row rows[] = {
      {1170, "Merge", &TDlgMaskCellManip::OnMerge},
      {1171, "Move", &TDlgMaskCellManip::OnMove},
      {1173, "Delete", &TDlgMaskCellManip::OnDelete},
      {1176, "Erosion (痩せる)", &TDlgMaskCellManip::OnErode},
      {1205, "Dilate 太る-他領域に浸食", &TDlgMaskCellManip::OnDilateInvade},
      {1204, "Dilate 太る-他領域に浸食しない", &TDlgMaskCellManip::OnDilateKeep},
      {1207, "Num of disconnected regions", &TDlgMaskCellManip::OnCountParts},
      {1206, "Divide disconnected regions", &TDlgMaskCellManip::OnSplitParts},
      {1210, "Divide disconnected regions (top3)", nullptr},
      {1188, "Export as Obj", &TDlgMaskCellManip::OnExportObj},
      {1190, "Export as STL", &TDlgMaskCellManip::OnExportStl},
      {1208, "Membrane (2 voxels)", &TDlgMaskCellManip::OnMembrane},
      {1186, "cancel", nullptr},
  };
  // Row k of the table lands at grid row k/2, column k%2. For example, the fifth entry (k=4) sits
  // at row 2, column 0.
  int k = 0;
  for (const Row& r : rows) {
    QPushButton* b = addButton(r.id, r.caption, r.handler);
    grid->addWidget(b, k / 2, k % 2);
    ++k;
  }
  // Cancel's row has a null handler, so its click is connected here, after the loop, and found
  // again by its command id.
  connect(button(1186), &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
}

// Buttons are named "button<commandId>" and kept in m_buttons so that button() can find them by
// command id. Auto-default is off, so no button becomes the dialog's default.
QPushButton* TDlgMaskCellManip::addButton(int commandId, const char* caption,
                                          void (TDlgMaskCellManip::*handler)()) {
  auto* b = new QPushButton(QString::fromUtf8(caption), this);
  b->setObjectName(QStringLiteral("button%1").arg(commandId));
  b->setAutoDefault(false);
  if (handler) t_onClicked(b, this, [this, handler] { (this->*handler)(); });
  m_buttons.emplace_back(commandId, b);
  return b;
}

// Searches linearly in the order the buttons were added, and returns nullptr for a command id that
// is not in the table.
QPushButton* TDlgMaskCellManip::button(int commandId) const {
  for (const auto& p : m_buttons)
    if (p.first == commandId) return p.second;
  return nullptr;
}

// Return, Enter and Escape are accepted and dropped before QDialog sees them. Without this, Escape
// would reject the dialog, and the dialog must end only through its buttons.
void TDlgMaskCellManip::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);
}

// Redraws only when a mode view host exists. It closes the dialog as accepted whatever the
// operation did, including a refusal.
void TDlgMaskCellManip::finish() {
  if (TModeViewHost* h = t_modeViewHost()) h->redrawAll();
  done(QDialog::Accepted);
}

// target is reset to -1 before the chooser writes it. The result is true only when the chooser was
// accepted and the picked id lies in 0..255.
bool TDlgMaskCellManip::pickTarget(const char* title, int& target) {
  TDlgMaskManip chooser(title, this);
  target = -1;
  return chooser.runPickOne(target) && target >= 0 && target <= 255;
}

// Only the target is checked as a region. For example, move(5,0) is refused, while move(0,5)
// passes both checks.
std::string TDlgMaskCellManip::refusalOfMove(int a, int b) {
  // Moving the background relabels every background voxel; the table does that.
  if (!isRegion(b)) return "A region cannot be moved into the background (id 0).";
  if (a == b) return "A region cannot be moved onto itself.";
  return std::string();
}

// Only the same id on both sides is refused, so merge(3,0) and merge(0,3) are both allowed.
std::string TDlgMaskCellManip::refusalOfMerge(int a, int b) {
  // Merging the background into a region turns every background voxel into it; the table does
  // that.
  if (a == b) return "A region cannot be merged into itself.";
  return std::string();
}

std::string TDlgMaskCellManip::refusalOfDelete(int a) {
  if (!isRegion(a)) return "The background (id 0) cannot be deleted.";
  return std::string();
}

// The region check comes first. So (0,0) gets the background message, and (2,2) gets the
// self-membrane message.
std::string TDlgMaskCellManip::refusalOfMembrane(int a, int b) {
  if (!isRegion(a) || !isRegion(b)) return "A membrane needs two regions other than the background (id 0).";
  if (a == b) return "A region cannot be its own membrane.";
  return std::string();
}

// A cancelled chooser, or one with no valid pick, changes nothing, but finish() still redraws and
// closes.
void TDlgMaskCellManip::OnMerge() {
  int target;
  if (pickTarget("統合先の領域IDを選択してください", target)) {
    const std::string why = refusalOfMerge(m_id, target);
    if (!why.empty())
      t_warn(why);
    else
      TMaskIdTable::getInst().mergeRegion(uint32_t(m_id), uint32_t(target));
  }
  finish();
}

void TDlgMaskCellManip::OnMove() {
  int target;
  if (pickTarget("移動先の領域IDを選択してください", target)) {
    const std::string why = refusalOfMove(m_id, target);
    if (!why.empty()) {
      t_warn(why);
    } else {
      // Onto a region in use, the target's surface is built from both regions' voxels.
      TMaskIdTable::getInst().moveRegion(m_id, target);
    }
  }
  finish();
}

// The confirmation comes before the refusal check. So asking to delete id 0 still shows the
// prompt, and only then warns.
void TDlgMaskCellManip::OnDelete() {
  char text[128];
  std::snprintf(text, sizeof text, "the system delete mask id %d\n", m_id);
  if (t_askOkCancel(text)) {
    const std::string why = refusalOfDelete(m_id);
    if (!why.empty())
      t_warn(why);
    else
      TMaskIdTable::getInst().deleteRegion(m_id);
  }
  finish();
}

void TDlgMaskCellManip::OnErode() {
  TMaskIdTable::getInst().erodeRegion(uint32_t(m_id));
  finish();
}

// true is passed for the button whose caption invades other regions; the Keep variant below passes
// false.
void TDlgMaskCellManip::OnDilateInvade() {
  TMaskIdTable::getInst().dilateRegion(uint32_t(m_id), true);
  finish();
}

void TDlgMaskCellManip::OnDilateKeep() {
  TMaskIdTable::getInst().dilateRegion(uint32_t(m_id), false);
  finish();
}

void TDlgMaskCellManip::OnCountParts() {
  TMaskIdTable::getInst().countParts(uint8_t(m_id));
  finish();
}

void TDlgMaskCellManip::OnSplitParts() {
  // The table explains its own refusal (not enough free ids).  Dividing the background gives
  // each of its parts a free id.
  TMaskIdTable::getInst().splitParts(uint32_t(m_id));
  finish();
}

// Passes 0 for OBJ and 1 for STL (below). Both close as accepted without the view redraw that
// finish() does.
void TDlgMaskCellManip::OnExportObj() {
  TCore::getInst().exportRegionMesh(0, m_id);
  done(QDialog::Accepted);
}

void TDlgMaskCellManip::OnExportStl() {
  TCore::getInst().exportRegionMesh(1, m_id);
  done(QDialog::Accepted);
}

void TDlgMaskCellManip::OnMembrane() {
  int target;
  if (pickTarget("膜を作る領域のIDを選択してください", target)) {
    const std::string why = refusalOfMembrane(m_id, target);
    if (!why.empty())
      t_warn(why);
    else
      TMaskIdTable::getInst().generateMembrane(uint32_t(m_id), uint32_t(target), 4.1);
  }
  finish();
}
