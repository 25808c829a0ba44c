/*
 * Tracks held keys and answers a pending message box from an event filter. A press is recorded
 * first, then offered to the box, so the Enter that answers it also counts as held until its
 * release.
 */
#include "server/app/key_router.h"

#include <QEvent>
#include <QKeyEvent>

namespace k6 {

KeyRouter::KeyRouter(QObject* parent)
    : QObject(parent)
{
}

bool KeyRouter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Auto-repeat sends release and press pairs while a key stays down; counting those
        // releases would make isHeld() flicker to false.
        if (!key->isAutoRepeat())
            m_held.remove(key->key());
        return QObject::eventFilter(watched, event);
    }
    if (event->type() == QEvent::ApplicationDeactivate)
        m_held.clear(); // releases outside our windows are never seen
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    m_held.insert(key->key());
    if (messagePending && messagePending()) {
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (pressLeft)
                pressLeft();
            // Consumed even when no pressLeft callback is set.
            return true; // answered: the key must not also reach the window below
        case Qt::Key_Escape:
            if (pressRight)
                pressRight();
            return true;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace k6
