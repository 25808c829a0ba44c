#include "common/controls/message_box_owner.h"

namespace k6 {

MessageBoxOwner::MessageBoxOwner(QWidget* owner)
    : m_owner(owner)
{
}

MessageBoxOwner::~MessageBoxOwner()
{
    // The owner window would delete it too, but only after this holder is gone.
    delete m_box.data();
}

CDialog1* MessageBoxOwner::createBox(QWidget* owner)
{
    return new CDialog1(owner);
}

void MessageBoxOwner::showMessage(
    const QString& text, int buttons, int maximisedHeight, int screenWidth)
{
    if (!exists()) {
        m_created = false;
        m_box = createBox(m_owner);
        if (!m_box)
            return;
        m_created = true;
    }
    m_box->showMessage(text, buttons, maximisedHeight, screenWidth);
}

void MessageBoxOwner::pressLeft()
{
    if (exists())
        m_box->pressLeft();
}

void MessageBoxOwner::pressRight()
{
    if (exists())
        m_box->pressRight();
}

} // namespace k6
