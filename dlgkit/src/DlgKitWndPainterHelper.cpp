/*
 * Draws images onto a window outside its paint cycle. Draw puts a small glyph at the left edge
 * with white left out, and PaintImg stretches an image file over the client area. Both reach the
 * window through WindowDC, whose destructor releases the context on every way out. Each helper
 * also holds a graphics startup token, because LoadGraphicsImage loads nothing while no startup is
 * active.
 */
#include "dlgkit/DlgKitWndPainterHelper.h"

#include <QImage>

namespace dlgkit {

using namespace win;

namespace {

constexpr int kGlyphSize = 13;

// Releases a window's context however the drawing ends.
class WindowDC {
public:
    // If GetDC throws, the object was never constructed, so its destructor does not run and no
    // unpaired ReleaseDC follows.
    explicit WindowDC(CWnd* window) : m_window(window), m_dc(window->GetDC()) {}
    ~WindowDC() { m_window->ReleaseDC(m_dc); }
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;
    CDC* operator->() const { return m_dc; }
    CDC* get() const { return m_dc; }

private:
    CWnd* m_window;
    CDC* m_dc;
};

} // namespace

CDlgKitWndPainterHelper::CDlgKitWndPainterHelper() : m_token(0), m_startupInput()
{
    StartGraphics(&m_token, &m_startupInput);
}

CDlgKitWndPainterHelper::CDlgKitWndPainterHelper(const CDlgKitWndPainterHelper& other)
    : m_token(0), m_startupInput(other.m_startupInput)
{
    // The copy gets its own token, so destroying one helper does not end the other's startup.
    StartGraphics(&m_token, &m_startupInput);
}

CDlgKitWndPainterHelper& CDlgKitWndPainterHelper::operator=(const CDlgKitWndPainterHelper& other)
{
    // The running token is kept; the copied input is used at the next Init.
    m_startupInput = other.m_startupInput;
    return *this;
}

CDlgKitWndPainterHelper::~CDlgKitWndPainterHelper()
{
    Uninit();
}

void CDlgKitWndPainterHelper::Init()
{
    Uninit();
    StartGraphics(&m_token, &m_startupInput);
}

void CDlgKitWndPainterHelper::Uninit()
{
    // Tokens start at 1, so 0 marks no startup and a repeated call does nothing.
    if (m_token) {
        ShutdownGraphics(m_token);
        m_token = 0;
    }
}

bool CDlgKitWndPainterHelper::Draw(CImage image, CWnd* window)
{
    if (!window || !window->GetSafeHwnd())
        return false;
    try {
        CRect client;
        window->GetClientRect(&client);
        WindowDC dc(window);
        CBitmap bitmap;
        // The local bitmap now owns the handle and deletes it when the block ends.
        bitmap.Attach(image.Detach());
        const int width = bitmap.GetWidth();
        const int height = bitmap.GetHeight();
        if (bitmap.GetSafeHandle()) {
            CDC memory;
            memory.CreateCompatibleDC(dc.get());
            CBitmap* previous = memory.SelectObject(&bitmap);
            // Centred vertically: a client height of 25 puts the 13 pixel glyph at 6.
            dc->TransparentBlt(client.left, client.top + (client.Height() - kGlyphSize) / 2, kGlyphSize, kGlyphSize,
                               &memory, 0, 0, width, height, RGB(255, 255, 255));
            memory.SelectObject(previous);
            memory.DeleteDC();
        }
        return true;
    } catch (const CResourceException&) {
        return false;
    }
}

bool CDlgKitWndPainterHelper::PaintImg(CWnd* window, CString path)
{
    if (!window || !window->GetSafeHwnd())
        return false;
    try {
        WindowDC dc(window);
        CRect client;
        window->GetClientRect(&client);
        const QImage image = LoadGraphicsImage(path);
        if (image.isNull())
            return false;
        dc->StretchImage(image, CRect(0, 0, client.Width(), client.Height()),
                         CRect(0, 0, image.width(), image.height()));
        return true;
    } catch (const CResourceException&) {
        return false;
    }
}

} // namespace dlgkit
