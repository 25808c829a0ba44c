#pragma once
// Creates every control of the main window, each with its identifier as object name, its
// caption, list items and ranges, and hands them out by identifier. Positions, visibility and
// enabled state belong to the page layout; what the controls do belongs to their owners.
#include "server/screen/layout_metrics.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <vector>

class QComboBox;
class QDate;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QWidget;

namespace k6 {

enum class MainControl : int;

// The fonts of the window, all derived from the layout unit.
struct MainFonts {
    QFont button; // bold, every push button
    QFont page; // labels, edits and lists of the work page, header texts
    QFont panel; // settings panel and the small lists
    QFont list; // history page lists
    static MainFonts fromUnit(int c);
};

// The 24 push buttons in the order they are attached, with caption and initial face.
struct ButtonSpec {
    int id;
    const char* caption;
    enum Face { ButtonFace, Dim, Cyan, Yellow } face;
};
const std::vector<ButtonSpec>& buttonTable();

// Face colours of the coloured buttons.
QColor buttonFaceColor();
QColor dimFaceColor();
inline QColor cyanColor()
{
    return QColor(0, 255, 255);
}
inline QColor yellowColor()
{
    return QColor(255, 255, 0);
}
inline QColor greenColor()
{
    return QColor(0, 255, 0);
}
inline QColor redColor()
{
    return QColor(255, 0, 0);
}

class MainControls {
public:
    // Makes the button of table row `index` (1..24); null means it could not be made.
    using ButtonFactory = std::function<QPushButton*(int index, QWidget* parent)>;

    MainControls(QWidget* window, const LayoutMetrics& metrics);

    // Start-up message of the system message box (a button that could not be attached).
    void setSystemMessage(std::function<void(const QString&)> f) { m_systemMessage = std::move(f); }
    void setButtonFactory(ButtonFactory f) { m_factory = std::move(f); }
    // Makes a drawing surface (live view, pictures) by identifier; null leaves a plain one.
    using SurfaceFactory = std::function<QWidget*(int id, QWidget* parent)>;
    void setSurfaceFactory(SurfaceFactory f) { m_surfaceFactory = std::move(f); }

    // Creates everything, hidden and disabled except the frame; today fills the date lists.
    void create(const QDate& today);

    QWidget* widget(int id) const;
    QWidget* widget(MainControl id) const { return widget(static_cast<int>(id)); }
    QPushButton* button(MainControl id) const;
    QLabel* label(MainControl id) const;
    QComboBox* combo(MainControl id) const;
    QComboBox* combo(int id) const;
    QLineEdit* edit(MainControl id) const;
    QSpinBox* spin(MainControl id) const;
    QListWidget* list(int id) const;

    // The 17 drop-down lists, whose edit parts take no typing.
    const QList<QComboBox*>& combos() const { return m_combos; }
    // Every identifier that has a control.
    std::vector<int> ids() const;

    // The face of a coloured button; a button that could not be attached keeps the default look.
    void setFace(MainControl id, const QColor& face);
    QColor face(MainControl id) const;
    // Whether row `index` of the button table was attached as a coloured button.
    bool attached(MainControl id) const;

    const MainFonts& fonts() const { return m_fonts; }
    int workBaseYear() const { return m_workBaseYear; }

private:
    template <class T> T* add(T* w, int id);
    void createButtons();
    void createLabels();
    void createSettingsPanel();
    void createHistoryControls(const QDate& today);
    void createWorkControls(const QDate& today);
    QComboBox* addCombo(int id, const QStringList& items, const QFont& font);
    QLabel* addLabel(int id, const char* text, const QFont& font);

    QWidget* m_window;
    LayoutMetrics m_metrics;
    MainFonts m_fonts;
    std::function<void(const QString&)> m_systemMessage;
    ButtonFactory m_factory;
    SurfaceFactory m_surfaceFactory;
    std::map<int, QWidget*> m_controls;
    std::map<int, bool> m_attached;
    QList<QComboBox*> m_combos;
    int m_workBaseYear = 0;
};

} // namespace k6
