#include "Resources.h"

namespace dlgkit::win {

namespace {

// The zoom preview: a borderless child dialog holding one black static.
const DialogItemTemplate kZoomPreviewItems[] = {
    {IDC_PREVIEW, ControlClass::Static, WS_CHILD | WS_VISIBLE | SS_BLACKRECT, 7, 7, 302, 169, ""},
};

const DialogTemplate kZoomPreview = {
    IDD_ZOOM_PREVIEW,
    WS_CHILD | WS_SYSMENU | DS_SETFONT | DS_FIXEDSYS,
    0, 0, 316, 183,
    "MS Shell Dlg", 8, 400,
    kZoomPreviewItems, int(sizeof kZoomPreviewItems / sizeof kZoomPreviewItems[0]),
};

} // namespace

const std::vector<const DialogTemplate*>& LibraryDialogTemplates()
{
    static const std::vector<const DialogTemplate*> templates = {&kZoomPreview};
    return templates;
}

} // namespace dlgkit::win
