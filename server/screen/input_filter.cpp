#include "server/screen/input_filter.h"

#include "server/shell/input_rules.h"
#include "server/shell/texts.h"

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>

namespace k6 {

namespace {

// A key that puts a character into a text: Windows sends these as character messages, Qt
// carries the text on the key event. Control characters (Backspace, Tab, Enter, Escape,
// Delete) are keys, not characters.
bool isTypedCharacter(const QKeyEvent* key)
{
    const QString text = key->text();
    if (text.isEmpty())
        return false;
    const char16_t first = text.at(0).unicode();
    if (first < 32 || first == 127)
        return false;
    const Qt::KeyboardModifiers mods = key->modifiers();
    const bool altGr = (mods & Qt::ControlModifier) && (mods & Qt::AltModifier);
    if (!altGr && (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    return true;
}

bool orderTextPassesAsIs(const QString& text)
{
    const QList<uint> chars = text.toUcs4();
    for (uint c : chars)
        if (classifyOrderChar(c).action != OrderCharAction::Pass)
            return false;
    return true;
}

// The standard edit menu's Paste: newer Qt names it, older Qt only gives its (translated)
// text, followed by a tab and the shortcut.
bool isPasteAction(const QAction* action)
{
    if (action->objectName() == QLatin1String("edit-paste"))
        return true;
    const QString label = QCoreApplication::translate("QLineEdit", "&Paste");
    return action->text().section(u'\t', 0, 0) == label;
}

struct Selection {
    int start = 0;
    int end = 0;
};

Selection selectionOf(const QLineEdit* edit)
{
    if (edit->hasSelectedText())
        return { edit->selectionStart(), edit->selectionEnd() };
    return { edit->cursorPosition(), edit->cursorPosition() };
}

void putText(QLineEdit* edit, const FieldEdit& e)
{
    edit->setText(e.text);
    edit->setCursorPosition(e.caret); // also scrolls the caret into view
}

// An input-method event without its committed text, so the composition shown in the widget
// stays in step with the input method.
void sendWithoutCommit(QWidget* target, const QInputMethodEvent* im)
{
    QInputMethodEvent stripped(im->preeditString(), im->attributes());
    QCoreApplication::sendEvent(target, &stripped);
}

} // namespace

InputFilter::InputFilter(QObject* parent)
    : QObject(parent)
{
}

void InputFilter::setWindow(QWidget* window)
{
    m_window = window;
}

void InputFilter::setComboBoxes(const QList<QComboBox*>& combos)
{
    m_combos.clear();
    for (QComboBox* c : combos)
        m_combos.append(c);
}

void InputFilter::setOrderField(QLineEdit* edit)
{
    m_order = edit;
    prepareField(edit);
}

void InputFilter::setCopiesField(QLineEdit* edit)
{
    m_copies = edit;
    prepareField(edit);
}

void InputFilter::prepareField(QLineEdit* edit)
{
    // A drop would put text in past the rules.
    if (edit)
        edit->setAcceptDrops(false);
}

QMenu* InputFilter::createContextMenu(QLineEdit* edit)
{
    QMenu* menu = edit->createStandardContextMenu();
    const QList<QAction*> actions = menu->actions();
    for (QAction* action : actions) {
        if (action->menu()) {
            // The submenu of Unicode control characters inserts past the rules.
            menu->removeAction(action);
        } else if (isPasteAction(action)) {
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            QPointer<QLineEdit> target = edit;
            connect(action, &QAction::triggered, this, [this, target] {
                if (target)
                    paste(target);
            });
        }
    }
    return menu;
}

bool InputFilter::inScope(QWidget* w) const
{
    if (!m_window)
        return true;
    for (; w; w = w->parentWidget())
        if (w == m_window)
            return true;
    return false;
}

bool InputFilter::inCombo(QWidget* w) const
{
    // The edit part and the dropped list are children of the combo box.
    for (; w; w = w->parentWidget())
        for (const QPointer<QComboBox>& c : m_combos)
            if (c == w)
                return true;
    return false;
}

bool InputFilter::charactersAllowed() const
{
    if (!screenMode)
        return true;
    const Page page = screenMode();
    return page == Page::Settings || page == Page::WorkRegistration;
}

bool InputFilter::eventFilter(QObject* watched, QEvent* event)
{
    // Key events pass the window object first and then the focus widget; the widget decides.
    if (!watched->isWidgetType())
        return false;
    auto* target = static_cast<QWidget*>(watched);
    if (!inScope(target))
        return false;
    const bool ruled = target == m_order || target == m_copies;
    switch (event->type()) {
    case QEvent::KeyPress:
        return handleKeyPress(target, static_cast<QKeyEvent*>(event));
    case QEvent::InputMethod:
        return handleInputMethod(target, static_cast<QInputMethodEvent*>(event));
    case QEvent::ContextMenu:
        if (ruled) {
            QMenu* menu = createContextMenu(static_cast<QLineEdit*>(target));
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        }
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        // The X11 middle-button paste of the selection.
        if (ruled && static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton) {
            if (event->type() == QEvent::MouseButtonRelease) {
                QClipboard* clipboard = QGuiApplication::clipboard();
                if (clipboard->supportsSelection())
                    typeInto(
                        static_cast<QLineEdit*>(target), clipboard->text(QClipboard::Selection));
            }
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool InputFilter::handleKeyPress(QWidget* target, QKeyEvent* key)
{
    switch (key->key()) {
    case Qt::Key_F10: // would open the window menu
    case Qt::Key_Alt:
    case Qt::Key_Muhenkan:
        key->accept();
        return true;
    case Qt::Key_Delete:
        if (inCombo(target)) {
            key->accept();
            return true;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (target == m_copies) {
            regroupCopiesField();
            key->accept();
            return true;
        }
        break;
    default:
        break;
    }

    if ((target == m_order || target == m_copies) && key->matches(QKeySequence::Paste)) {
        paste(static_cast<QLineEdit*>(target));
        key->accept();
        return true;
    }

    if (!isTypedCharacter(key))
        return false;
    // Space presses a focused button; that is a key, not typing.
    if (key->key() == Qt::Key_Space && qobject_cast<QAbstractButton*>(target))
        return false;
    if (!charactersAllowed() || inCombo(target)) {
        key->accept();
        return true;
    }
    if (target == m_order) {
        if (orderTextPassesAsIs(key->text()))
            return false; // the edit inserts it itself
        typeInto(m_order, key->text());
        key->accept();
        return true;
    }
    if (target == m_copies) {
        // The copies edit takes digits only, and those through the grouping rule.
        typeInto(m_copies, key->text());
        key->accept();
        return true;
    }
    return false;
}

bool InputFilter::handleInputMethod(QWidget* target, QInputMethodEvent* im)
{
    if (im->commitString().isEmpty())
        return false;
    if (!charactersAllowed() || inCombo(target)) {
        sendWithoutCommit(target, im);
        return true;
    }
    if (target == m_order || target == m_copies) {
        typeInto(static_cast<QLineEdit*>(target), im->commitString());
        sendWithoutCommit(target, im);
        return true;
    }
    return false;
}

void InputFilter::typeInto(QLineEdit* edit, const QString& text)
{
    if (!edit || edit->isReadOnly() || !edit->isEnabled() || text.isEmpty())
        return;
    const Selection sel = selectionOf(edit);
    if (edit == m_order) {
        const OrderInput in = applyOrderText(edit->text(), sel.start, sel.end, text);
        if (in.changed)
            putText(edit, in.edit);
        if (in.notice && showNotice)
            showNotice(QString::fromUtf8(texts::kTypeHalfWidth));
    } else if (edit == m_copies) {
        const CopiesEdit in = applyCopiesText(edit->text(), sel.start, sel.end, text);
        if (in.accepted)
            putText(edit, in.edit);
    }
}

void InputFilter::paste(QLineEdit* edit)
{
    typeInto(edit, QGuiApplication::clipboard()->text());
}

void InputFilter::regroupCopiesField()
{
    if (!m_copies || m_copies->isReadOnly())
        return;
    putText(m_copies, regroupCopies(m_copies->text(), m_copies->cursorPosition()));
}

} // namespace k6
