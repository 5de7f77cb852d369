#!/bin/sh
# The library exports its classes whole in the namespace dlgkit, private members included.
set -eu
lib=$1
symbols=$(nm -DC --defined-only "$lib" | grep 'dlgkit::') || { echo "no dlgkit:: symbols in $lib"; exit 1; }
missing=0
for member in \
  'dlgkit::CDlgKitAutoLayout::CDlgKitAutoLayout(dlgkit::CDlgKitAutoLayout const&)' \
  'dlgkit::CDlgKitAutoLayout::operator=(' \
  'dlgkit::CDlgKitAutoLayout::SetControlAutoChangeMode(int, int, int, int, int)' \
  'dlgkit::CDlgKitAutoLayout::UpateControlOriginalRect(' \
  'dlgkit::CDlgKitAutoLayout::CalcTopFixedHeightBottomRatio(int&, int&)' \
  'dlgkit::CDlgKitAutoLayout::SetRectByCoord(' \
  'dlgkit::CDlgKitAutoLayout::IsEqual(double, double)' \
  'dlgkit::CDlgKitZoomPreviewCtrl::Create(' \
  'dlgkit::CDlgKitZoomPreviewCtrl::ShowZoom(float)' \
  'dlgkit::CDlgKitZoomPreviewCtrl::Show1_1()' \
  'dlgkit::CDlgKitWndPainterHelper::Draw(' \
  'dlgkit::CDlgKitWndPainterHelper::PaintImg(' \
  'dlgkit::CDlgKitWndPainterHelper::Uninit()' \
  'dlgkit::CEditEx::OnChar(unsigned int, unsigned int, unsigned int)' \
  'dlgkit::CEditEx::OnKeyUp(unsigned int, unsigned int, unsigned int)' \
  'vtable for dlgkit::CEditEx' \
  'typeinfo for dlgkit::CEditEx'
do
  if ! printf '%s\n' "$symbols" | grep -qF "$member"; then
    echo "not exported: $member"
    missing=1
  fi
done
exit $missing
