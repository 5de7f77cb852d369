#pragma once

// Bitmaps and drawing contexts of the window layer.
//
// A window's context (CWnd::GetDC) draws into that window's surface; a memory
// context (CreateCompatibleDC) draws into the bitmap selected into it.

#include "dlgkit/DlgKitExport.h"
#include "dlgkit/win/Types.h"

#include <memory>

class QImage;
class QPainter;
class QWidget;

namespace dlgkit::win {

struct BitmapObject;
using HBITMAP = BitmapObject*;

// Frees a bitmap handle; FALSE for a null handle.
DLGKIT_API BOOL DeleteObject(HBITMAP bitmap);

// Owns the bitmap handle attached to it and frees it on destruction.
class DLGKIT_API CBitmap {
public:
    CBitmap();
    ~CBitmap();
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    BOOL Attach(HBITMAP bitmap); // frees the one held before
    HBITMAP Detach();
    HBITMAP GetSafeHandle() const;
    BOOL DeleteObject();
    int GetWidth() const;  // 0 without a bitmap
    int GetHeight() const;

private:
    friend class CDC;
    HBITMAP m_bitmap = nullptr;
};

class DLGKIT_API CDC {
public:
    CDC();
    ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    // Makes this a memory context with no bitmap selected.
    BOOL CreateCompatibleDC(CDC* other);
    // Selects a bitmap (null selects none); answers the one selected before.
    CBitmap* SelectObject(CBitmap* bitmap);
    BOOL DeleteDC();

    // Copies the source rectangle of src, scaled (nearest pixel) to the
    // destination rectangle; source pixels of the transparent colour are left out.
    BOOL TransparentBlt(int xDest, int yDest, int wDest, int hDest, CDC* src, int xSrc, int ySrc, int wSrc,
                        int hSrc, COLORREF transparent);
    // Draws the source rectangle of image stretched over the destination rectangle.
    BOOL StretchImage(const QImage& image, const CRect& dest, const CRect& src);
    // A painter on what this context draws into; null when it has no target.
    QPainter* GetPainter();

private:
    friend class CWnd;
    friend class WndHook;
    QImage* Target() const;
    void EndPainting();

    QImage* m_surface = nullptr; // a window's surface, for a window context
    QWidget* m_window = nullptr;
    CBitmap* m_selected = nullptr;
    bool m_memory = false;
    int m_uses = 0;
    std::unique_ptr<QPainter> m_painter;
};

} // namespace dlgkit::win
