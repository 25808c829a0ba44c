/*
 * Carries out each interface call in one of three ways: on a widget looked up in MainControls,
 * through the attached StationControls or LiveView, or through the repaint callback. Every target
 * is checked for null first, so a call without its target does nothing and a query returns a
 * neutral value. Nothing is cached here, so reads give the widget's current state.
 */
#include "server/app/window_controls.h"

#include "server/screen/live_view.h"
#include "server/screen/main_controls.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace k6 {

WindowControls::WindowControls(MainControls& controls, std::function<void()> repaint)
    : m_controls(controls)
    , m_repaint(std::move(repaint))
{
}

void WindowControls::setButtonFace(MainControl button, const QColor& face)
{
    m_controls.setFace(button, face);
}

void WindowControls::enableControl(MainControl control, bool enabled)
{
    if (QWidget* w = m_controls.widget(control))
        w->setEnabled(enabled);
}

void WindowControls::setStationLabel(const QString& text)
{
    if (QLabel* l = m_controls.label(MainControl::StationLabel))
        l->setText(text);
}

void WindowControls::showTriggerRow(bool shown)
{
    // Label and edit field are looked up separately, so one is still switched when the other is
    // absent.
    for (MainControl c : { MainControl::TriggerLabel, MainControl::TriggerEdit }) {
        if (QWidget* w = m_controls.widget(c))
            w->setVisible(shown);
    }
}

QString WindowControls::fieldText(MainControl edit) const
{
    QLineEdit* e = m_controls.edit(edit);
    // A missing field reads the same as an empty one.
    return e ? e->text() : QString();
}

void WindowControls::setFieldText(MainControl edit, const QString& text)
{
    QLineEdit* e = m_controls.edit(edit);
    // setText() moves the cursor to the end and drops selection and undo history, so an unchanged
    // text is left alone.
    if (e && e->text() != text)
        e->setText(text);
}

int WindowControls::listIndex(MainControl list) const
{
    QComboBox* c = m_controls.combo(list);
    // -1 is also what a combo box without a selection returns, so callers can't tell the two
    // apart.
    return c ? c->currentIndex() : -1;
}

void WindowControls::setListIndex(MainControl list, int index)
{
    if (QComboBox* c = m_controls.combo(list))
        c->setCurrentIndex(index);
}

void WindowControls::repaintWindow()
{
    if (m_repaint)
        m_repaint();
}

void WindowControls::redrawLiveView()
{
    if (m_view)
        m_view->redraw();
}

void WindowControls::clearAllLatches()
{
    if (m_logic)
        m_logic->clearAllLatches();
}

void WindowControls::clearInspectLatches()
{
    if (m_logic)
        m_logic->clearInspectLatches();
}

void WindowControls::setInspectionOnForAll()
{
    if (m_logic)
        m_logic->setInspectionOnForAll();
}

bool WindowControls::allRemote() const
{
    // Without attached logic the answer is false, never "all remote".
    return m_logic && m_logic->allRemote();
}

void WindowControls::setHoldOffUntil(Tick t)
{
    if (m_logic)
        m_logic->setHoldOffUntil(t);
}

int WindowControls::chosenStation() const
{
    // 0 stands in when no logic is attached.
    return m_logic ? m_logic->chosenStation() : 0;
}

void WindowControls::setRunButtonText(const QString& text)
{
    if (QPushButton* b = m_controls.button(MainControl::StartInspection))
        b->setText(text);
}

void WindowControls::setControlEnabled(int id, bool enabled)
{
    if (QWidget* w = m_controls.widget(id))
        w->setEnabled(enabled);
}

void WindowControls::selectFirstEntry(int id)
{
    // An empty list gets -1, which is no selection; with three entries the index becomes 0.
    if (QComboBox* c = m_controls.combo(id))
        c->setCurrentIndex(c->count() > 0 ? 0 : -1);
}

void WindowControls::updateButtonColours()
{
    if (m_logic)
        m_logic->updateButtonColours();
}

void WindowControls::repaint()
{
    // RunControls' repaint and ControlsView's repaintWindow share the one callback, so both logics
    // trigger the same redraw.
    repaintWindow();
}

void WindowControls::operatorEmptied()
{
    if (QLineEdit* e = m_controls.edit(MainControl::OperatorEdit))
        e->clear();
}

} // namespace k6
