/*
 * Measures a control's caption in the font its window uses now and, while that is wider than the
 * room given, makes the form's fonts one pixel lower. Each step replaces the form's normal and
 * bold fonts, then walks down the control tree so that the windows are told of the new fonts
 * before the next measurement. The loop ends when the caption fits or when the fonts can go no
 * lower, so a caption may still be too wide at the end.
 */
#include "CaptionFit.h"

#include "ControlWindow.h"

#include <windows.h>

#include <string>

namespace {

int CaptionWidth(const TControl *control) {
    const HWND window = Hwnd(control);
    const std::wstring text = WindowText(window);
    const HDC dc = GetDC(window);
    const HGDIOBJ before =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
    SIZE extent = {};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, before);
    ReleaseDC(window, dc);
    return extent.cx;
}

HFONT WithWeight(LOGFONTW font, LONG weight) {
    font.lfWeight = weight;
    return CreateFontIndirectW(&font);
}

// Gives control and those below it the form's fonts again, each its own weight.
void Refont(TControl *control, const LOGFONTW &font, HFONT formFont) {
    if (control->font_) {
        // The weight is read before the old font is deleted, so a bold control stays bold at the
        // new height.
        LOGFONTW own;
        GetObjectW(static_cast<HFONT>(control->font_), sizeof own, &own);
        DeleteObject(static_cast<HFONT>(control->font_));
        control->font_ = WithWeight(font, own.lfWeight);
    }
    const HFONT shown = control->font_ ? static_cast<HFONT>(control->font_) : formFont;
    if (auto *drives = dynamic_cast<TDriveComboBox *>(control)) {
        // A combo box sizes itself to a new font; it keeps its designed height.
        RECT place;
        GetWindowRect(Hwnd(control), &place);
        SendMessageW(Hwnd(control), WM_SETFONT, reinterpret_cast<WPARAM>(shown), FALSE);
        drives->NativeSetHeight(place.bottom - place.top);
    } else if (control->parent_) {
        SendMessageW(Hwnd(control), WM_SETFONT, reinterpret_cast<WPARAM>(shown), FALSE);
    }
    for (const auto &child : control->children_)
        Refont(child.get(), font, formFont);
}

// The form's fonts made one pixel lower; false when they can go no lower.
bool LowerFonts(TForm *form) {
    LOGFONTW font;
    GetObjectW(static_cast<HFONT>(form->formFont_), sizeof font, &font);
    // A negative height counts the pixels of the characters: -13 becomes -12. It stops at -1,
    // because 0 would ask for the default height.
    if (font.lfHeight >= -1)
        return false;
    font.lfHeight += 1;
    DeleteObject(static_cast<HFONT>(form->formFont_));
    DeleteObject(static_cast<HFONT>(form->boldFont_));
    form->formFont_ = WithWeight(font, FW_NORMAL);
    form->boldFont_ = WithWeight(font, FW_BOLD);
    SendMessageW(Hwnd(form), WM_SETFONT, reinterpret_cast<WPARAM>(form->formFont_), FALSE);
    Refont(form, font, static_cast<HFONT>(form->formFont_));
    return true;
}

} // namespace

void FitCaption(TControl *control, int room) {
    TForm *form = FormOf(control);
    while (CaptionWidth(control) > room && LowerFonts(form)) {
    }
}
