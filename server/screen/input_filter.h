#pragma once
// Application-wide filter of typed characters and a few keys of the main window: characters
// reach controls only on the settings and work pages, the drop-down lists take no typing, and
// the order-number and copies edits of the work page get their character rules, for typed
// keys, input-method commits, pastes and drops alike. Install with qApp->installEventFilter.
#include "server/shell/page.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QComboBox;
class QInputMethodEvent;
class QKeyEvent;
class QLineEdit;
class QMenu;
class QWidget;

namespace k6 {

class InputFilter : public QObject {
    Q_OBJECT
public:
    explicit InputFilter(QObject* parent = nullptr);

    // The current page (1 operation, 2 settings, 3 history, 4 work registration). Unset, no
    // page filtering happens.
    std::function<Page()> screenMode;
    // Shows a notice to the operator (the message box with its OK button).
    std::function<void(const QString&)> showNotice;

    // Only widgets of this window (and windows it owns) are filtered; unset, all are.
    void setWindow(QWidget* window);
    // The drop-down lists: nothing can be typed into them or their edit parts and popups.
    void setComboBoxes(const QList<QComboBox*>& combos);
    void setOrderField(QLineEdit* edit);
    void setCopiesField(QLineEdit* edit);

    // The context menu of one of the two ruled edits, whose Paste goes through the rules.
    QMenu* createContextMenu(QLineEdit* edit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool inScope(QWidget* w) const;
    bool inCombo(QWidget* w) const;
    bool charactersAllowed() const;
    bool handleKeyPress(QWidget* target, QKeyEvent* key);
    bool handleInputMethod(QWidget* target, QInputMethodEvent* im);
    // Puts text into a ruled edit at its selection as if typed, character by character.
    void typeInto(QLineEdit* edit, const QString& text);
    void paste(QLineEdit* edit);
    void regroupCopiesField();
    void prepareField(QLineEdit* edit);

    QPointer<QWidget> m_window;
    QList<QPointer<QComboBox>> m_combos;
    QPointer<QLineEdit> m_order;
    QPointer<QLineEdit> m_copies;
};

} // namespace k6
