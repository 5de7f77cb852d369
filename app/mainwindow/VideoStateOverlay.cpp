/*
 * Shows one of four pages, or nothing: loading, no camera, no signal, load failure. The
 * constructor builds the pages into one stack and starts on the loading page; after that setState
 * switches them. A state's value is used directly as the page index, so the enum's values and the
 * order of the addWidget calls have to change together. Hiding leaves the stack as it is.
 */
#include "VideoStateOverlay.h"

#include "SvgSpinnerWidget.h"
#include "UiScale.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStackedLayout>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace {
const char* const kDimTextStyle = "color: rgba(255,255,255,180); font-size: 14px;";
}

VideoStateOverlay::VideoStateOverlay(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // Child widgets inherit this sheet, so the labels draw no background of their own either.
    setStyleSheet(QStringLiteral("background: transparent;"));
    setFixedSize(uiScaled(1920), uiScaled(1080));

    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(buildLoadingPage());
    m_stack->addWidget(buildIconPage(QStringLiteral(":/icons/no_camera.svg"), Qt::KeepAspectRatio,
                                     Qt::SmoothTransformation, QStringLiteral("未检测到摄像头"),
                                     QStringLiteral("color: rgba(255,255,255,180); font-size:14px;")));
    m_stack->addWidget(buildIconPage(QStringLiteral(":/icons/no_signal.svg"), Qt::KeepAspectRatio,
                                     Qt::SmoothTransformation, QStringLiteral("暂无视频输入"),
                                     QStringLiteral("color: rgba(255,255,255,180); font-size:14px;")));
    // The icon is stretched to the square and scaled without smoothing, unlike the two above.
    m_stack->addWidget(buildIconPage(QStringLiteral(":/icons/error.svg"), Qt::IgnoreAspectRatio,
                                     Qt::FastTransformation, QStringLiteral("视频加载失败"),
                                     QStringLiteral("color:#ff6666; font-size:14px;")));
    m_stack->setCurrentIndex(Loading);
    show();
}

QWidget* VideoStateOverlay::buildLoadingPage()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(12);

    m_iconSpinner = new SvgSpinnerWidget(QStringLiteral(":/icons/nocamera.svg"), page, false);
    auto* hint = new QLabel(tr("无视频输入"), page);
    hint->setStyleSheet(QLatin1String(kDimTextStyle));
    hint->setAlignment(Qt::AlignCenter);
    m_loader = new SvgSpinnerWidget(QStringLiteral(":/icons/loadding.svg"), page, true);
    auto* opening = new QLabel(tr("开启设备中..."), page);
    opening->setStyleSheet(QLatin1String(kDimTextStyle));
    opening->setAlignment(Qt::AlignCenter);

    layout->addStretch();
    layout->addWidget(m_iconSpinner, 0, Qt::AlignCenter);
    layout->addSpacing(20);
    layout->addWidget(hint, 0, Qt::AlignCenter);
    layout->addWidget(m_loader, 0, Qt::AlignCenter);
    layout->addSpacing(20);
    layout->addWidget(opening, 0, Qt::AlignCenter);
    layout->addStretch();
    return page;
}

// Renders the SVG once into a pixmap of the drawing's default size, then scales that to 40 x 40:
// an 80 x 40 drawing becomes 40 x 20 with KeepAspectRatio and fills 40 x 40 with
// IgnoreAspectRatio.
QWidget* VideoStateOverlay::buildIconPage(const QString& svgPath, Qt::AspectRatioMode aspect,
                                          Qt::TransformationMode transform, const QString& text,
                                          const QString& style)
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(10);

    QSvgRenderer renderer(svgPath);
    // An SVG that cannot be loaded has no default size. A pixmap of that size would be null and
    // could not be painted on, so a 40 x 40 one is used and stays blank.
    QPixmap picture(renderer.defaultSize().isEmpty() ? QSize(40, 40) : renderer.defaultSize());
    picture.fill(Qt::transparent);
    {
        // The painter has to end before the pixmap is read for scaling.
        QPainter painter(&picture);
        renderer.render(&painter);
    }
    auto* icon = new QLabel(page);
    icon->setPixmap(picture.scaled(40, 40, aspect, transform));
    auto* label = new QLabel(text, page);
    label->setStyleSheet(style);

    layout->addWidget(icon, 0, Qt::AlignCenter);
    layout->addWidget(label, 0, Qt::AlignCenter);
    return page;
}

// Keeps its value while the overlay is hidden, so it does not tell whether a page can be seen.
int VideoStateOverlay::currentPage() const
{
    return m_stack->currentIndex();
}

void VideoStateOverlay::setState(VideoState state)
{
    switch (state) {
    case Loading:
    case NoCamera:
    case NoSignal:
    case Error:
        // The page changes before the show, so an overlay coming back does not flash its old page.
        m_stack->setCurrentIndex(state);
        show();
        break;
    case Hidden:
        hide();
        break;
    // Other values leave both the page and the visibility alone.
    default:
        break;
    }
}

void VideoStateOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (QWidget* parent = parentWidget())
        setGeometry(0, 0, parent->width(), parent->height());
}
