#pragma once
// A print canvas that keeps what was drawn where, page by page, so that tests can check the
// positions the print jobs compute. Every character is as wide as the font is high.
#include "export/print_canvas.h"

#include <QString>
#include <vector>

namespace k6::test {

struct DrawnItem {
    int page = 0;
    int x = 0;
    int y = 0;
    QString text; // empty for a picture
    QRect picture; // the target of a picture
    bool isPicture() const { return !picture.isNull(); }
};

class RecordingCanvas : public PrintCanvas {
public:
    void setFontHeight(int dots) override { fontHeight = dots; }
    void text(int x, int y, const QString& t) override { items.push_back({ page, x, y, t, {} }); }
    void image(const QRect& target, const QImage&) override
    {
        items.push_back({ page, target.x(), target.y(), {}, target });
    }
    int charWidth(QChar) override { return fontHeight; }
    void newPage() override { ++page; }

    std::vector<DrawnItem> texts() const
    {
        std::vector<DrawnItem> out;
        for (const DrawnItem& i : items)
            if (!i.isPicture())
                out.push_back(i);
        return out;
    }
    const DrawnItem* find(const QString& t) const
    {
        for (const DrawnItem& i : items)
            if (i.text == t)
                return &i;
        return nullptr;
    }

    int fontHeight = 0;
    int page = 0;
    std::vector<DrawnItem> items;
};

} // namespace k6::test
