#pragma once
// The pieces of the workspace toolbars (Query, Search, Apex): the plain icon
// button, the bordered group that holds related controls, and the strip.
#include <QFrame>
#include <QList>
#include <QString>
#include <functional>

class QToolButton;

namespace tavrel {

inline constexpr int kToolbarIconSize = 20;

// An icon button that runs `action`, with `tooltip` as its tooltip and
// accessible name. Without an action it is shown disabled.
QToolButton* toolbarIcon(const QString& icon, std::function<void()> action, const QString& tooltip,
                         QWidget* parent = nullptr);
// The same, with the object name by which styles and tests find it.
QToolButton* namedToolbarIcon(const char* objectName, const QString& icon, std::function<void()> action,
                              const QString& tooltip);

// A group of the toolbar: a box in the surface colour with a thin divider
// border and rounded corners; members stand 2 px apart.
QFrame* toolbarGroup(const QList<QWidget*>& members, int leftPadding = 2, int rightPadding = 2);

// Shows an icon button as running: disabled, with a small spinner in place
// of its icon; or back to normal.
void setToolbarIconBusy(QToolButton* button, bool busy);

// The toolbar strip: rounded, in the highest surface-container colour,
// holding a wrapping row of items (8 px apart, 6 px between lines).
QFrame* toolbarStrip(const QList<QWidget*>& items, QWidget* parent = nullptr);

}  // namespace tavrel
