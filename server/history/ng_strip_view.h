#pragma once
// The NG picture strip (control 1181): the run's NG pictures one below the other, 320 × 240
// each, with a red caption; only the pictures in the visible part are decoded. Its drawn bar
// lives in control 1230 and counts pixels (step max(1, content / 100)).
#include "server/history/ng_pictures.h"
#include "server/screen/drawn_scroll_bar.h"

#include <QHash>
#include <QImage>
#include <QWidget>

#include <functional>
#include <vector>

namespace k6 {

class NgStripView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPictureW = 320;
    static constexpr int kPictureH = 240;

    explicit NgStripView(QWidget* parent);

    // New entries; the window height and bar are set by the owner's layout first.
    void setPictures(std::vector<NgPicture> pictures);
    const std::vector<NgPicture>& pictures() const { return m_pictures; }
    // Black, with "NGはありません" in white when text is set.
    void clearBlack(bool noPicturesText);
    // The visible height and the content for the bar (content = count × 240).
    void setVisibleHeight(int height);
    DrawnScrollBar& bar() { return m_bar; }
    int offset() const { return m_bar.offset(); }
    void scrollBy(int notches);

    // Draws the visible bands into the strip's picture.
    void DrawNgStrip();
    // Pictures decoded since the last setPictures (the strip decodes only what it shows).
    int decodedCount() const { return m_decoded; }
    const QImage& canvas() const { return m_canvas; }

    std::function<void()> pump; // one nested wait step before drawing

signals:
    // The offset moved from here (the wheel): the bar drawn beside the strip shows it.
    void scrolled();

protected:
    void paintEvent(QPaintEvent*) override;
    void wheelEvent(QWheelEvent* e) override;
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent* e) override;

private:
    void refreshBar();
    // The strip's picture grows to the tallest window it has had; it is never shrunk.
    void ensureCanvas(int height);

    std::vector<NgPicture> m_pictures;
    QImage m_canvas;
    int m_visibleHeight = kPictureH;
    int m_decoded = 0;
    // Each caption drawn once with its outline: nine passes of the text per picture would
    // otherwise be repeated at every scroll step.
    const QImage& captionImage(const QString& text);
    QHash<QString, QImage> m_captions;
    bool m_noPicturesText = false;
    DrawnScrollBar m_bar { Qt::Vertical, DrawnScrollBar::ThumbRule::AtLeast18 };
};

} // namespace k6
