#pragma once
// Application-wide key handling: Enter and Escape answer a pending message box wherever the
// focus is, and the keys held down are tracked (the exit looks at Ctrl+Shift+R).
#include <QObject>
#include <QSet>

#include <functional>

namespace k6 {

class KeyRouter : public QObject {
    Q_OBJECT
public:
    explicit KeyRouter(QObject* parent = nullptr);

    std::function<bool()> messagePending;
    std::function<void()> pressLeft;
    std::function<void()> pressRight;

    bool isHeld(int key) const { return m_held.contains(key); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSet<int> m_held;
};

} // namespace k6
