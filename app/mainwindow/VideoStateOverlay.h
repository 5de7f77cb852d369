// VideoStateOverlay: stacked state pages over a preview (loading, no camera, no signal,
// error) with one slot that selects a page or hides the overlay.
#ifndef OSKORA_VIDEOSTATEOVERLAY_H
#define OSKORA_VIDEOSTATEOVERLAY_H

#include <QWidget>

class QStackedLayout;
class SvgSpinnerWidget;

class VideoStateOverlay : public QWidget {
    Q_OBJECT
public:
    enum VideoState { Loading = 0, NoCamera = 1, NoSignal = 2, Error = 3, Hidden = 4 };
    Q_ENUM(VideoState)

    explicit VideoStateOverlay(QWidget* parent = nullptr);

    // The page shown (0 to 3) while the overlay is visible.
    int currentPage() const;

public slots:
    // 0 to 3 show that page, 4 hides the overlay; anything else is ignored.
    void setState(VideoState state);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildLoadingPage();
    // An icon rendered from svgPath and scaled to 40 x 40 above a text.
    QWidget* buildIconPage(const QString& svgPath, Qt::AspectRatioMode aspect,
                           Qt::TransformationMode transform, const QString& text,
                           const QString& style);

    QStackedLayout* m_stack;
    SvgSpinnerWidget* m_iconSpinner = nullptr;
    SvgSpinnerWidget* m_loader = nullptr;
};

#endif
