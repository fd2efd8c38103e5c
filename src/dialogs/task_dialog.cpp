/*
 * Wraps one showing of the host's task dialog: the constructor fetches a holder and its
 * TaskDialog1, show() calls Show on that holder, and the outcome getters read Framework afresh on
 * each call.
 */
#include "dialogs/task_dialog.h"

#include "core/host_object.h"

namespace rgl {

// settings_ reads holder_, so holder_ must stay declared before settings_, since members are
// initialised in declaration order.
TaskDialog::TaskDialog(const Variant& clsRegole)
    : clsRegole_(clsRegole),
      holder_(get(get(clsRegole, u"Framework"), u"TaskDialog")),
      settings_(get(holder_, u"TaskDialog1"))
{
}

void TaskDialog::show() const { call(holder_, u"Show", {int32_t{1}}); }

bool TaskDialog::cancelled() const { return get(get(clsRegole_, u"Framework"), u"DialogCancel").to_bool(); }

Variant TaskDialog::result() const { return get(get(clsRegole_, u"Framework"), u"DialogResult"); }

bool TaskDialog::verification() const { return get(get(clsRegole_, u"Framework"), u"DialogResult3").to_bool(); }

} // namespace rgl
