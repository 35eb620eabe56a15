#pragma once
// Pieces the workspace tabs (Query, Search, Apex) build their top area from:
// the outlined connection field, the line telling the active connection's
// sign-in state, the fold of the controls on narrow windows and the height
// the controls may take on a short tab.
#include <QObject>
#include <QString>

#include <functional>

class QBoxLayout;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QVariantAnimation;
class QWidget;

namespace tavrel {

class AuthController;
class ConnectionPicker;
class ConnectionsController;

// A row added to `into` with `top` px of space above what it holds; its
// layout, for the content (hiding the row, parentWidget(), hides both).
// Made in place before it is filled, so what goes in takes its style once
// instead of again with every box it moves into.
QVBoxLayout* spacedRow(QBoxLayout* into, int top);

// The scrolling top area of a workspace tab, a column of the title, the
// "Edit …" button offered while the controls are folded, and the block of
// controls, whose layout the tab fills. Object names start with `prefix`.
struct WorkspaceTop {
  QScrollArea* scroll = nullptr;
  QWidget* content = nullptr;
  QWidget* editRow = nullptr;
  QPushButton* editButton = nullptr;
  QWidget* block = nullptr;
  QVBoxLayout* blockLayout = nullptr;
};
WorkspaceTop buildWorkspaceTop(const QString& prefix, const QString& title, const QString& editText,
                               int gapBelowEdit, QWidget* parent);

// "Hide controls", "Hide editor": the text button that folds the controls.
QPushButton* foldButton(const QString& text, const QString& objectName, QWidget* parent);

// The plain, wrapping line below the connection picker.
QLabel* statusLine(const QString& objectName, QWidget* parent);

// The rounded box around a workspace editor, `inset` px around it.
QFrame* editorFrame(const QString& objectName, int inset, QWidget* parent);

// A workspace editor's look inside that box: no frame of its own, wrapping at
// the width, `hint` in a faint colour while empty, Tab typed rather than
// moving the focus.
void styleWorkspaceEditor(QPlainTextEdit* editor, const QString& hint);

// An outlined field labelled "Connection" around the picker `makePicker`
// makes inside it.
QFrame* connectionField(QWidget* parent, const std::function<ConnectionPicker*(QWidget* field)>& makePicker);

// "No active connection selected. Add one in Connections.", "Connected: "
// and the instance, or "Not connected. Log in for this connection in Connections.".
QString activeConnectionStatusText(const ConnectionsController& connections, const AuthController& auth);

// Shows or folds a block of controls by animating its height; a folded
// block ends hidden, a shown one unlimited again.
class ControlsFold : public QObject {
  Q_OBJECT
 public:
  ControlsFold(QWidget* block, int durationMs, QObject* parent);

  bool shown() const { return _shown; }
  bool isAnimating() const;
  void stop();
  // `fullHeight` is the block's height when shown; nothing happens when it
  // already is in that state.
  void setShown(bool show, bool animate, int fullHeight);

 Q_SIGNALS:
  void finished();

 private:
  QWidget* _block;
  QVariantAnimation* _animation;
  bool _shown = true;
};

// The height of a scrolling top area holding `content`: what the content
// needs at the area's width, limited to `share` of `available` when that is
// below `cappedBelow`, and never so much that less than `keepBelow` px are
// left for what follows (`verticalMargins` and `gap` being the rest of the
// column).
int fitControlsHeight(QScrollArea* area, QWidget* content, int width, int available, int cappedBelow, double share,
                      int verticalMargins, int gap, int keepBelow);

}  // namespace tavrel
