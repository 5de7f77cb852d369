#pragma once

// Paints into an arbitrary window outside its paint cycle: a bitmap as a 13 x 13
// glyph at the window's left edge, or an image file stretched over the client area.
// Holds its own image-library start-up token from construction to Uninit.

#include "dlgkit/DlgKitExport.h"
#include "dlgkit/win/Graphics.h"
#include "dlgkit/win/Image.h"
#include "dlgkit/win/Wnd.h"

namespace dlgkit {

class DLGKIT_API CDlgKitWndPainterHelper {
public:
    CDlgKitWndPainterHelper();
    // The copy takes a start-up token of its own.
    CDlgKitWndPainterHelper(const CDlgKitWndPainterHelper& other);
    // Copies the start-up input; each object keeps its own token.
    CDlgKitWndPainterHelper& operator=(const CDlgKitWndPainterHelper& other);
    ~CDlgKitWndPainterHelper();

    // Releases the token held (if any) and takes a new one.
    void Init();
    void Uninit();

    // Takes the image's bitmap over and draws it transparently (white is
    // transparent) scaled into 13 x 13 at the client area's left edge, vertically
    // centred. False for a null window or a window without its widget.
    bool Draw(win::CImage image, win::CWnd* window);
    // Draws the image file stretched over the window's client area. False for a
    // null window, a window without its widget, or a file that cannot be loaded.
    bool PaintImg(win::CWnd* window, win::CString path);

private:
    win::ULONG_PTR m_token;
    win::GraphicsStartupInput m_startupInput;
};

} // namespace dlgkit
