/*
 * Answers assistive technology's requests for a control's window with a COM object that wraps the
 * system's standard one. WM_GETOBJECT reaches AnswerForWindow, from AnswerGetObject for a control
 * or from ProgressBarProc for the bar, which wraps the standard object in a TAccessible and hands
 * it to the client. TAccessible turns a child id into a row index or a special kind with Row,
 * answers from the control's data and list box messages, and passes what it doesn't handle to the
 * standard object. Several selected rows are handed out through TChildIds. Actions that work like
 * user input are refused while a pass runs.
 */
#include "Accessibility.h"

#include "ControlWindow.h"
#include "MessageLoop.h"
#include "RowTips.h"
#include "WideText.h"
#include "WindowClasses.h"

#include "platform/Controls.h"

#include <commctrl.h>
#include <oleacc.h>

#include <algorithm>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

// The system's name for "several rows can be selected, with Shift and Ctrl".
constexpr LONG kMultiSelectable = STATE_SYSTEM_MULTISELECTABLE | STATE_SYSTEM_EXTSELECTABLE;

// What the status line's progress bar is called, what a tree line does, and what a row that
// the button would write says of itself.
constexpr const wchar_t *kProgressBarName = L"Progress";
constexpr const wchar_t *kOpenAction = L"Open";
constexpr const wchar_t *kPressAction = L"Press";
constexpr const wchar_t *kMatchesDescription = L"matches";

// The length is passed along, so a null character inside the text doesn't cut it short. Returns
// null when memory runs out, which Answer turns into E_OUTOFMEMORY.
BSTR NewBstr(const std::wstring &text) {
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

// A COM object is deleted by its own Release, never through an interface pointer, so the
// interface's lack of a virtual destructor is as COM means it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The selected rows of a list, as their child ids, for a client to step through.
class TChildIds final : public IEnumVARIANT {
public:
    // The enumeration starts at position at, which lets Clone make a copy that goes on from the
    // same place. The new object already counts one reference, its creator's.
    explicit TChildIds(std::vector<long> ids, std::size_t at = 0)
        : ids_(std::move(ids))
        , at_(at) {}

    TChildIds(const TChildIds &) = delete;
    TChildIds &operator=(const TChildIds &) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void **object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(id, IID_IUnknown) && !IsEqualIID(id, IID_IEnumVARIANT))
            return E_NOINTERFACE;
        *object = static_cast<IEnumVARIANT *>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        return static_cast<ULONG>(InterlockedIncrement(&refs_));
    }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

    // Hands out up to wanted ids and moves the position past them. With five ids, the position at
    // 3 and four wanted, it fills two, sets given to 2 and returns S_FALSE, which tells the client
    // that the end came first.
    HRESULT STDMETHODCALLTYPE Next(ULONG wanted, VARIANT *into, ULONG *given) override {
        if (!into)
            return E_POINTER;
        ULONG count = 0;
        for (; count < wanted && at_ < ids_.size(); ++count, ++at_) {
            VariantInit(&into[count]);
            into[count].vt = VT_I4;
            into[count].lVal = ids_[at_];
        }
        if (given)
            *given = count;
        return count == wanted ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        // The step is held to what is left, so at_ never passes the end and this subtraction can't
        // wrap. With two ids left, skipping three moves to the end and returns S_FALSE.
        const std::size_t left = ids_.size() - at_;
        at_ += std::min<std::size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        at_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT **copy) override {
        if (!copy)
            return E_POINTER;
        *copy = new (std::nothrow) TChildIds(ids_, at_);
        return *copy ? S_OK : E_OUTOFMEMORY;
    }

private:
    // Private, so that the object can't live on the stack or be deleted from outside: Release
    // destroys it when the count falls to 0.
    ~TChildIds() = default;

    // Starts at 1 for the creator, who passes that reference on to the client instead of calling
    // AddRef.
    LONG refs_ = 1;
    std::vector<long> ids_;
    std::size_t at_;
};

// A control's object for assistive technology. It holds the control's window, not the
// control, and looks the control up on every call: a client may keep the object after the
// window is gone, and then gets a failure, never a freed control.
class TAccessible final : public IAccessible {
public:
    // Takes over the caller's reference to standard without an AddRef; the destructor releases it.
    // The caller must not release standard once the object is built.
    TAccessible(HWND window, IAccessible *standard)
        : window_(window)
        , standard_(standard) {}

    TAccessible(const TAccessible &) = delete;
    TAccessible &operator=(const TAccessible &) = delete;

    // --- IUnknown ---

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void **object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // These three must lead to this object and not to the standard one, or the client would
        // get the system's answers in place of the ones below.
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDispatch) ||
            IsEqualIID(id, IID_IAccessible)) {
            *object = static_cast<IAccessible *>(this);
            AddRef();
            return S_OK;
        }
        // The system's enumeration of a list's children knows nothing of rows drawn from
        // data: without it, clients ask for the rows by number.
        if (IsEqualIID(id, IID_IEnumVARIANT) && RowCount() >= 0)
            return E_NOINTERFACE;
        return standard_->QueryInterface(id, object);
    }

    ULONG STDMETHODCALLTYPE AddRef() override {
        return static_cast<ULONG>(InterlockedIncrement(&refs_));
    }

    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

    // --- IDispatch: the system's object answers ---

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *count) override {
        return standard_->GetTypeInfoCount(count);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo **info) override {
        return standard_->GetTypeInfo(index, locale, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID id, LPOLESTR *names, UINT count, LCID locale,
                                            DISPID *ids) override {
        return standard_->GetIDsOfNames(id, names, count, locale, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID id, LCID locale, WORD flags,
                                     DISPPARAMS *parameters, VARIANT *result, EXCEPINFO *failure,
                                     UINT *badArgument) override {
        return standard_->Invoke(member, id, locale, flags, parameters, result, failure,
                                 badArgument);
    }

    // --- IAccessible ---

    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch **parent) override {
        return standard_->get_accParent(parent);
    }

    HRESULT STDMETHODCALLTYPE get_accChildCount(long *count) override {
        if (!count)
            return E_POINTER;
        // An empty list gives 0 and is still answered here. A negative count means that the
        // control is no list drawn from data, and the system counts its children.
        const long rows = RowCount();
        if (rows < 0)
            return standard_->get_accChildCount(count);
        *count = rows;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch **object) override {
        if (!object)
            return E_POINTER;
        // A list's rows and the control itself both end in S_FALSE with a null object, which tells
        // the client to keep using the parent with the child id. A child of a control that isn't a
        // list goes to the system's object.
        const long row = Row(child);
        if (row == kNotRow)
            return standard_->get_accChild(child, object);
        *object = nullptr;
        // A row is a simple element of its list, with no object of its own.
        return row == kBadRow ? E_INVALIDARG : S_FALSE;
    }

    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR *name) override {
        if (!name)
            return E_POINTER;
        *name = nullptr;
        // Building the strings can throw, so the work runs inside Guarded. The name was set to
        // null before, so a failure leaves no stray pointer with the client.
        return Guarded([&]() -> HRESULT {
            const long row = Row(child);
            if (row == kBadRow)
                return E_INVALIDARG;
            if (row >= 0)
                return Answer(RowText(static_cast<std::size_t>(row)), name);
            if (IsSelf(child)) {
                // A name set for the control comes first, then what the status line or the
                // progress bar says, and last the system's own name for the window.
                const std::wstring own = OwnName();
                if (!own.empty())
                    return Answer(own, name);
                // The status bar is called by what it says.
                if (dynamic_cast<const TStatusLine *>(Control()))
                    return Answer(WindowText(window_), name);
                if (IsProgressBar())
                    return Answer(kProgressBarName, name);
            }
            return standard_->get_accName(child, name);
        });
    }

    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR *value) override {
        if (!value)
            return E_POINTER;
        *value = nullptr;
        return Guarded([&]() -> HRESULT {
            const long row = Row(child);
            if (row == kBadRow)
                return E_INVALIDARG;
            if (row >= 0) {
                // An outline's item tells its level as its value.
                if (const auto *tree = dynamic_cast<const TDirectoryListBox *>(Control()))
                    return Answer(
                        std::to_wstring(tree->NativeLineDepth(static_cast<std::size_t>(row))),
                        value);
                // A row of a file list has no value besides its name. S_FALSE with the null set
                // above says so.
                return S_FALSE;
            }
            if (IsSelf(child) && dynamic_cast<const TDriveComboBox *>(Control()))
                return Answer(ShownDrive(), value);
            // An edit box holds its text; the bar, how far the pass has come.
            if (IsSelf(child) && dynamic_cast<const TEdit *>(Control()))
                return Answer(WindowText(window_), value);
            // The bar is no TControl that a cast could find, so it is told by its window.
            if (IsSelf(child) && IsProgressBar())
                return Answer(BarPercent(), value);
            return standard_->get_accValue(child, value);
        });
    }

    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR *text) override {
        if (!text)
            return E_POINTER;
        return Guarded([&]() -> HRESULT {
            const long row = Row(child);
            const auto *list = dynamic_cast<const TFileListBox *>(Control());
            // The bold of the rows that the button would write, in words.
            if (row >= 0 && list && list->emphasised_ &&
                list->emphasised_(static_cast<std::size_t>(row)))
                return Answer(kMatchesDescription, text);
            // A row without the emphasis has no description: RowsHaveNone sets text to null and
            // S_FALSE goes back. The control itself and children that aren't rows get the system's
            // description.
            return RowsHaveNone(child, text) ? S_FALSE : standard_->get_accDescription(child, text);
        });
    }

    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT *role) override {
        if (!role)
            return E_POINTER;
        VariantInit(role);
        const long row = Row(child);
        if (row == kBadRow)
            return E_INVALIDARG;
        const TControl *control = Control();
        // 0 stands for "no role of ours" and sends the request to the system's object below. That
        // covers forms, controls that OwnRole doesn't know and children that aren't rows.
        LONG answer = 0;
        if (row >= 0)
            answer = dynamic_cast<const TDirectoryListBox *>(control) ? ROLE_SYSTEM_OUTLINEITEM
                                                                      : ROLE_SYSTEM_LISTITEM;
        else if (IsSelf(child))
            answer = IsProgressBar() ? ROLE_SYSTEM_PROGRESSBAR : OwnRole(control);
        if (answer == 0)
            return standard_->get_accRole(child, role);
        role->vt = VT_I4;
        role->lVal = answer;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT *state) override {
        if (!state)
            return E_POINTER;
        VariantInit(state);
        const long row = Row(child);
        if (row == kBadRow)
            return E_INVALIDARG;
        if (row >= 0) {
            state->vt = VT_I4;
            state->lVal = RowState(row);
            return S_OK;
        }
        // For the control itself the system's state is the base, and bits are only added to it.
        // They are added after a success that filled in a VT_I4, since lVal means nothing
        // otherwise.
        const HRESULT got = standard_->get_accState(child, state);
        const auto *list = dynamic_cast<const TFileListBox *>(Control());
        if (SUCCEEDED(got) && state->vt == VT_I4 && IsSelf(child) && list && list->multiSelect_)
            state->lVal |= kMultiSelectable;
        if (SUCCEEDED(got) && state->vt == VT_I4 && IsSelf(child) && IsProgressBar() &&
            PassRunning())
            state->lVal |= STATE_SYSTEM_BUSY;
        return got;
    }

    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR *help) override {
        return RowsHaveNone(child, help) ? S_FALSE : standard_->get_accHelp(child, help);
    }

    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR *file, VARIANT child, long *topic) override {
        return standard_->get_accHelpTopic(file, child, topic);
    }

    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR *shortcut) override {
        return RowsHaveNone(child, shortcut) ? S_FALSE
                                             : standard_->get_accKeyboardShortcut(child, shortcut);
    }

    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT *focus) override {
        if (!focus)
            return E_POINTER;
        VariantInit(focus);
        if (RowCount() >= 0 && GetFocus() == window_) {
            const LRESULT caret = SendMessageW(window_, LB_GETCARETINDEX, 0, 0);
            // The list box counts rows from 0 and child ids start at 1, so a caret on row 0 is
            // child 1. A caret outside the rows leaves the answer to the system's object.
            if (caret >= 0 && caret < RowCount()) {
                focus->vt = VT_I4;
                focus->lVal = static_cast<long>(caret) + 1;
                return S_OK;
            }
        }
        return standard_->get_accFocus(focus);
    }

    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT *selection) override {
        if (!selection)
            return E_POINTER;
        if (RowCount() < 0)
            return standard_->get_accSelection(selection);
        VariantInit(selection);
        return Guarded([&]() -> HRESULT {
            // The form of the answer depends on the count: none gives S_FALSE with an empty
            // variant, one gives its plain child id, and several give an enumerator.
            std::vector<long> ids = SelectedIds();
            if (ids.empty())
                return S_FALSE;
            if (ids.size() == 1) {
                selection->vt = VT_I4;
                selection->lVal = ids.front();
                return S_OK;
            }
            selection->vt = VT_UNKNOWN;
            // The enumerator is born with one reference, and that one passes to the client, so no
            // AddRef follows and nothing is released here.
            selection->punkVal = new TChildIds(std::move(ids));
            return S_OK;
        });
    }

    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR *action) override {
        if (!action)
            return E_POINTER;
        // The tree's rows and buttons name the action that accDoDefaultAction carries out for
        // them. Other rows have none, and the rest is the system's to answer.
        const long row = Row(child);
        const TControl *control = Control();
        if (row >= 0 && dynamic_cast<const TDirectoryListBox *>(control))
            return Answer(kOpenAction, action);
        if (IsSelf(child) && dynamic_cast<const TButton *>(control))
            return Answer(kPressAction, action);
        return RowsHaveNone(child, action) ? S_FALSE
                                           : standard_->get_accDefaultAction(child, action);
    }

    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override {
        const long row = Row(child);
        if (row == kBadRow)
            return E_INVALIDARG;
        // Handled here when taking the focus is the sole flag. Other requests for the control
        // itself go on to the system's object below.
        if (row == kSelf && flags == SELFLAG_TAKEFOCUS && TakesFocus()) {
            if (PassRunning())
                return E_FAIL; // as the keyboard, kept away while a pass runs
            SetFocus(window_);
            return S_OK;
        }
        if (row < 0)
            return standard_->accSelect(flags, child);
        // Read from the window's style, as this decides which messages the list box accepts:
        // LB_SETSEL works on lists of several, LB_SETCURSEL on lists of one.
        const bool several = (GetWindowLongW(window_, GWL_STYLE) & LBS_EXTENDEDSEL) != 0;
        // A flag outside this set, such as SELFLAG_EXTENDSELECTION, makes the call fail before
        // anything has changed. So the focus doesn't move when the selection part of the request
        // can't be met.
        const long known = SELFLAG_TAKEFOCUS | SELFLAG_TAKESELECTION | SELFLAG_ADDSELECTION |
                           SELFLAG_REMOVESELECTION;
        // Adding and removing rows needs a list of several; taking the selection excludes both.
        if ((flags & ~known) != 0 ||
            (flags & SELFLAG_ADDSELECTION && flags & SELFLAG_REMOVESELECTION) ||
            (flags & SELFLAG_TAKESELECTION &&
             flags & (SELFLAG_ADDSELECTION | SELFLAG_REMOVESELECTION)) ||
            (!several && flags & (SELFLAG_ADDSELECTION | SELFLAG_REMOVESELECTION)))
            return E_INVALIDARG;
        const auto index = static_cast<WPARAM>(row);
        if (flags & SELFLAG_TAKEFOCUS) {
            SetFocus(window_);
            // FALSE has the list scroll until the row is fully visible, not just partly.
            SendMessageW(window_, LB_SETCARETINDEX, index, FALSE);
        }
        if (flags & SELFLAG_TAKESELECTION) {
            if (several) {
                // An index of -1 addresses all rows and clears them, so that the row selected next
                // is the only one. LB_SETCURSEL in the other branch drops the old selection by
                // itself.
                SendMessageW(window_, LB_SETSEL, FALSE, -1);
                SendMessageW(window_, LB_SETSEL, TRUE, static_cast<LPARAM>(row));
            } else {
                SendMessageW(window_, LB_SETCURSEL, index, 0);
            }
        }
        if (flags & (SELFLAG_ADDSELECTION | SELFLAG_REMOVESELECTION))
            SendMessageW(window_, LB_SETSEL, (flags & SELFLAG_ADDSELECTION) != 0,
                         static_cast<LPARAM>(row));
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE accLocation(long *left, long *top, long *width, long *height,
                                          VARIANT child) override {
        const long row = Row(child);
        if (row == kBadRow)
            return E_INVALIDARG;
        if (row < 0)
            return standard_->accLocation(left, top, width, height, child);
        if (!left || !top || !width || !height)
            return E_POINTER;
        // The list box gives the row's rectangle in client coordinates, while the client expects a
        // screen position with a width and a height.
        RECT place;
        if (SendMessageW(window_, LB_GETITEMRECT, static_cast<WPARAM>(row),
                         reinterpret_cast<LPARAM>(&place)) == LB_ERR)
            return E_FAIL;
        // A RECT is mapped as two points, its corners, and a null target window stands for the
        // screen.
        MapWindowPoints(window_, nullptr, reinterpret_cast<POINT *>(&place), 2);
        *left = place.left;
        *top = place.top;
        *width = place.right - place.left;
        *height = place.bottom - place.top;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT *end) override {
        if (!end)
            return E_POINTER;
        const long rows = RowCount();
        const long row = Row(start);
        if (rows < 0 || row == kNotRow || row == kBadRow)
            return row == kBadRow ? E_INVALIDARG : standard_->accNavigate(direction, start, end);
        // Stays -1 when there is no row in that direction, which ends in S_FALSE and an empty
        // variant. In a list of three, NAVDIR_NEXT from child 1 (row 0) gives row 1, returned as
        // child 2; from child 3 (row 2) it gives nothing, as does a sideways direction.
        long to = -1;
        if (row == kSelf && direction == NAVDIR_FIRSTCHILD && rows > 0)
            to = 0;
        else if (row == kSelf && direction == NAVDIR_LASTCHILD && rows > 0)
            to = rows - 1;
        else if (row == kSelf)
            return standard_->accNavigate(direction, start, end);
        else if ((direction == NAVDIR_NEXT || direction == NAVDIR_DOWN) && row + 1 < rows)
            to = row + 1;
        else if ((direction == NAVDIR_PREVIOUS || direction == NAVDIR_UP) && row > 0)
            to = row - 1;
        VariantInit(end);
        if (to < 0)
            return S_FALSE;
        end->vt = VT_I4;
        end->lVal = to + 1;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT *hit) override {
        if (!hit)
            return E_POINTER;
        if (RowCount() < 0)
            return standard_->accHitTest(x, y, hit);
        // The point comes in screen coordinates, but the client rectangle and RowAt work in the
        // window's own. A point outside the client area, such as on a scroll bar, is left to the
        // system's object.
        POINT point = {x, y};
        ScreenToClient(window_, &point);
        RECT client;
        GetClientRect(window_, &client);
        if (!PtInRect(&client, point))
            return standard_->accHitTest(x, y, hit);
        VariantInit(hit);
        hit->vt = VT_I4;
        // The list itself is the answer until a row is found, so a point on the empty space below
        // the last row hits the list.
        hit->lVal = CHILDID_SELF;
        const long row = RowAt(window_, point);
        if (row >= 0 && row < RowCount())
            hit->lVal = row + 1;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        return Guarded([&]() -> HRESULT {
            const long row = Row(child);
            if (row == kBadRow)
                return E_INVALIDARG;
            TControl *control = MutableControl();
            // Two cases are handled here: a row of the tree, and a button asked about itself.
            // After the check below a null button therefore means that tree is set and row is a
            // valid index.
            auto *tree = dynamic_cast<TDirectoryListBox *>(control);
            auto *button = dynamic_cast<TButton *>(control);
            if (!(row >= 0 && tree) && !(row == kSelf && button))
                return standard_->accDoDefaultAction(child);
            // What the user does is kept away while a pass runs; so is what a client does.
            if (PassRunning())
                return E_FAIL;
            if (button) {
                // Runs the click's work inside this call, unlike the tree's case below, so the
                // client waits until it returns.
                button->NativeCommand(BN_CLICKED);
                return S_OK;
            }
            // The line opens as Enter opens the current one, from the message loop.
            const HWND window = window_;
            // The directory is copied now, because the tree may hold other lines by the time the
            // loop runs the work, and the row's index could then name another directory.
            std::string directory = tree->NativeLineDirectory(static_cast<std::size_t>(row));
            PostToLoop([window, directory = std::move(directory)] {
                // The window is looked up afresh when the posted work runs, since it may have been
                // destroyed in between. Holding on to tree itself could leave a dangling pointer.
                auto *opened = dynamic_cast<TDirectoryListBox *>(
                    IsWindow(window) ? ControlOf(window) : nullptr);
                if (opened)
                    opened->NativeOpen(directory, false);
            });
            return S_OK;
        });
    }

    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override {
        return standard_->put_accName(child, name);
    }

    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
        // Setting a value is meant for an edit box as a whole; a request for something else goes
        // to the system's object. A null value empties the box.
        if (!IsSelf(child) || !dynamic_cast<const TEdit *>(Control()))
            return standard_->put_accValue(child, value);
        if (PassRunning())
            return E_FAIL;
        // As typed: the box's change event follows.
        const std::wstring text = value ? std::wstring(value, SysStringLen(value)) : std::wstring();
        return SetWindowTextW(window_, text.c_str()) ? S_OK : E_FAIL;
    }

private:
    // Gives back the reference taken over in the constructor. Private for the same reason as in
    // TChildIds: Release is the way to destroy the object.
    ~TAccessible() { standard_->Release(); }

    // What Row makes of a child id besides a row's index.
    static constexpr long kSelf = -1;   // the control itself
    static constexpr long kNotRow = -2; // a child the system's object knows (not a list)
    static constexpr long kBadRow = -3; // no such child

    // The type is checked before lVal is read, as a variant of another type holds something else
    // there.
    static bool IsSelf(const VARIANT &child) {
        return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
    }

    // Runs work and turns an exception into an HRESULT, since a C++ exception must not cross a COM
    // call into the client. Methods that build strings or vectors, or that run the control's own
    // code, go through it.
    template <typename Work> static HRESULT Guarded(Work &&work) {
        try {
            return work();
        } catch (const std::bad_alloc &) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_FAIL;
        }
    }

    // An empty text still gives an allocated, empty string and S_OK. The client owns the string
    // and frees it.
    static HRESULT Answer(const std::wstring &text, BSTR *into) {
        *into = NewBstr(text);
        return *into ? S_OK : E_OUTOFMEMORY;
    }

    const TControl *Control() const { return MutableControl(); }
    TControl *MutableControl() const { return IsWindow(window_) ? ControlOf(window_) : nullptr; }

    // Whether the window is the progress bar of a status line.
    bool IsProgressBar() const {
        // The bar is recognised through its parent: that must be a status line whose bar_ is this
        // very window. A window that is gone has no parent here and gives false.
        const HWND parent = IsWindow(window_) ? GetParent(window_) : nullptr;
        const auto *line = parent ? dynamic_cast<const TStatusLine *>(ControlOf(parent)) : nullptr;
        return line && static_cast<HWND>(line->bar_) == window_;
    }

    // Whether the control takes the keyboard focus (the containers and the labels don't).
    bool TakesFocus() const {
        const TControl *control = Control();
        // WS_TABSTOP serves as the mark of a control that the keyboard can reach, and a disabled
        // window is refused even so.
        return control && (GetWindowLongW(window_, GWL_STYLE) & WS_TABSTOP) != 0 &&
               IsWindowEnabled(window_);
    }

    std::wstring BarPercent() const {
        // FALSE asks for the upper limit of the range, and the lower one is taken as 0. With a
        // limit of 1000 and the bar at 333 the result is 333 * 100 / 1000 = 33, shown as "33%"; a
        // limit of 0 gives "0%".
        const LRESULT high = SendMessageW(window_, PBM_GETRANGE, FALSE, 0);
        const LRESULT at = SendMessageW(window_, PBM_GETPOS, 0, 0);
        return std::to_wstring(high > 0 ? at * 100 / high : 0) + L"%";
    }

    // The number of rows of a list drawn from data, or -1 for any other control.
    long RowCount() const {
        // 0 and -1 mean different things to the callers: 0 is an empty list, still answered from
        // the data, while -1 sends them to the system's object. A window that is gone also gives
        // -1.
        const TControl *control = Control();
        if (const auto *list = dynamic_cast<const TFileListBox *>(control))
            return static_cast<long>(list->items_.Count());
        if (const auto *tree = dynamic_cast<const TDirectoryListBox *>(control))
            return static_cast<long>(tree->lines_.size());
        return -1;
    }

    // The row index (from 0) that child names in a list, or one of the kinds above.
    long Row(const VARIANT &child) const {
        if (child.vt != VT_I4)
            return kBadRow;
        const long rows = RowCount();
        // Tested before the row count, so the control itself is kSelf whether it is a list or not.
        if (child.lVal == CHILDID_SELF)
            return kSelf;
        if (rows < 0)
            return kNotRow;
        // Child ids run from 1 to rows, indices from 0. In a list of five, child 5 is row 4 and
        // child 6 is kBadRow, as is a negative id.
        return child.lVal >= 1 && child.lVal <= rows ? child.lVal - 1 : kBadRow;
    }

    std::wstring RowText(std::size_t row) const {
        const TControl *control = Control();
        if (const auto *list = dynamic_cast<const TFileListBox *>(control))
            return list->NativeRowText(row);
        // Checks the index against the lines as they are now, and gives an empty text for one past
        // the end.
        if (const auto *tree = dynamic_cast<const TDirectoryListBox *>(control))
            return row < tree->lines_.size() ? WideFromUtf8(tree->lines_[row]) : std::wstring();
        return {};
    }

    LONG RowState(long row) const {
        LONG state = STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_FOCUSABLE;
        // The answer is above 0 for a selected row, 0 for one that isn't, and LB_ERR, which is
        // negative, on failure. A test against 0 alone would take the failure for a selection.
        if (SendMessageW(window_, LB_GETSEL, static_cast<WPARAM>(row), 0) > 0)
            state |= STATE_SYSTEM_SELECTED;
        if (GetFocus() == window_ && SendMessageW(window_, LB_GETCARETINDEX, 0, 0) == row)
            state |= STATE_SYSTEM_FOCUSED;
        RECT place, client;
        GetClientRect(window_, &client);
        // A row counts as out of sight when it lies wholly above or below the client area; one
        // partly in view doesn't. The failure is tested first, so place isn't read when the list
        // box didn't fill it in.
        if (SendMessageW(window_, LB_GETITEMRECT, static_cast<WPARAM>(row),
                         reinterpret_cast<LPARAM>(&place)) == LB_ERR ||
            place.bottom <= client.top || place.top >= client.bottom)
            state |= STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN;
        // The first pathLines_ lines are reported as expanded and the rest as collapsed: with
        // pathLines_ at 3, rows 0 to 2 are expanded and row 3 is collapsed.
        if (const auto *tree = dynamic_cast<const TDirectoryListBox *>(Control()))
            state |= static_cast<std::size_t>(row) < tree->pathLines_ ? STATE_SYSTEM_EXPANDED
                                                                      : STATE_SYSTEM_COLLAPSED;
        return state;
    }

    // The child ids of the selected rows, in order.
    std::vector<long> SelectedIds() const {
        std::vector<long> ids;
        // A list of one has no count of selected rows to ask for, so its current row is read
        // instead. A negative answer means that nothing is selected, and the result stays empty.
        if ((GetWindowLongW(window_, GWL_STYLE) & LBS_EXTENDEDSEL) == 0) {
            const LRESULT selected = SendMessageW(window_, LB_GETCURSEL, 0, 0);
            if (selected >= 0)
                ids.push_back(static_cast<long>(selected) + 1);
            return ids;
        }
        const LRESULT count = SendMessageW(window_, LB_GETSELCOUNT, 0, 0);
        if (count <= 0)
            return ids;
        std::vector<int> rows(static_cast<std::size_t>(count));
        const LRESULT got = SendMessageW(window_, LB_GETSELITEMS, static_cast<WPARAM>(count),
                                         reinterpret_cast<LPARAM>(rows.data()));
        // Cut to the number of rows actually written, so that unused entries, still 0, don't pass
        // for a selected first row. A failure leaves none.
        rows.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        for (const int row : rows)
            ids.push_back(row + 1);
        return ids;
    }

    // The name that the design gives the control, or that its label gives an edit box.
    std::wstring OwnName() const {
        // The control's accessibleName_ wins over the caption of an edit box's label. An empty
        // result is no error: get_accName then goes on to its other sources.
        const TControl *control = Control();
        if (!control)
            return {};
        if (!control->accessibleName_.empty())
            return WideFromUtf8(control->accessibleName_);
        if (const auto *edit = dynamic_cast<const TEdit *>(control); edit && edit->label_)
            return WideFromUtf8(edit->label_->caption_);
        return {};
    }

    // A cast also matches derived classes, so the first class that fits decides and the order of
    // the tests counts. A null control fits none and gives 0, as a form does, which get_accRole
    // takes to mean the system's role.
    static LONG OwnRole(const TControl *control) {
        if (dynamic_cast<const TForm *>(control))
            return 0; // the system's: the form's client area
        if (dynamic_cast<const TPanel *>(control))
            return ROLE_SYSTEM_PANE;
        if (dynamic_cast<const TFileListBox *>(control))
            return ROLE_SYSTEM_LIST;
        if (dynamic_cast<const TDirectoryListBox *>(control))
            return ROLE_SYSTEM_OUTLINE;
        if (dynamic_cast<const TDriveComboBox *>(control))
            return ROLE_SYSTEM_COMBOBOX;
        if (dynamic_cast<const TEdit *>(control))
            return ROLE_SYSTEM_TEXT;
        if (dynamic_cast<const TButton *>(control))
            return ROLE_SYSTEM_PUSHBUTTON;
        if (dynamic_cast<const TStatusLine *>(control))
            return ROLE_SYSTEM_STATUSBAR;
        if (dynamic_cast<const TLabel *>(control))
            return ROLE_SYSTEM_STATICTEXT;
        return 0;
    }

    // Reads the text of the combo box's current entry from the window. No selection, an empty
    // entry or a failed message gives an empty text.
    std::wstring ShownDrive() const {
        const LRESULT shown = SendMessageW(window_, CB_GETCURSEL, 0, 0);
        if (shown < 0)
            return {};
        const LRESULT length =
            SendMessageW(window_, CB_GETLBTEXTLEN, static_cast<WPARAM>(shown), 0);
        if (length <= 0)
            return {};
        // CB_GETLBTEXTLEN leaves out the closing null that CB_GETLBTEXT writes, hence one
        // character more. An entry of two characters needs a buffer of three, and the resize below
        // cuts it back to two.
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        const LRESULT got = SendMessageW(window_, CB_GETLBTEXT, static_cast<WPARAM>(shown),
                                         reinterpret_cast<LPARAM>(text.data()));
        text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return text;
    }

    // True when child is a row, which has none of the text asked for.
    bool RowsHaveNone(const VARIANT &child, BSTR *text) const {
        // Clears text when it answers true, so callers can return S_FALSE at once. A null text
        // gives false even for a row, and the caller then passes the request to the system's
        // object.
        if (Row(child) < 0 || !text)
            return false;
        *text = nullptr;
        return true;
    }

    // The first reference belongs to AnswerForWindow, which drops it once the client's answer is
    // made.
    LONG refs_ = 1;
    HWND window_;
    IAccessible *standard_;
};

#pragma GCC diagnostic pop

} // namespace

namespace {

// Returns true with the reply to WM_GETOBJECT in result, or false with result untouched, and then
// the message should take its default course. Only requests for the client area are answered.
bool AnswerForWindow(HWND window, WPARAM wParam, LPARAM lParam, LRESULT &result) {
    // Object ids are negative 32-bit numbers, and a 64-bit lParam may carry one with or without
    // its sign extended. Cut to 32 bits, 0x00000000FFFFFFFC and 0xFFFFFFFFFFFFFFFC both become -4,
    // which is OBJID_CLIENT.
    if (static_cast<LONG>(static_cast<DWORD>(lParam)) != OBJID_CLIENT || !window)
        return false;
    IAccessible *standard = nullptr;
    if (FAILED(CreateStdAccessibleObject(window, OBJID_CLIENT, IID_IAccessible,
                                         reinterpret_cast<void **>(&standard))) ||
        !standard)
        return false;
    auto *accessible = new (std::nothrow) TAccessible(window, standard);
    if (!accessible) {
        // No TAccessible exists to take over the reference, so it is given back here.
        standard->Release();
        return false;
    }
    // The reply keeps a reference of its own for the client, so the creator's can go right after.
    // Without that Release the object would never be freed.
    result = LresultFromObject(IID_IAccessible, wParam, accessible);
    accessible->Release();
    return true;
}

// The procedure and this id together identify the subclass, so setting and removing it must use
// the same pair.
constexpr UINT_PTR kProgressBarSubclass = 1;

// Stands before the progress bar's own window procedure and answers WM_GETOBJECT. Other messages,
// and object requests that AnswerForWindow turns down, go on to the bar.
LRESULT CALLBACK ProgressBarProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                 DWORD_PTR) {
    LRESULT result = 0;
    if (message == WM_GETOBJECT && AnswerForWindow(bar, wParam, lParam, result))
        return result;
    // A subclass has to be removed before its window is gone, and this is the last message that
    // the window gets. The message still goes on to the bar's own procedure afterwards.
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(bar, ProgressBarProc, kProgressBarSubclass);
    return DefSubclassProc(bar, message, wParam, lParam);
}

} // namespace

// The control must not be null, but its window may not exist yet: a null hwnd_ gives false.
bool AnswerGetObject(TControl *control, WPARAM wParam, LPARAM lParam, LRESULT &result) {
    return AnswerForWindow(static_cast<HWND>(control->hwnd_), wParam, lParam, result);
}

// To be called on the thread that owns the bar, as subclassing doesn't work across threads. A
// second call for the same bar doesn't stack another procedure, and ProgressBarProc removes itself
// when the bar is destroyed.
void AnswerForProgressBar(HWND bar) {
    SetWindowSubclass(bar, ProgressBarProc, kProgressBarSubclass, 0);
}
