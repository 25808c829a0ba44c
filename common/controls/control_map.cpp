/*
 * Keeps a file with the places of a window's visible numbered controls. Events seen by eventFilter
 * only start the m_pending timer; once control is back in the event loop, write calls describe and
 * stores the text if it differs from m_written.
 */
#include "common/controls/control_map.h"

#include "common/core/safe_file.h"

#include <QEvent>
#include <QWidget>

#include <map>
#include <utility>

namespace k6 {

namespace {

// The controls are the widgets whose object name is their identifier.
int controlId(const QObject& o)
{
    bool ok = false;
    const int id = o.objectName().toInt(&ok);
    // Names that are not numbers, zero and negative numbers all give 0, which the callers take as
    // "not a control".
    return ok && id > 0 ? id : 0;
}

} // namespace

ControlMapWriter::ControlMapWriter(QWidget& window, QString path)
    : m_window(window)
    , m_path(std::move(path))
{
    m_pending.setSingleShot(true);
    m_pending.setInterval(0);
    connect(&m_pending, &QTimer::timeout, this, &ControlMapWriter::write);
    m_window.installEventFilter(this);
    for (QWidget* w : m_window.findChildren<QWidget*>()) {
        if (controlId(*w))
            w->installEventFilter(this);
    }
    m_pending.start();
}

QByteArray ControlMapWriter::describe(const QWidget& window)
{
    if (!window.isVisible())
        return {};
    std::map<int, QRect> places;
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        const int id = controlId(*w);
        // findChildren also descends into dialogs owned by the window; the window() test leaves
        // their controls out, since those belong to another top-level window. Of two controls with
        // the same identifier, emplace keeps the first one found.
        if (id && w->window() == &window && w->isVisibleTo(&window))
            places.emplace(id, QRect(w->mapTo(&window, QPoint(0, 0)), w->size()));
    }
    QByteArray text;
    for (const auto& [id, r] : places)
        text += QByteArray::number(id) + ' ' + QByteArray::number(r.x()) + ' '
            + QByteArray::number(r.y()) + ' ' + QByteArray::number(r.width()) + ' '
            + QByteArray::number(r.height()) + '\n';
    return text;
}

bool ControlMapWriter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
        m_pending.start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void ControlMapWriter::write()
{
    const QByteArray text = describe(m_window);
    if (text == m_written)
        return;
    // A failed write is tried again at the next change; the drivers wait for what they need.
    if (writeFileAtomically(m_path, text, FileSync::Cached))
        m_written = text;
}

} // namespace k6
