#pragma once

#include <QColor>
#include <QWidget>

#include <vector>

// A level bar standing upright: lit from the bottom up to the position, coloured by ranges that
// share the bar's length in order (for example green 70, yellow 10, red 5 of 85 parts), drawn
// as blocks with gaps or as one bar.
class TLevelBar : public QWidget {
    Q_OBJECT
public:
    struct Range {
        QColor color;
        int share;
    };
    explicit TLevelBar(QWidget* parent = nullptr);

    void setMaximum(int m);
    int maximum() const { return max_; }
    void setPosition(int p);
    int position() const { return pos_; }
    void setRanges(std::vector<Range> r);
    void setSegmented(bool on);
    bool segmented() const { return segmented_; }
    // Unlit part and frame (black in the dark theme, white otherwise).
    void setBackground(const QColor& c);

    static constexpr int kBlock = 5, kGap = 1;
    // The colour at a height (0 = bottom) of a bar `length` high.
    QColor colorAt(int y, int length) const;
    // How many pixels from the bottom are lit.
    int litLength(int length) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int max_ = 32768;
    int pos_ = 0;
    bool segmented_ = true;
    QColor background_ = Qt::white;
    std::vector<Range> ranges_;
};
