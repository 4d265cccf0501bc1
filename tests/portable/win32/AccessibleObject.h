#pragma once

// A window's object for assistive technology, asked as a screen reader asks it: by
// AccessibleObjectFromWindow, its texts as UTF-8.

#include "TestWideText.h"

#include <doctest/doctest.h>

#include <windows.h>

#include <oleacc.h>

#include <string>

struct TAccessibleObject {
    explicit TAccessibleObject(HWND window) {
        REQUIRE(SUCCEEDED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT),
                                                     IID_IAccessible,
                                                     reinterpret_cast<void **>(&object))));
        REQUIRE(object != nullptr);
    }
    ~TAccessibleObject() {
        if (object)
            object->Release();
    }
    // A copy would hold the same pointer and release it a second time.
    TAccessibleObject(const TAccessibleObject &) = delete;
    TAccessibleObject &operator=(const TAccessibleObject &) = delete;

    // Accessibility calls take the child as a VARIANT holding a long, and CHILDID_SELF means the
    // object itself.
    static VARIANT Child(long id) {
        VARIANT child;
        VariantInit(&child);
        child.vt = VT_I4;
        child.lVal = id;
        return child;
    }

    // The text that a getter gives, "<none>" when it gives none.
    template <typename Getter> std::string Text(Getter getter, long id = CHILDID_SELF) const {
        BSTR text = nullptr;
        const HRESULT got = (object->*getter)(Child(id), &text);
        if (got != S_OK || !text)
            return "<none>";
        // The length comes from the BSTR, so a zero inside the text doesn't cut it off. The caller
        // owns the BSTR and frees it once it is copied.
        std::string utf8 = Narrow(std::wstring(text, SysStringLen(text)));
        SysFreeString(text);
        return utf8;
    }
    std::string Name(long id = CHILDID_SELF) const { return Text(&IAccessible::get_accName, id); }
    std::string Value(long id = CHILDID_SELF) const { return Text(&IAccessible::get_accValue, id); }
    std::string Description(long id = CHILDID_SELF) const {
        return Text(&IAccessible::get_accDescription, id);
    }
    std::string DefaultAction(long id = CHILDID_SELF) const {
        return Text(&IAccessible::get_accDefaultAction, id);
    }

    // An answer of another type than VT_I4, such as a role given as text, also yields -1.
    long Role(long id = CHILDID_SELF) const {
        VARIANT role;
        VariantInit(&role);
        return object->get_accRole(Child(id), &role) == S_OK && role.vt == VT_I4 ? role.lVal : -1;
    }
    long State(long id = CHILDID_SELF) const {
        VARIANT state;
        VariantInit(&state);
        return object->get_accState(Child(id), &state) == S_OK && state.vt == VT_I4 ? state.lVal
                                                                                    : -1;
    }
    long ChildCount() const {
        long count = -1;
        return object->get_accChildCount(&count) == S_OK ? count : -1;
    }
    // The focused child's id, or -1 when the object names none.
    long Focus() const {
        VARIANT focus;
        VariantInit(&focus);
        const HRESULT got = object->get_accFocus(&focus);
        const long id = got == S_OK && focus.vt == VT_I4 ? focus.lVal : -1;
        // The focus may come back as an object instead of an id, and clearing the VARIANT releases
        // that reference.
        VariantClear(&focus);
        return id;
    }

    IAccessible *object = nullptr;
};
