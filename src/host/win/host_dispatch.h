// The replacement host's objects as a COM client sees them: each one an
// IDispatch whose members are found by name without regard to case, with
// `_NewEnum` on collections. Every call is passed on to the host object,
// which records it in the trace: so the trace is taken at the IDispatch
// boundary, with member names as the caller spelled them.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstddef>
#include <mutex>

#include "core/host_object.h"
#include "win/com.h"

namespace rgl::win {

// The IDispatch of a host object. The same object gives the same IDispatch
// for as long as a client holds it, so that clients can compare objects by
// identity.
ComPtr<IDispatch> host_dispatch(const Object& object);

// A value on its way out to a COM client: each host object in it (inside
// arrays too) stands behind its host_dispatch, so that to_variant can hand
// it over.
Variant outward(const Variant& value);
// A value coming back from a COM client: each of our own IDispatch objects
// in it is the host object it stands for again.
Variant inward(const Variant& value);

// How many host objects COM clients hold now.
std::size_t host_dispatches_alive();

// Whether a host call was refused since the last time this was asked,
// because the doctor's turn at a form had not ended after 30 s (see
// FormTurn).
bool take_turn_overrun();

// Host calls and the thread that answers dialogs take turns: every call
// into a host object holds this lock, and so does the automation while it
// consults the scripted doctor.
std::recursive_mutex& host_call_lock();

// The automation's turn at one of the rule's forms. The answering thread
// holds the host call lock throughout, and lends it (see attach_form) only
// while the form's own thread handles an action, which may call the host
// (the warning behind "Ignora"). A host call made once the form's window is
// gone waits for the turn to end: whatever the rule does after the form
// comes after the doctor is done with it, as on screen.
class FormTurn {
public:
    explicit FormTurn(HWND form);
    ~FormTurn();
    FormTurn(const FormTurn&) = delete;
    FormTurn& operator=(const FormTurn&) = delete;

    std::unique_lock<std::recursive_mutex>& lock() { return lock_; }

private:
    std::unique_lock<std::recursive_mutex> lock_;
};

} // namespace rgl::win
