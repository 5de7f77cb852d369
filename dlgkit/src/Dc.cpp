/*
 * Owns bitmap handles through CBitmap and draws images through CDC. A CDC draws into one of two
 * targets: the selected bitmap's image when it is a memory context, otherwise the image at
 * m_surface. GetPainter opens a QPainter on that target at first need and keeps it until
 * EndPainting, so code that changes the target has to end painting first. TransparentBlt reads the
 * source's image directly and opens no painter on it.
 */
#include "dlgkit/win/Dc.h"

#include "BitmapObject.h"

#include <QPainter>
#include <QWidget>

namespace dlgkit::win {

BOOL DeleteObject(HBITMAP bitmap)
{
    if (!bitmap)
        return 0;
    delete bitmap;
    return 1;
}

CBitmap::CBitmap() = default;

CBitmap::~CBitmap()
{
    DeleteObject();
}

BOOL CBitmap::Attach(HBITMAP bitmap)
{
    // Attaching the handle already held must not delete it, because it stays in use.
    if (bitmap != m_bitmap)
        DeleteObject();
    m_bitmap = bitmap;
    return bitmap ? 1 : 0;
}

HBITMAP CBitmap::Detach()
{
    HBITMAP bitmap = m_bitmap;
    m_bitmap = nullptr;
    return bitmap;
}

HBITMAP CBitmap::GetSafeHandle() const
{
    return m_bitmap;
}

BOOL CBitmap::DeleteObject()
{
    // Detach clears m_bitmap before the delete, so a later call, or the destructor, finds null and
    // deletes nothing twice.
    return win::DeleteObject(Detach());
}

int CBitmap::GetWidth() const
{
    return m_bitmap ? m_bitmap->image.width() : 0;
}

int CBitmap::GetHeight() const
{
    return m_bitmap ? m_bitmap->image.height() : 0;
}

CDC::CDC() = default;

CDC::~CDC()
{
    EndPainting();
}

BOOL CDC::CreateCompatibleDC(CDC*)
{
    EndPainting();
    m_memory = true;
    m_surface = nullptr;
    m_window = nullptr;
    m_selected = nullptr;
    return 1;
}

CBitmap* CDC::SelectObject(CBitmap* bitmap)
{
    if (!m_memory)
        return nullptr;
    // An open painter still points at the old bitmap's image; left open, GetPainter would go on
    // answering it after the switch.
    EndPainting();
    CBitmap* previous = m_selected;
    m_selected = bitmap;
    return previous;
}

BOOL CDC::DeleteDC()
{
    if (!m_memory)
        return 0;
    EndPainting();
    m_memory = false;
    m_selected = nullptr;
    return 1;
}

QImage* CDC::Target() const
{
    if (m_memory)
        return m_selected && m_selected->m_bitmap ? &m_selected->m_bitmap->image : nullptr;
    return m_surface;
}

QPainter* CDC::GetPainter()
{
    if (!m_painter) {
        QImage* target = Target();
        if (!target || target->isNull())
            return nullptr;
        m_painter = std::make_unique<QPainter>(target);
    }
    return m_painter.get();
}

void CDC::EndPainting()
{
    m_painter.reset();
}

BOOL CDC::TransparentBlt(int xDest, int yDest, int wDest, int hDest, CDC* src, int xSrc, int ySrc, int wSrc,
                         int hSrc, COLORREF transparent)
{
    const QImage* source = src ? src->Target() : nullptr;
    if (!source || source->isNull() || wDest <= 0 || hDest <= 0 || wSrc <= 0 || hSrc <= 0)
        return 0;
    // A source rectangle that is only partly inside is refused too, since QImage::copy would fill
    // the outside part with blank pixels instead of clipping it.
    if (!QRect(0, 0, source->width(), source->height()).contains(QRect(xSrc, ySrc, wSrc, hSrc)))
        return 0;
    QPainter* painter = GetPainter();
    if (!painter)
        return 0;
    const QImage part = source->copy(xSrc, ySrc, wSrc, hSrc).convertToFormat(QImage::Format_RGB32);
    // Fast scaling repeats or drops whole pixels and blends none, so the key colour still matches
    // exactly afterwards.
    QImage scaled = part.scaled(wDest, hDest, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                        .convertToFormat(QImage::Format_ARGB32);
    if (scaled.isNull())
        return 0;
    // COLORREF keeps red in the low byte and QRgb keeps it in bits 16 to 23: 0x000000FF becomes
    // 0xFFFF0000.
    const QRgb key = qRgb(int(transparent & 0xFF), int((transparent >> 8) & 0xFF), int((transparent >> 16) & 0xFF));
    for (int y = 0; y < scaled.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(scaled.scanLine(y));
        for (int x = 0; x < scaled.width(); ++x)
            line[x] = (line[x] & 0x00FFFFFF) == (key & 0x00FFFFFF) ? 0 : (line[x] | 0xFF000000);
    }
    painter->drawImage(xDest, yDest, scaled);
    return 1;
}

BOOL CDC::StretchImage(const QImage& image, const CRect& dest, const CRect& src)
{
    if (image.isNull())
        return 0;
    QPainter* painter = GetPainter();
    if (!painter)
        return 0;
    painter->drawImage(dest.ToQRect(), image, src.ToQRect());
    return 1;
}

} // namespace dlgkit::win
