#include "view/TTransFuncEditor.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "view/TDlgVisParam.h"
#include "view/input_floor.h"

namespace {

// The box's mouse input edits the transfer functions under the floor for running out of memory:
// a press or a double click begins a user action, the moves, the release and the wheel steps
// belong to the one before them.  A failure lets go of the stroke or the point being dragged.
template <class Handler>
void underFloor(TDlgVisParam* panel, const char* where, Handler&& handler) {
  t_memoryFloor(where, static_cast<Handler&&>(handler), [panel] {
    try {
      panel->OnLButtonUp(QPoint());
    } catch (...) {
      // Without memory for the repaint the stroke has still been let go.
    }
  });
}

}  // namespace

TTransFuncBox::TTransFuncBox(TDlgVisParam* panel, int box, QWidget* parent)
    : QWidget(parent), m_panel(panel), m_box(box) {
  setFocusPolicy(Qt::ClickFocus);
  setMouseTracking(false);
}

QPoint TTransFuncBox::toPanel(QPointF p) const {
  // The boxes' rectangles are given in the panel's client coordinates, which are those of the
  // box's parent also when the panel scrolls its contents.
  return mapToParent(p.toPoint());
}

void TTransFuncBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  t_paintFloor("a transfer-function box's paint", [&] { m_panel->paintEditorBox(m_box, painter); });
}

void TTransFuncBox::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  t_beginUserAction();
  underFloor(m_panel, "a transfer-function box's press", [&] { m_panel->OnLButtonDown(toPanel(e->position())); });
}

void TTransFuncBox::mouseMoveEvent(QMouseEvent* e) {
  underFloor(m_panel, "a transfer-function box's stroke", [&] { m_panel->OnMouseMove(toPanel(e->position())); });
}

void TTransFuncBox::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  underFloor(m_panel, "a transfer-function box's release", [&] { m_panel->OnLButtonUp(toPanel(e->position())); });
}

void TTransFuncBox::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  t_beginUserAction();
  underFloor(m_panel, "a transfer-function box's double click",
             [&] { m_panel->OnLButtonDblClk(toPanel(e->position())); });
}

void TTransFuncBox::wheelEvent(QWheelEvent* e) {
  underFloor(m_panel, "a transfer-function box's wheel",
             [&] { m_panel->OnMouseWheel(toPanel(e->position()), e->angleDelta().y()); });
  e->accept();
}
