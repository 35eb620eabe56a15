#pragma once
// The object field of the tabs that work on one object of a chosen
// connection: a text field offering the org's object names that begin with
// what is typed, with a small spinner at its end while the list loads.
// Typing goes on while the list loads; when it arrives, the options for the
// text typed so far open at once if the field has the focus. Enter takes the
// highlighted option, or the first when none is highlighted.
#include <QStringList>
#include <QWidget>

class QCompleter;
class QLineEdit;
class QStringListModel;

namespace tavrel {

class Spinner;

// The options for the field's text: the names whose lower-cased form starts
// with the trimmed, lower-cased text, in list order; every name when blank.
QStringList sObjectOptions(const QStringList& names, const QString& text);

class SObjectNameField : public QWidget {
  Q_OBJECT
 public:
  explicit SObjectNameField(QWidget* parent = nullptr);

  // The names to offer; an open list of options follows them, and a list
  // that arrives while the field has the focus opens.
  void setNames(const QStringList& names);
  void setLoading(bool loading);
  bool isLoading() const { return _spinner != nullptr; }
  // Shows `text` when the field's own text differs (the program's changes:
  // a connection chosen, an option taken).
  void showText(const QString& text);
  // The width the field asks for in a row; it still narrows with the row.
  void setPreferredWidth(int width);
  QSize sizeHint() const override;

  QLineEdit* lineEdit() const { return _edit; }
  QCompleter* completer() const { return _completer; }
  // The options currently offered.
  QStringList options() const;

 Q_SIGNALS:
  // The user changed the text (not the program).
  void edited(QString text);
  // The user pressed on the field.
  void tapped();
  // The user took an option; the screen decides whether the field shows it.
  void chosen(QString name);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _offer(bool open);
  // Enter: the highlighted option, else the first; false when there is none.
  bool _takeHighlightedOrFirst();

  QLineEdit* _edit;
  QStringListModel* _model;
  QCompleter* _completer;
  Spinner* _spinner = nullptr;
  QStringList _names;
  int _preferredWidth = 0;
};

}  // namespace tavrel
