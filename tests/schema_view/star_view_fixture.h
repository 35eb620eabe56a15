/*
 * Builds a shown StarDiagramView that already holds a diagram, and sends it synthetic wheel and
 * mouse events so tests can compare its transform with the fitting one. shownView sizes and shows
 * the view, sets the diagram, then runs queued events, so the deferred fit has happened before a
 * test reads the transform. The event helpers deliver straight to the widget with sendEvent, so
 * each takes effect before it returns.
 */
#pragma once
// A shown star diagram view and the input a user gives it.
#include "schema_view/star_diagram_view.h"
#include "schema/star_fixtures.h"
#include "support/await.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <memory>

namespace tavrel::starfix {

// Lets the deferred fits run.
inline void settle() {
  // Each pass handles the events queued so far. Repeating it lets events posted by those handlers
  // run as well.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

inline std::unique_ptr<StarDiagramView> shownView(QSize size = QSize(900, 700), const QString& centre = "Contact",
                                                  const SObjectDescribe& describe = contactDescribe()) {
  auto view = std::make_unique<StarDiagramView>();
  view->resize(size);
  // The view is shown before it gets its diagram, because a hidden view keeps the identity
  // transform until it is shown.
  view->show();
  view->setDiagram(centre, describe);
  settle();
  return view;
}

// The transform that fits the view's whole diagram into it.
inline QTransform fitOf(const StarDiagramView& v) {
  // Needs a laid-out view, since both starLayout() and fitTransform's result are dereferenced
  // without a check.
  return *fitTransform(v.starLayout()->contentBounds, QSizeF(v.size()));
}

inline void wheel(QWidget* w, QPointF at, int angleY, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  // angleY is in Qt's eighths of a degree, and 120 is one notch, which the tests expect to scale
  // by 1.1. The pixel delta is left empty.
  QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, angleY), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &e);
}

inline void mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons = Qt::LeftButton) {
  // The changing button is always the left one. `buttons` gives what is held afterwards, so a
  // release passes Qt::NoButton.
  QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

inline void click(QWidget* w, QPointF at) {
  mouse(w, QEvent::MouseButtonPress, at);
  mouse(w, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

inline void drag(QWidget* w, QPointF from, QPointF to) {
  mouse(w, QEvent::MouseButtonPress, from);
  // A midpoint move comes first, so the view sees a motion between press and release. For example,
  // (400,300) to (430,280) passes (415,290).
  mouse(w, QEvent::MouseMove, (from + to) / 2);
  mouse(w, QEvent::MouseMove, to);
  mouse(w, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// Where a Fields button's centre is on screen.
inline QPointF buttonOnScreen(const StarDiagramView& view, const QString& key) {
  for (const StarFieldsButton& b : view.starLayout()->fieldsButtons) {
    if (b.key == key) return view.viewTransform().map(b.rect.center());
  }
  // A key with no button gives (-1,-1), a point outside the view.
  return {-1, -1};
}

}  // namespace tavrel::starfix
