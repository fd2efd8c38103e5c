// A host object seen through its IDispatch, as a Basic client sees it:
// every member looked up by name, then invoked with the flags such a client
// uses. Holds one reference to the host's object for as long as it lives.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include "core/host_object.h"
#include "win/com.h"

namespace rgl::win {

class DispatchObject final : public HostObject {
public:
    explicit DispatchObject(ComPtr<IDispatch> dispatch) : dispatch_(std::move(dispatch)) {}

    Variant get(TextView member) override;
    void put(TextView member, const Variant& value) override;
    Variant call(TextView member, std::span<Variant> args) override;
    std::vector<Variant> enumerate() override;

    IDispatch* dispatch() const { return dispatch_.get(); }

private:
    DISPID id_of(TextView member) const;
    // Each host call goes to the event's trace when there is one.
    Variant invoke(TextView member, WORD flags, std::span<Variant> args);
    Variant invoke_untraced(TextView member, WORD flags, std::span<Variant> args);
    std::vector<Variant> enumerate_untraced();

    ComPtr<IDispatch> dispatch_;
};

} // namespace rgl::win
